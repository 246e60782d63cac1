// The host channels of "VST Input" and "VST Output": per audio plug from plug 1, the host's
// channel pointer (advanced as the sub-blocks of a host block go by) and the plug's sample block.
// Open sizes both tables; nothing allocates afterwards. Audio thread once open.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/ug_base.h"
#include "engine/uplug.h"

template <typename Sample>
struct HostChannels {
  // One entry per plug from `first`; a plug that is no audio pin of `direction` has no block.
  void Open(const ug_base& module, int first, int direction) {
    const int count = std::max(module.GetPlugCount() - first, 0);
    host.assign(static_cast<std::size_t>(count), nullptr);
    blocks.assign(static_cast<std::size_t>(count), nullptr);
    for (int k = 0; k < count; ++k) {
      UPlug* plug = module.GetPlug(k + first);
      if (plug->direction == direction && plug->datatype == DT_AUDIO) {
        blocks[static_cast<std::size_t>(k)] = plug->GetSamplePtr();
      }
    }
  }
  // Entry k of `buffers` for channel k, for at most `count` channels; the rest (all of them when
  // `buffers` is null) get none.
  void Set(Sample* const* buffers, int count) noexcept {
    const int n = buffers != nullptr ? std::clamp(count, 0, Count()) : 0;
    for (int k = 0; k < Count(); ++k)
      host[static_cast<std::size_t>(k)] = k < n ? buffers[k] : nullptr;
  }
  int Count() const noexcept { return static_cast<int>(host.size()); }

  std::vector<Sample*> host;
  std::vector<float*> blocks;
};
