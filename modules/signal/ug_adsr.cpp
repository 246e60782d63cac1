#include "modules/signal/ug_adsr.h"

#include "engine/module_registry.h"

ug_adsr::ug_adsr() {
  static_levels_[0] = 1.0f;
  static_levels_[2] = 0.0f;
  sustain_segment_ = 1;
  end_segment_ = 2;
  segment_count_ = 3;
}

// Pins. The envelope reaches them through its plugs (by index, and the base by name), so none
// is bound to a member.
void ug_adsr::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Gate", nullptr)
              .Default(u"1")
              .Notes(u"Triggers the Attack phase when greater then 0 V "),
          kit::AudioIn(u"Attack", nullptr)
              .Default(u"0")
              .Notes(u"Controls the rate of the attack, 0 V is quickest, 10 V slowest"),
          kit::AudioIn(u"Decay", nullptr).Default(u"5").Notes(u"The Decay rate"),
          kit::AudioIn(u"Sustain", nullptr)
              .Default(u"7")
              .Notes(u"The 'hold' level, while the gate is high (key is down)"),
          kit::AudioIn(u"Release", nullptr).Default(u"4").Notes(u"The Release rate"),
          kit::AudioIn(u"Overall Level", nullptr)
              .Default(u"10")
              .Notes(u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
          kit::AudioOut(u"Signal Out", nullptr).Default(u"0"),
      });
}

int ug_adsr::Open() {
  // A design may give a pin another datatype; such a pin is no rate or level.
  const auto audio_input = [this](int id) -> UPlug* {
    UPlug* plug = FindPlugById(id);
    return plug != nullptr && plug->direction == DR_IN && plug->datatype == DT_AUDIO ? plug
                                                                                     : nullptr;
  };
  rate_plugs_[0] = audio_input(kAttack);
  rate_plugs_[1] = audio_input(kDecay);
  level_plugs_[1] = audio_input(kSustain);
  rate_plugs_[2] = audio_input(kRelease);
  return ug_envelope_base::Open();
}

// Registration.
const kit::ModuleType ug_adsr::kType{
    .id = u"ADSR",
    .class_name = u"ug_adsr",
    .name_string_id = 402,
    .group_string_id = 144,
    .flags = CF_STRUCTURE_VIEW,
};
