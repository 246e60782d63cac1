// "Soundfont Oscillator" (`ug_osc_sf`): one note at a time from a SoundFont 2 bank under voltage
// control. A rising "Gate" picks the zone for the key of "Pitch" (5 V = key 69, 1 V per octave)
// and the velocity of "Velocity" (x 127) on channel index 0 of the bank, and the sample then
// plays at the pitch "Pitch" asks for, following it continuously (0.1 = one octave at scale
// tuning 100). No envelope: the sample plays (and loops) until it ends, whatever the gate does; a
// falling gate only ends a loop-while-held. A rise restarts the note from the sample start.
//
// The bank comes from the design object (ISoundFontDesign) with code 9; code 1 applies the
// panel's setting of channel index 0. "Bank" and "Patch" select on the design object's current
// channel and restart a playing note. A ROM sample leaves the oscillator silent and sets the ROM
// flag of the clone master, which the panel shows after a "refr".
//
// Readers: fixed or streaming pitch, mono (both outputs the sample) or stereo ("Left (mono)"
// the left side of the pair, "Right" the right side). A NaN "Pitch" or "Velocity" at a rise
// starts no note; a NaN streaming pitch gives increment 0.
//
// Audio thread once open; never allocates. The destructor releases the bank reference (set-up
// thread).
#pragma once

#include <cstdint>
#include <string>

#include "kit/module_kit.h"
#include "modules/files/soundfont_user.h"

class ISoundFontDesign;

class ug_osc_sf : public kit::Module<ug_osc_sf>, public ug_soundfont_user {
 public:
  enum PinId {
    kUnused = 0,
    kBank = 1,
    kPatch = 2,
    kGate = 3,
    kPitch = 4,
    kVelocity = 5,
    kLeft = 6,
    kRight = 7,
    kIgnoreProgramChange = 8,
    kFileName = 9,
  };
  static const kit::ModuleType kType;

  ug_osc_sf();
  ~ug_osc_sf() override;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnNotify(int code, int value) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  void OnBankProgramChange(int channel, int program) override;
  void SelectBank(int channel, int bank);

  // The key of a "Pitch" sample and the velocity of a "Velocity" sample, each limited to 0..127.
  static int PitchToKey(float pitch);
  static int VelocityToMidi(float velocity);
  // 8.24 samples per output sample at that "Pitch" for the present note; 0 for NaN.
  std::uint32_t PitchToIncrement(float pitch) const;

  bool Playing() const { return playing_; }
  float PitchReference() const { return pitch_reference_; }

 private:
  ISoundFontDesign* Design() const;
  ug_osc_sf* Master() const { return static_cast<ug_osc_sf*>(cloneMaster); }
  void AttachBank();
  void CheckGateAtStart();
  void NoteOn(float pitch, float velocity);
  void StopNote();
  void Retrigger();
  void OnGate(float value);
  void ChooseProcess();
  float Current(float* buffer, float fallback) const;
  // 2^24 x the sample's rate over the engine's (0 without a sample or rate), and the increment
  // at a "Pitch" given it.
  float IncrementScale() const;
  std::uint32_t IncrementAt(float pitch, float scale) const;
  // IncrementAt for `count` "Pitch" samples, four at a time.
  void IncrementsAt(const float* pitch, int count, float scale, std::uint32_t* increments) const;
  // The design object's current channel, taken only in 0..15 (else 0).
  int CurrentChannel() const;

  // Process functions.
  void ScanGate(int buffer_offset, int sample_count);
  void Silence(int buffer_offset, int sample_count);
  template <bool kStereo, bool kStreaming>
  void Read(int buffer_offset, int sample_count);
  void RunInner(int buffer_offset, int sample_count) {
    (this->*inner_)(buffer_offset, sample_count);
  }

  bool gate_high_ = false;
  float* left_ = nullptr;
  float* right_ = nullptr;
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* velocity_ = nullptr;
  float pitch_reference_ = 0.0f;
  float pitch_scale_ = 10.0f;
  std::u16string file_name_;
  std::int16_t bank_choice_ = 0;
  std::int16_t patch_choice_ = 0;
  bool ignore_program_change_ = true;
  ProcessFunction inner_ = nullptr;
  bool playing_ = false;
};
