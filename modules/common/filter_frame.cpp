/*
 * Builds the filters' shared pins and holds the non-template helpers behind the header's shared
 * tables, watcher interval and state-change rule.
 */
#include "modules/common/filter_frame.h"

#include <algorithm>
#include <utility>

#include "engine/float_to_int.h"
#include "engine/ug_base.h"

namespace filter {

// Rates that differ only in their fraction, such as 44100.0 and 44100.5, get one key and so share
// tables.
int RateKey(float sample_rate) { return TruncateSaturate32(sample_rate); }

SampleTime OneSecond(float sample_rate) {
  return std::max<SampleTime>(1, TruncateSaturate32(sample_rate));
}

ULookup* FindSharedLookup(ug_base& module, std::u16string_view name, int key) {
  return module.GetSharedLookup(name, key);
}

kit::Pin SignalIn(float** buffer) {
  return kit::AudioIn(u"Signal", buffer, IO_LINEAR_INPUT).Default(u"0");
}

kit::Pin PitchIn(float** buffer, std::u16string_view notes) {
  return kit::AudioIn(u"Pitch", buffer, IO_NON_LINEAR_AUDIO_IN)
      .Default(u"5")
      .Notes(std::u16string(notes));
}

kit::Pin ResonanceIn(float** buffer, std::u16string_view notes) {
  return kit::AudioIn(u"Resonance", buffer, IO_NON_LINEAR_AUDIO_IN)
      .Default(u"5")
      .Notes(std::u16string(notes));
}

kit::Pin FilterOut(std::u16string name, float** buffer) {
  return kit::AudioOut(std::move(name), buffer).Default(u"0");
}

kit::Pin FreqScaleIn(std::int16_t* value) {
  // Default 0 picks the list's first entry, so the list's order must match kVoltsPerOctave = 0 and
  // kVoltsPerKhz = 1.
  return kit::EnumIn(u"Freq Scale", value, std::u16string(kFreqScaleList),
                     IO_MINIMISED | IO_NON_LINEAR_AUDIO_IN)
      .Default(u"0")
      .Notes(std::u16string(kFreqScaleNotes));
}

int ChangedInput(const ug_base& module, const connector* wire) {
  // A wire into another module also gives -1, so its index is never taken for a pin of this one.
  if (wire == nullptr || wire->to == nullptr || wire->to->owner != &module) return -1;
  return wire->to->index;
}

}  // namespace filter
