// Automation ids: a 32-bit int naming what drives a patch parameter. -1 none, -2 MIDI learn
// pending; otherwise a kind in the top byte and a number in the low bits. The per-voice kinds
// (above 6) carry the key in their low 7 bits when a value is delivered.
#pragma once

namespace automation {

inline constexpr int kNone = -1;
inline constexpr int kLearn = -2;

enum Kind : int {
  kController = 2,
  kRpn = 3,
  kNrpn = 4,
  kSysex = 5,
  kPitchBend = 6,
  kPitch = 7,  // per voice from here on
  kGate = 20,
  kVelocityOn = 21,
  kVelocityOff = 22,
  kAftertouch = 23,
  kTrigger = 24,
  kActive = 25,
  kVirtualVoiceId = 27,
};

constexpr int Make(int kind, int number) { return (kind << 24) | number; }
// The kind of an id; negative for the negative ids.
constexpr int KindOf(int id) { return id >> 24; }
constexpr int KindBits(int id) { return static_cast<int>(static_cast<unsigned>(id) & 0xFF000000u); }
constexpr bool IsPerVoice(int id) { return KindOf(id) > kPitchBend; }
constexpr int KeyOf(int id) { return id & 0x7F; }

// The host controls of the voices.
inline constexpr int kVoiceGate = Make(kGate, 0);                 // "Voice/Gate"
inline constexpr int kVoiceTrigger = Make(kTrigger, 0);           // "Voice/Trigger"
inline constexpr int kVoiceActive = Make(kActive, 0);             // "Voice/Active"
inline constexpr int kVoiceVirtualId = Make(kVirtualVoiceId, 0);  // "Voice/VirtualVoiceId"

}  // namespace automation
