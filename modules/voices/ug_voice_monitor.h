// "VoiceMonitor": decides when a released voice has fallen silent, so that the voice system can
// free it and put its modules to sleep. The container makes one per voice whose outputs leave
// the voice and feeds it those outputs; the monitor sums nothing and writes nothing: it watches
// the streaming states of its inputs. Once every input has stopped and the voice was released
// more than 3 samples ago, it posts UET_DEACTIVATE_VOICE (at the end of the engine's run) and,
// a sub-block later, UET_SUSPEND (at its own clock) to the voice's note receiver. Both carry the
// voice's note serial in parm1; when the voice takes another note the monitor starts over. While
// an input streams there is nothing to decide: the monitor leaves the run list, and the next
// change of an input's state brings it back.
//
// Audio thread once open; never allocates there (the events come from the receiver's pool).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/ug_container.h"
#include "kit/module_kit.h"
#include "modules/common/ug_adder2.h"

class ug_voice_monitor : public kit::Module<ug_voice_monitor, ug_adder2>, public IVoiceWatcher {
 public:
  static const kit::ModuleType kType;

  ug_voice_monitor();
  // A new monitor watching the last voice of this module's container: the voice code clones
  // voice 0 right after appending the voice it builds. A parent that is no container, or has no
  // voice, leaves the clone without a voice (it then never posts anything).
  std::unique_ptr<ug_base> Create() const override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;
  void DoProcess(int buffer_offset, int sample_count) override;

  void SetWatchedVoice(Voice* watched) override { voice = watched; }
  void SetPolyphonic() { ug_base::SetPolyphonic(true); }
  // Countdown := one sub-block; inputs_streaming := 2 when any input streams, else 0.
  void RecheckInputs();

  int countdown = 0;
  Voice* voice = nullptr;
  int inputs_streaming = 0;
  bool deactivation_sent = false;
  std::uint32_t serial = 0;  // the voice's note serial the decisions are for
};
