#include "patch/patch_automator_decoder.h"

#include <algorithm>

#include "engine/shared_values.h"
#include "patch/automation_ids.h"

namespace patch_automator_decoder_cpp {
namespace {

using automation::Make;

// Controllers of the parameter-number selection and data entry.
constexpr int kDataEntryMsb = 6;
constexpr int kDataEntryLsb = 38;
constexpr int kNrpnLsb = 98;
constexpr int kNrpnMsb = 99;
constexpr int kRpnLsb = 100;
constexpr int kRpnMsb = 101;
constexpr int kAllSoundOff = 120;
constexpr int kAllNotesOff = 123;
constexpr std::uint16_t kRpnKeyBit = 0x4000;

float Clamp1(float x) { return std::min(x, 1.0f); }

}  // namespace
}  // namespace patch_automator_decoder_cpp

PatchAutomatorDecoder::PatchAutomatorDecoder(int program_count) : programCount_(program_count) {}

std::uint16_t& PatchAutomatorDecoder::DataEntry(std::uint16_t key) {
  ++edits_;
  RememberedEntry* oldest = &dataEntry_[0];
  for (RememberedEntry& entry : dataEntry_) {
    if (entry.used && entry.key == key) {
      entry.edited = edits_;
      return entry.value;
    }
    // An unused slot is the oldest of all; among used ones, the one edited longest ago (counts
    // taken modulo 2^32, so the comparison holds across the counter's wrap).
    if (!entry.used) {
      if (oldest->used) oldest = &entry;
    } else if (oldest->used && static_cast<std::int32_t>(edits_ - entry.edited) >
                                   static_cast<std::int32_t>(edits_ - oldest->edited)) {
      oldest = &entry;
    }
  }
  *oldest = {true, key, 0, edits_};
  return oldest->value;
}

// A channel message whose data bytes carry the top bit is not MIDI and is ignored whole (a
// program change "200" selects nothing; a controller byte cannot widen a 14-bit number).
void PatchAutomatorDecoder::Decode(SampleTime time, const std::uint8_t* bytes, int length,
                                   IPatchAutomationTarget& target) {
  if (bytes == nullptr || length < 1) return;
  if (bytes[0] == 0xF0) {
    Sysex(time, bytes, length, target);
    return;
  }
  const int status = bytes[0] & 0xF0;
  const int k = length > 1 ? bytes[1] : 0;
  const int v = length > 2 ? bytes[2] : 0;
  if ((k | v) & 0x80) return;
  const bool three_bytes = length >= 3;
  switch (status) {
    case 0x90:
      if (!three_bytes) return;
      if (v != 0) {
        target.OnController(time, patch_automator_decoder_cpp::Make(automation::kGate, k), 1.0f);
        // Single precision at each step: key 69 gives 0.5.
        const float octaves = static_cast<float>(k) / 12.0f - 0.75f;
        target.OnController(time, patch_automator_decoder_cpp::Make(automation::kPitch, k),
                            octaves * 0.1f);
        target.OnController(time, patch_automator_decoder_cpp::Make(automation::kVelocityOn, k),
                            static_cast<float>(v) / 127.0f);
        return;
      }
      [[fallthrough]];  // velocity 0: a note-off
    case 0x80:
      if (!three_bytes) return;
      target.OnController(time, patch_automator_decoder_cpp::Make(automation::kVelocityOff, k),
                          static_cast<float>(v) / 127.0f);
      target.OnController(time, patch_automator_decoder_cpp::Make(automation::kGate, k), 0.0f);
      return;
    case 0xA0:
      if (!three_bytes) return;
      target.OnController(time, patch_automator_decoder_cpp::Make(automation::kAftertouch, k),
                          static_cast<float>(v) / 127.0f);
      return;
    case 0xB0:
      if (three_bytes) Controller(time, k, v, target);
      return;
    case 0xC0:
      if (SelectsProgram(bytes, length)) target.OnProgramChange(time, k);
      return;
    case 0xE0:
      if (!three_bytes) return;
      target.OnController(time, patch_automator_decoder_cpp::Make(automation::kPitchBend, 0),
                          static_cast<float>(k + v * 128) / 16383.0f);
      return;
    default:
      return;  // channel pressure and system messages carry no automation
  }
}

bool PatchAutomatorDecoder::SelectsProgram(const std::uint8_t* bytes, int length) const {
  if (bytes == nullptr || length < 2 || (bytes[0] & 0xF0) != 0xC0) return false;
  const int v = length > 2 ? bytes[2] : 0;
  return ((bytes[1] | v) & 0x80) == 0 && bytes[1] < programCount_;
}

void PatchAutomatorDecoder::Controller(SampleTime time, int c, int v,
                                       IPatchAutomationTarget& target) {
  switch (c) {
    case patch_automator_decoder_cpp::kNrpnLsb:
      SetLsb7(nrpn_, v);
      rpn_ = kNone;
      return;
    case patch_automator_decoder_cpp::kNrpnMsb:
      SetMsb7(nrpn_, v);
      rpn_ = kNone;
      return;
    case patch_automator_decoder_cpp::kRpnLsb:
      SetLsb7(rpn_, v);
      nrpn_ = kNone;
      return;
    case patch_automator_decoder_cpp::kRpnMsb:
      SetMsb7(rpn_, v);
      nrpn_ = kNone;
      return;
    case patch_automator_decoder_cpp::kAllSoundOff:
    case patch_automator_decoder_cpp::kAllNotesOff:
      for (int key = 0; key < 128; ++key) {
        target.OnController(time, patch_automator_decoder_cpp::Make(automation::kVelocityOff, key),
                            64.0f / 127.0f);
        target.OnController(time, patch_automator_decoder_cpp::Make(automation::kGate, key), 0.0f);
      }
      // All Sound Off also silences the released voices at once, whatever their release.
      if (c == patch_automator_decoder_cpp::kAllSoundOff) target.OnAllSoundOff(time);
      break;  // and reported as a controller
    default:
      break;
  }
  if (c >= 64) {
    target.OnController(
        time, patch_automator_decoder_cpp::Make(automation::kController, c),
        patch_automator_decoder_cpp::Clamp1(static_cast<float>(v * 128) / 16256.0f));
    return;
  }
  std::uint16_t& entry = controllers_[static_cast<std::size_t>(c & 31)];
  if (c != patch_automator_decoder_cpp::kDataEntryMsb &&
      c != patch_automator_decoder_cpp::kDataEntryLsb) {
    if (c < 32) {
      SetMsb7(entry, v);
    } else {
      SetLsb7(entry, v);
    }
    target.OnController(time, patch_automator_decoder_cpp::Make(automation::kController, c & 31),
                        patch_automator_decoder_cpp::Clamp1(static_cast<float>(entry) / 16256.0f));
    return;
  }
  // Data entry: the selected parameter's own 14-bit value is edited and reported.
  const std::uint16_t key =
      nrpn_ != kNone  ? nrpn_
      : rpn_ != kNone ? static_cast<std::uint16_t>(rpn_ | patch_automator_decoder_cpp::kRpnKeyBit)
                      : kNone;
  std::uint16_t& remembered = DataEntry(key);
  entry = remembered;
  if (c == patch_automator_decoder_cpp::kDataEntryMsb) {
    SetMsb7(entry, v);
  } else {
    SetLsb7(entry, v);
  }
  remembered = entry;
  int id = patch_automator_decoder_cpp::Make(automation::kController,
                                             patch_automator_decoder_cpp::kDataEntryMsb);
  if (rpn_ != kNone) {
    id = patch_automator_decoder_cpp::Make(automation::kRpn, rpn_);
  } else if (nrpn_ != kNone) {
    id = patch_automator_decoder_cpp::Make(automation::kNrpn, nrpn_);
  }
  target.OnController(time, id, static_cast<float>(entry) / 16383.0f);
}

// The manufacturer id is the second byte; 0 announces a three-byte id whose number is the
// fourth byte plus the third times 256.
void PatchAutomatorDecoder::Sysex(SampleTime time, const std::uint8_t* bytes, int length,
                                  IPatchAutomationTarget& target) {
  if (length < 4) return;
  const int manufacturer = bytes[1] != 0 ? bytes[1] : bytes[3] + bytes[2] * 256;
  if (manufacturer == 0x41) {
    // The data byte ahead of the checksum and F7.
    target.OnController(time, patch_automator_decoder_cpp::Make(automation::kSysex, 0),
                        static_cast<float>(bytes[length - 3]) / 255.0f);
    return;
  }
  if (manufacturer == 0x7F && length >= 8 && bytes[3] == 0x0A && bytes[7] == 0x78) {
    target.OnVoiceOff(time, bytes[6] & 0x7F);
  }
}
