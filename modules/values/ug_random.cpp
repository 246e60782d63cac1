/*
 * A true trigger report draws one number from the state behind state_, gives it to output_ and
 * selects Drive, which writes sub-blocks until the output has settled and then selects sleep. Open
 * comes first, since it decides whether state_ points at the engine's table or at the module's own
 * word.
 */
#include "modules/values/ug_random.h"

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

// Pins.
void ug_random::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::BoolIn(u"Trigger in", &trigger_, IO_NON_LINEAR_AUDIO_IN).Default(u"1"),
                   kit::AudioOut(u"Output", nullptr),
               });
}

// State. The engine's generator is set up by the first "random" module of the engine to open.
int ug_random::Open() {
  state_ = &own_state_;
  if (ULookup_Integer* shared = GetSharedLookupInteger(u"random generator state", -1)) {
    if (!shared->initialised) {
      shared->SetSize(1);
      // From the seed 1 the first draw makes the state 2745024, whose bits 16 to 30 are 41, a
      // signal of about 0.00125.
      shared->data()[0] = 1;
      shared->initialised = true;
    }
    state_ = shared->data();
  }
  ug_base::Open();
  UPlug* out = GetPlug(kOutput);
  if (out != nullptr && out->direction == DR_OUT && out->datatype == DT_AUDIO) output_.Init(out);
  SetProcess(&ug_random::Drive);
  return 0;
}

void ug_random::Wake() {
  ug_base::Wake();
  output_.RestartStaticFill();
}

void ug_random::OnPlugStateChange(SampleTime, connector*, state_type) {
  if (!trigger_) return;
  // The table holds signed words, but the multiplication must wrap modulo 2^32, which is defined
  // only for unsigned ones.
  auto state = static_cast<std::uint32_t>(*state_);
  const float value = RandomToSignal(RandomNext(state));
  *state_ = static_cast<std::int32_t>(state);
  output_.SetValueRamped(clock, value, 1);
  SetProcess(&ug_random::Drive);
}

// Process.
void ug_random::Drive(int buffer_offset, int sample_count) {
  bool settled = true;
  output_.Process(buffer_offset, sample_count, settled);
  if (settled) SetProcess(&ug_base::SleepProcess);
}

// Registration, last.
const kit::ModuleType ug_random::kType{
    .id = u"random",
    .class_name = u"ug_random",
    .name_string_id = 148,
    .group_string_id = 324,
    .flags = CF_STRUCTURE_VIEW,
};
