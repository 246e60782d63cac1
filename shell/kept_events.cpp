#include "shell/kept_events.h"

#include <algorithm>
#include <cstring>

#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"

namespace vst = wv::vst2;

KeptEvents::KeptEvents()
    : events_(std::make_unique<std::array<Event, kEvents>>()),
      sysex_(std::make_unique<std::array<std::uint8_t, kSysexBytes>>()) {}

void KeptEvents::Keep(const vst::VstEvents& events) {
  const int count = std::max(events.numEvents, 0);
  if (giving_.exchange(true, std::memory_order_acquire)) {
    dropped_.fetch_add(count, std::memory_order_relaxed);
    return;
  }
  std::uint64_t written = written_.load(std::memory_order_relaxed);
  const std::uint64_t read = read_.load(std::memory_order_acquire);
  const std::uint64_t sysex_read = sysexRead_.load(std::memory_order_acquire);
  vst::VstEvent* const* pointers = vst::EventPointers(events);
  std::int64_t dropped = 0;
  for (int i = 0; i < count; ++i) {
    const vst::VstEvent* event = pointers[i];
    if (event == nullptr) continue;
    if (event->type != vst::kVstMidiType && event->type != vst::kVstSysExType) continue;
    if (written - read >= static_cast<std::uint64_t>(kEvents)) {
      ++dropped;
      continue;
    }
    Event kept;
    kept.delta = event->deltaFrames;
    if (event->type == vst::kVstMidiType) {
      const auto* midi = reinterpret_cast<const vst::VstMidiEvent*>(event);
      for (int k = 0; k < 3; ++k) {
        kept.word |= std::uint64_t{static_cast<std::uint8_t>(midi->midiData[k])} << (8 * k);
      }
    } else {
      const auto* sysex = reinterpret_cast<const vst::VstMidiSysexEvent*>(event);
      const int bytes = sysex->dumpBytes;
      if (sysex->sysexDump == nullptr || bytes <= 0) continue;
      // Kept whole in one piece: a message that would run past the storage's end starts at its
      // beginning instead.
      const auto size = static_cast<std::uint64_t>(kSysexBytes);
      std::uint64_t at = sysexWritten_;
      if (at % size + static_cast<std::uint64_t>(bytes) > size) at += size - at % size;
      if (static_cast<std::uint64_t>(bytes) > size ||
          at + static_cast<std::uint64_t>(bytes) - sysex_read > size) {
        ++dropped;
        continue;
      }
      kept.word = at;
      std::memcpy(sysex_->data() + at % size, sysex->sysexDump, static_cast<std::size_t>(bytes));
      kept.sysex_bytes = bytes;
      sysexWritten_ = at + static_cast<std::uint64_t>(bytes);
    }
    (*events_)[static_cast<std::size_t>(written % kEvents)] = kept;
    ++written;
  }
  written_.store(written, std::memory_order_release);
  giving_.store(false, std::memory_order_release);
  if (dropped > 0) dropped_.fetch_add(dropped, std::memory_order_relaxed);
}
