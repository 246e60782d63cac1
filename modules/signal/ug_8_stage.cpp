#include "modules/signal/ug_8_stage.h"

#include <algorithm>
#include <string>

#include "engine/module_registry.h"

ug_8_stage::ug_8_stage() {
  sustain_segment_ = sustain_pin_;
  end_segment_ = end_pin_;
  segment_count_ = kMaxSegments;
}

// Pins. The rate and level pins are reached through their plugs, so none is bound to a member;
// the two enum pins are bound to the raw values TakeSegmentPins reads.
void ug_8_stage::ListInterface(kit::PinList& pins) {
  struct SegmentDefaults {
    const char16_t* rate;
    const char16_t* level;
  };
  static constexpr SegmentDefaults kDefaults[kMaxSegments] = {
      {u"2", u"10"}, {u"5", u"6"}, {u"6", u"8"}, {u"3", u"2"},
      {u"6", u"0"},  {u"6", u"0"}, {u"6", u"0"}, {u"6", u"0"},
  };
  kit::Declare(pins, {kit::AudioIn(u"Gate", nullptr)
                          .Default(u"1")
                          .Notes(u"Triggers the Attack phase when greater then 0 V ")});
  for (int i = 0; i < kMaxSegments; ++i) {
    const std::u16string number(1, static_cast<char16_t>(u'0' + i));
    kit::Declare(pins, {
                           kit::AudioIn(u"Rate " + number, nullptr)
                               .Default(kDefaults[i].rate)
                               .Notes(u"Segment rate ( 0 - fastest, 10 - slowest )"),
                           kit::AudioIn(u"Level " + number, nullptr)
                               .Default(kDefaults[i].level)
                               .Notes(u"End level    (0 - 10V)"),
                       });
  }
  kit::Declare(
      pins,
      {
          kit::AudioIn(u"Overall Level", nullptr)
              .Default(u"10")
              .Notes(u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
          kit::AudioOut(u"Signal Out", nullptr).Default(u"0"),
          kit::EnumIn(u"Sus Seg", &sustain_pin_, u"None=10,0=0,1,2,3,4,5,6,7")
              .Default(u"2")
              .Notes(u"Which segment to 'hold' at until key is released"),
          kit::EnumIn(u"End Seg", &end_pin_, u"range 0,7")
              .Default(u"4")
              .Notes(u"Which segment to stop at, subsequent segments are ignored."),
      });
}

void ug_8_stage::TakeSegmentPins() {
  end_segment_ = std::clamp<std::int16_t>(end_pin_, 0, kMaxSegments - 1);
  sustain_segment_ = sustain_pin_ < 0 ? kNoSustain : sustain_pin_;
}

int ug_8_stage::Open() {
  // A design may give a pin another datatype; such a pin is no rate or level.
  const auto audio_input = [this](int id) -> UPlug* {
    UPlug* plug = FindPlugById(id);
    return plug != nullptr && plug->direction == DR_IN && plug->datatype == DT_AUDIO ? plug
                                                                                     : nullptr;
  };
  segment_count_ = kMaxSegments;
  for (int i = 0; i < kMaxSegments; ++i) {
    rate_plugs_[i] = audio_input(RatePin(i));
    level_plugs_[i] = audio_input(LevelPin(i));
  }
  TakeSegmentPins();
  return ug_envelope_base::Open();
}

void ug_8_stage::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const UPlug* plug = wire != nullptr ? wire->to : nullptr;
  if (plug != nullptr && (plug->id == kSustainSegment || plug->id == kEndSegment) &&
      plug->datatype == DT_ENUM) {
    const bool at_rest = rate_ == 0.0f && current_segment_ >= end_segment_;
    TakeSegmentPins();
    // At rest the envelope stays on the end segment, wherever that now is.
    if (at_rest) current_segment_ = end_segment_;
    return;
  }
  ug_envelope::OnPlugStateChange(time, wire, state);
}

// "End Seg" moved to or below the running segment: when that segment ends, the end segment
// ramps to 0 from the level reached (the machine would otherwise jump to a held target).
void ug_8_stage::EndSegment() {
  if (current_segment_ > end_segment_ || (current_segment_ == end_segment_ && !(level_ == 0.0f))) {
    current_segment_ = end_segment_;
    rate_ = 1.0f;
    if (!GateStreams()) SetProcess(&ug_envelope_base::RunSegments);
    BeginSegment();
    return;
  }
  ug_envelope_base::EndSegment();
}

// Registration.
const kit::ModuleType ug_8_stage::kType{
    .id = u"8 Stage Env",
    .class_name = u"ug_8_stage",
    .name_string_id = 450,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
