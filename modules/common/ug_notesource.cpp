#include "modules/common/ug_notesource.h"

#include <algorithm>

#include "engine/midi_buffer.h"
#include "engine/voice_list.h"

namespace ug_notesource_cpp {
namespace {

// A message the decoder can read: a channel message needs its status byte and every data byte
// its status asks for, each below 0x80; system messages pass (the decoder ignores them).
bool IsWellFormed(std::uint32_t message, int length) {
  const auto status = static_cast<std::uint8_t>(message & 0xFF);
  if (status < 0x80) return false;
  if (status >= 0xF0) return true;
  const int needed = ShortMidiMessageLength(status);
  if (length < needed) return false;
  for (int i = 1; i < needed; ++i) {
    if ((message >> (8 * i)) & 0x80) return false;
  }
  return true;
}

}  // namespace
}  // namespace ug_notesource_cpp

ug_notesource::ug_notesource() {
  flags |= UGF_POLYPHONIC | UGF_POLY_SOURCE | UGF_NEVER_SLEEP | UGF_AUTOMATOR;
  SetProcess(&ug_notesource::RunProcessSamples);
}

std::unique_ptr<ug_base> ug_notesource::Create() const { return std::make_unique<ug_notesource>(); }

void ug_notesource::ListInterface(kit::PinList& pins) { DeclareMidiInput(pins, &midi_channel_); }

void ug_notesource::DeclareMidiInput(kit::PinList& pins, std::int16_t* channel) {
  kit::Declare(pins, {
                         kit::MidiIn(u"MIDI In"),
                         kit::EnumIn(u"Channel", channel, kChannelList,
                                     IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                             .Default(u"-1")
                             .Notes(u"MIDI Channel"),
                     });
}

void ug_notesource::CloneConnections(ug_base* master_module, const CloneLookup& lookup) {
  ug_base::CloneConnections(master_module, lookup);
  for (auto& plug : plugs) {
    if (plug->direction == DR_IN && plug->datatype == DT_MIDI) plug->DisconnectAll();
  }
}

int ug_notesource::Open() {
  voice_list_ = dynamic_cast<VoiceList*>(parent);
  controls_.fill(ChannelControls{});
  note_channel_ = midi_channel_ >= 0 && midi_channel_ < kChannelCount ? midi_channel_ : 0;
  if (IsCloneMaster()) {
    ug_base::Open();
    own_table_.fill(ChannelBend{});
    decoders_.fill(ChannelDecoder{});
    range_orders_ = 0;
    channel_table_ = own_table_.data();
    return 0;
  }
  // From the master's order (not our own), so that opening again never moves the copy further.
  sortorder = cloneMaster->sortorder - 1;
  auto* master_source = dynamic_cast<ug_notesource*>(cloneMaster);
  channel_table_ = master_source != nullptr ? master_source->own_table_.data() : own_table_.data();
  ug_base::Open();
  return 0;
}

int ug_notesource::Close() {
  channel_table_ = nullptr;
  return ug_base::Close();
}

const ChannelBend& ug_notesource::NoteChannelEntry() const {
  static constexpr ChannelBend kDefault{};
  if (channel_table_ == nullptr) return kDefault;
  return channel_table_[note_channel_];
}

const ChannelControls& ug_notesource::Controls(int channel) const {
  return controls_[static_cast<std::size_t>(channel >= 0 && channel < kChannelCount ? channel : 0)];
}

float ug_notesource::ControllerLevel(int value) {
  return std::min(static_cast<float>(std::clamp(value, 0, 16383)) / 16256.0f, 1.0f);
}

float ug_notesource::VolumeGain(int value) {
  const float x = ControllerLevel(value);
  return x * x;
}

const ChannelBend* ug_notesource::RangeSetByMidi(int channel) const {
  if (channel_table_ == nullptr || channel < 0 || channel >= kChannelCount) return nullptr;
  const ChannelBend& entry = channel_table_[channel];
  return entry.range_order != 0 ? &entry : nullptr;
}

void ug_notesource::ForgetRangesSetByMidi() {
  if (channel_table_ == nullptr) return;
  for (int c = 0; c < kChannelCount; ++c) channel_table_[c].range_order = 0;
}

float ug_notesource::RangeOfDataEntry(int data_entry) {
  const int semitones = (data_entry >> 7) & 0x7F;
  const int cents = data_entry & 0x7F;
  return static_cast<float>(semitones) + static_cast<float>(cents) / 100.0f;
}

SampleTime ug_notesource::SubBlockEnd() const {
  return master != nullptr ? master->GetSubBlockStart() + master->GetBlockSize() : clock;
}

namespace ug_notesource_cpp {
namespace {

// A channel carried by an event, 0..15 (any other value reads as 0).
int EventChannel(int parm) { return parm >= 0 && parm < ug_notesource::kChannelCount ? parm : 0; }

}  // namespace
}  // namespace ug_notesource_cpp

void ug_notesource::HandleEvent(WavoricEvent* event) {
  switch (event->eventType) {
    case UET_NOTE_ON:
      note_channel_ = ug_notesource_cpp::EventChannel(event->parm3);
      NoteOn(static_cast<std::int16_t>(event->parm1 & 0xFFFF),
             static_cast<std::int16_t>(event->parm2 & 0xFFFF));
      break;
    case UET_NOTE_OFF:
      NoteOff(static_cast<std::int16_t>(event->parm1 & 0xFFFF),
              static_cast<std::int16_t>(event->parm2 & 0xFFFF));
      break;
    case UET_PITCH_BEND: {
      const int channel = ug_notesource_cpp::EventChannel(event->parm2);
      const float bend = static_cast<float>(event->parm1) * (1.0f / 8192.0f);
      controls_[static_cast<std::size_t>(channel)].bend = bend;
      if (channel != note_channel_) break;
      OnPitchBend(bend);
      break;
    }
    case UET_AFTERTOUCH:
      // parm2: the key of a key pressure (the voice list sends it to the voice playing the note),
      // or -1 for the pressure of the channel in parm3.
      if (event->parm2 < 0) {
        const int channel = ug_notesource_cpp::EventChannel(event->parm3);
        controls_[static_cast<std::size_t>(channel)].pressure = event->parm1;
        if (channel != note_channel_) break;
      }
      OnAftertouch(static_cast<float>(event->parm1) / 127.0f);
      break;
    case UET_CHANNEL_CONTROLLER: {
      const int channel = ug_notesource_cpp::EventChannel(event->parm2);
      ChannelControls& controls = controls_[static_cast<std::size_t>(channel)];
      if (event->parm1 == 1) {
        controls.modulation = event->parm3;
      } else if (event->parm1 == 7) {
        controls.volume = event->parm3;
      } else {
        break;
      }
      if (channel == note_channel_) OnChannelController(event->parm1, event->parm3);
      break;
    }
    case UET_EVENT_MIDI: {
      // Only the master decodes (a copy has no MIDI wire, but may be sent MIDI directly).
      if (!IsCloneMaster()) break;
      const int length = event->parm2;
      if (length <= 0 || length > 4) break;  // SysEx and longer messages
      const auto message = static_cast<std::uint32_t>(event->parm3);
      const std::uint32_t status = message & 0xFF;
      if (status < 0xF0 && midi_channel_ != -1 &&
          static_cast<int>(status & 0x0F) != midi_channel_) {
        break;
      }
      if (!ug_notesource_cpp::IsWellFormed(message, length)) break;
      OnMidiMessage(event->timeStamp, message);
      break;
    }
    default:
      ug_base::HandleEvent(event);
      break;
  }
}

void ug_notesource::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const bool channel_pin = wire == nullptr || wire->to->id == kChannel;
  if (IsCloneMaster() && channel_pin && midi_channel_ != last_channel_) {
    if (voice_list_ != nullptr) voice_list_->NoteOff(SubBlockEnd(), -1, 64);
    OnChannelChange();
    last_channel_ = midi_channel_;
  }
  ug_base::OnPlugStateChange(time, wire, state);
}

void ug_notesource::PostToEveryInstance(int type, int parm1, int parm2, int parm3) {
  for (ug_base* m = cloneMaster; m != nullptr; m = m->nextClone) {
    m->PostEvent(clock, type, parm1, parm2, parm3, 0, true);
  }
}

void ug_notesource::OnMidiMessage(SampleTime time, std::uint32_t message) {
  int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int d1 = static_cast<int>((message >> 8) & 0xFF);
  const int d2 = static_cast<int>((message >> 16) & 0xFF);
  if (status == 0x90 && d2 == 0) status = 0x80;  // velocity 0 is a note-off
  switch (status) {
    case 0x80:
      if (voice_list_ != nullptr) {
        voice_list_->NoteOffFromMidi(time, d1, static_cast<float>(d2) * (1.0f / 127.0f),
                                     mono_mode_ != 0, mono_note_priority_, channel);
      }
      break;
    case 0x90: {
      const int mode = mono_mode_ != 0 ? mono_note_priority_ * 256 + VoiceList::kMono
                                       : static_cast<int>(polyphony_mode_);
      if (voice_list_ != nullptr) voice_list_->NoteOn(time, d1, d2, mode, -1, channel);
      break;
    }
    case 0xB0:
      ControlChange(time, channel, d1, d2);
      break;
    case 0xC0:
      for (ug_base* m = cloneMaster; m != nullptr; m = m->nextClone) {
        m->OnBankProgramChange(channel, d1);
      }
      break;
    case 0xD0:
      PostToEveryInstance(UET_AFTERTOUCH, d1, -1, channel);
      break;
    case 0xE0: {
      const int value = (d2 - 64) * 128 + d1;  // the 14-bit position - 8192
      PostToEveryInstance(UET_PITCH_BEND, value, channel, 0);
      break;
    }
    default:  // polyphonic key pressure and system messages
      break;
  }
}

// Data entry (CC 6 and 38) sets the bend range of the message's channel while that channel's
// registered parameter 0 is selected, which it is from the start: the MSB in semitones, the LSB in
// cents (12 and 50 give 12.5 semitones). An NRPN select (CC 98, 99) blocks it until CC 101 and
// CC 100 have both selected 0 again; neither select resets the data entry value, so a lone MSB
// keeps the previous LSB. Each channel has its own selection and data entry value, as MIDI has
// it: a selection made on one channel never steers another channel's data entry.
void ug_notesource::ControlChange(SampleTime time, int channel, int controller, int value) {
  ChannelDecoder& decoder = decoders_[static_cast<std::size_t>(channel)];
  const auto set_range = [&] {
    if (channel_table_ != nullptr) {
      channel_table_[channel].range = RangeOfDataEntry(decoder.data_entry);
      if (++range_orders_ == 0) range_orders_ = 1;  // 0 means "not set by RPN 0"
      channel_table_[channel].range_order = range_orders_;
    }
  };
  // A controller of 14 bits: the MSB clears the LSB, the LSB keeps the MSB.
  const auto set_14_bits = [&](int& field, bool is_msb) {
    field = is_msb ? value * 128 : (field & 0x3F80) + value;
  };
  switch (controller) {
    case 0:  // bank select; on MIDI channel 10 a bank of 0 means 128
      OnBankSelect(channel, channel == 9 && value == 0 ? 128 : value);
      break;
    case 1:
    case 33:
      set_14_bits(decoder.modulation, controller == 1);
      PostToEveryInstance(UET_CHANNEL_CONTROLLER, 1, channel, decoder.modulation);
      break;
    case 7:
    case 39:
      set_14_bits(decoder.volume, controller == 7);
      PostToEveryInstance(UET_CHANNEL_CONTROLLER, 7, channel, decoder.volume);
      break;
    case 6:
      if (decoder.parameter_number == 0) {
        decoder.data_entry = static_cast<std::int16_t>((decoder.data_entry & 0x7F) + value * 128);
        set_range();
      }
      break;
    case 38:
      if (decoder.parameter_number == 0) {
        decoder.data_entry = static_cast<std::int16_t>((decoder.data_entry & 0x3F80) + value);
        set_range();
      }
      break;
    case 64:  // sustain
    case 69:  // hold 2
      if (voice_list_ != nullptr) voice_list_->SetHoldPedal(time, value >= 64, channel);
      break;
    case 98:
    case 99:
      decoder.parameter_number = 0xFFFF;
      break;
    case 100:
      decoder.parameter_number =
          static_cast<std::uint16_t>((decoder.parameter_number & 0x3F80) + value);
      break;
    case 101:
      decoder.parameter_number =
          static_cast<std::uint16_t>((decoder.parameter_number & 0x7F) + value * 128);
      break;
    case 120:  // all sound off: the channel's voices silent within milliseconds, whatever release
      if (voice_list_ != nullptr) voice_list_->AllSoundOff(time, channel);
      break;
    case 121:
      ResetControllers(time, channel);
      break;
    case 123:  // all notes off: the channel's voices released
      if (voice_list_ != nullptr) voice_list_->ChannelNotesOff(time, channel);
      break;
    default:
      break;
  }
}

// MIDI's recommended practice for Reset All Controllers: the bender centred, modulation and
// pressure 0, the pedals up, the parameter number deselected (null); volume, the bend range and
// the program stay.
void ug_notesource::ResetControllers(SampleTime time, int channel) {
  ChannelDecoder& decoder = decoders_[static_cast<std::size_t>(channel)];
  decoder.modulation = 0;
  decoder.parameter_number = 0x3FFF;
  PostToEveryInstance(UET_PITCH_BEND, 0, channel, 0);
  PostToEveryInstance(UET_AFTERTOUCH, 0, -1, channel);
  PostToEveryInstance(UET_CHANNEL_CONTROLLER, 1, channel, 0);
  if (voice_list_ != nullptr) voice_list_->SetHoldPedal(time, false, channel);
}
