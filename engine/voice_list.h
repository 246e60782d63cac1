// Voices and voice allocation. A Voice is the list of run-time modules that play one note (in
// sort order once built) with that note's state; a VoiceList turns MIDI notes into voices: it
// keeps which keys are down, picks a voice for each new key (a rotating first choice among free
// voices, a polyphony limit, a reserve of voices for notes still sounding after release, three
// stealing policies), runs the mono modes with a key stack and note priority, defers note-offs
// while the hold pedal is down, remembers keys that found no voice and starts them when a voice
// is freed, and reports each voice's activity, key and gate.
//
// Voice states: free (0, its polyphonic modules asleep) -> NoteOn -> sounding (1; a note-off keeps
// it sounding with a release time) -> the voice monitor deactivates it (2) -> suspend frees it
// (0). Stealing and VoiceOff move a sounding voice to deactivated at once and end its note. A new
// voice is sounding and its modules awake until the first suspend.
//
// A note never waits for a suspend it does not need: a voice that plays no note and is known
// silent (a new voice, or one the monitor has deactivated) is `idle` and is taken at once like a
// free one, and when no voice is free or idle the note takes a busy voice at once (see
// AllocateVoice) rather than waiting for it to ring out. Only a chord larger than the polyphony
// struck at one instant leaves keys waiting.
//
// The monitor's events carry the voice's note count (`noteSerial`) as it was when the monitor
// decided: an event decided before the voice took another note is stale and ignored, so it
// cannot end or put to sleep the newer note.
//
// Voice events at a note receiver: UET_NOTE_ON (parm1 key, parm2 velocity 0..127, parm3 the
// note's MIDI channel 0..15), UET_NOTE_OFF (parm1 key, or the key value with bit 15 set for every
// voice; parm2 0), UET_AFTERTOUCH (parm1 pressure, parm2 key).
//
// A note is a key on a MIDI channel: the same key on two channels is two notes, each with its own
// voice, held state and pending velocity (a note-off on one channel never ends the other's note),
// and each channel has its own hold pedal. Keys are MIDI keys 0..127 and channels 0..15: every
// per-note table holds 16 x 128 entries (`NoteIndex`), and any other key or channel is refused.
// Callers that know no channel (the drum trigger, polyphonic gate parameters) play channel 0.
//
// Threads: everything runs on the audio thread inside the event handling of the calling modules,
// or while the graph is built. Nothing allocates after the voices are built, nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/sample_time.h"

class IWvAudioMaster;
class VoiceList;
class WavoricEvent;
class ug_base;

// The DSP-side patch manager as the voice list sees it: told of every note start.
class IVoiceNoteListener {
 public:
  virtual ~IVoiceNoteListener() = default;
  // `voice_was_idle`: the voice was not sounding before; `fresh_trigger`: not a legato mono note.
  virtual void OnVoiceNoteStart(SampleTime time, int key, bool voice_was_idle,
                                bool fresh_trigger) = 0;
};

// The per-voice values the voice list reports through the container's patch parameter setter.
enum class VoiceParameter { kActive, kKeyId, kGate };

class Voice {
 public:
  enum State : int { kFree = 0, kSounding = 1, kDeactivated = 2 };

  Voice(VoiceList* owner, int index);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Takes the module into the voice (appended). A module with UGF_POLY_SOURCE becomes the
  // note receiver when the voice has none; answers false when it already had one (the module
  // stays an ordinary member). Set-up.
  bool AddModule(std::unique_ptr<ug_base> module);
  // Takes the module out of the voice; null when it is not a member. Set-up.
  std::unique_ptr<ug_base> RemoveModule(ug_base* module);
  // Reorders the modules by ascending sort order, each module going before the first whose order
  // is greater or equal (so modules of equal order end in reverse list order). Set-up.
  void SortModules();
  const std::vector<std::unique_ptr<ug_base>>& Modules() const { return modules_; }
  // The first module carrying UGF_IO_PASSTHROUGH, or null.
  ug_base* FindIoModule() const;
  // The last module whose type is the patch automator, or null.
  ug_base* FindPatchAutomator() const;

  // Gives every module the engine and the voice's index as its voice number, then opens it.
  void Open(IWvAudioMaster* audio_master);
  void Close();
  // The key is up and the voice not free: every polyphonic module sleeps, the voice is free.
  void Suspend(SampleTime time);
  // Every polyphonic module wakes.
  void WakeModules();
  // Steal, VoiceOff: deactivated at once, reported inactive with its gate down. A note still on
  // (its key held, or sustained by the pedal) gets its UET_NOTE_OFF here: no voice mute silences
  // a released voice, so without it the voice would sound on with nothing left to end it.
  void Release(SampleTime time);
  // The key went up: release time set, UET_NOTE_OFF to the note receiver.
  void NoteOff(SampleTime time);
  // Posts a voice event to the note receiver (waking it); false when there is none.
  bool PostToNoteReceiver(SampleTime time, int type, int parm1, int parm2, int parm3 = 0);
  bool IsKeyHeld() const { return releaseTime == kTimeHeld; }
  // A note may take the voice at once: free, or idle (awake, playing no note, known silent).
  bool IsTakeable() const { return state == kFree || idle; }

  ug_base* noteReceiver = nullptr;
  // kTimeHeld while the key is down. A new voice has no key down, so the voice monitor can
  // free it once its outputs are silent.
  SampleTime releaseTime = 0;
  SampleTime noteOnTime = 0;
  int key = 0;
  int channel = 0;  // the MIDI channel of its note (0..15)
  int state = kSounding;
  int index;
  bool open = false;
  bool sustained = false;  // its note-off came while the hold pedal was down
  // Plays no note and is known silent: a new voice until its first note, and a voice the monitor
  // has deactivated until it takes another note or is suspended.
  bool idle = true;
  // Counts the notes the voice has taken; the monitor's events carry it (see the header).
  std::uint32_t noteSerial = 0;
  IWvAudioMaster* master = nullptr;
  VoiceList* owner;

 private:
  std::vector<std::unique_ptr<ug_base>> modules_;
};

class VoiceList {
 public:
  static constexpr int kKeyCount = 128;
  static constexpr int kChannelCount = 16;
  // Notes: a key on a channel, indexed channel x 128 + key.
  static constexpr int kNoteCount = kChannelCount * kKeyCount;
  // Per-voice storage (voice parameters, per-voice values of patch parameters) holds this many
  // voices; a container never builds more.
  static constexpr int kMaxVoices = 128;
  static constexpr int kMaxPolyphony = 128;
  static constexpr int kMaxReserve = 32;
  static constexpr int kKeyStackSize = 16;

  // Mode word: low byte the polyphony mode, bits 8..15 the mono note priority.
  enum PolyMode : int { kSoftSteal = 0, kHardSteal = 1, kOverlap = 2, kMono = 4 };
  enum MonoPriority : int {
    kPriorityOff = 0,
    kPriorityLowest = 1,
    kPriorityHighest = 2,
    kPriorityLast = 3
  };

  VoiceList();
  virtual ~VoiceList();
  VoiceList(const VoiceList&) = delete;
  VoiceList& operator=(const VoiceList&) = delete;

  // Starts the key on the given voice, or on one of the list's choice (voice_index -1), as a note
  // of `channel`. Null when no voice can be had (the note then waits as pending) or the key or
  // channel is refused.
  Voice* NoteOn(SampleTime time, int key, int velocity, int mode, int voice_index = -1,
                int channel = 0);
  void NoteOffFromMidi(SampleTime time, int key, float velocity, bool mono, int priority,
                       int channel = 0);
  // The voice index in the low 16 bits, or a negative number when no voice plays the note (or
  // the key or channel is refused). A key value with bit 15 set ends every voice, whatever its
  // channel, and answers 0.
  int NoteOff(SampleTime time, int key, int velocity, int channel = 0);
  // All Notes Off on one channel: every voice whose note is of `channel` ends its note (the pedal
  // keeps none), and the channel's waiting notes are dropped; other channels play on.
  void ChannelNotesOff(SampleTime time, int channel);
  void NoteOffMonoMode(SampleTime time, int key, int mode, int channel = 0);
  // All Sound Off: every voice (of `channel` only, for a channel 0..15) ends its note as
  // NoteOff with the all-voices key does (no pedal keeps it, no waiting note starts later), and
  // every polyphonic module of such a voice that is not free and ends its sound on request gets
  // UET_SOUND_OFF at `time`: the voice falls silent whatever its release, the voice monitor frees
  // it, and the next notes find it free.
  void AllSoundOff(SampleTime time, int channel = -1);
  // Every sounding voice on the key is released at once, whatever its channel.
  void VoiceOff(SampleTime time, int key);
  // The hold pedal of `channel`: up, it releases the notes of that channel it sustained.
  void SetHoldPedal(SampleTime time, bool down, int channel = 0);
  void KeyPressure(SampleTime time, int key, int pressure, int channel = 0);
  void RetriggerPendingNotes(SampleTime time);
  void ForgetVoiceKey(const ug_base* module);
  // A per-key value for the module of that handle in the voice playing the key (on whatever
  // channel), posted as a DT_FLOAT pin event. False when no voice plays the key or it has no such
  // module.
  bool SetVoicePinValue(SampleTime time, int module_handle, int pin_index, int key, int size,
                        const void* data);
  // Every module of every open voice whose patch container is `patch_container` gets the
  // program change at `time` (a MIDI program change's sample), or at the module's own clock when
  // that is later; without a time (negative), at the engine's run end.
  void SendProgramChange(const ug_base* patch_container, int program, SampleTime time = -1);
  // Forgets the held keys of every channel, or of `channel` (0..15) only.
  void ClearHeldKeys(int channel = -1);
  // Polyphony 1..128, reserve 0..32; values outside are clamped.
  void SetPolyphony(int n);
  void SetPolyphonyReserve(int n);
  int GetPolyphony() const { return polyphony; }
  int GetPolyphonyReserve() const { return reserve; }
  // The number of voices a cloned container builds: polyphony plus reserve, clamped to what
  // per-voice storage holds.
  int GetClonedVoiceCount() const;
  int GetVoiceCount() const { return static_cast<int>(voices.size()); }
  Voice* GetVoice(int index) const;
  // Appends a new, empty voice; null once kMaxVoices exist. Set-up.
  Voice* AddVoice();
  // The voice playing the note (see the source for the order), the key on any channel for
  // channel -1; -1 when none does.
  int FindVoice(int key, int channel = -1) const;
  bool IsKeyHeld(int key, int channel = 0) const {
    return ValidNote(key, channel) && held[NoteIndex(key, channel)] != 0;
  }
  int PendingVelocity(int key, int channel = 0) const {
    return ValidNote(key, channel) ? pendingVelocity[NoteIndex(key, channel)] : 0;
  }
  bool HasPendingNotes() const;

  // The voice events the monitor posts, handled by the module base at the note receiver;
  // `serial` is the voice's noteSerial when the monitor decided. A stale event, or one for a
  // voice whose key is down, is ignored.
  void OnDeactivateVoice(Voice* voice, SampleTime time, std::uint32_t serial);
  void OnSuspendVoice(Voice* voice, SampleTime time, std::uint32_t serial);

  // Reports a voice value through the container's patch parameter setter. The base reports
  // nothing; the container routes it.
  virtual void SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                                 float value) {}
  // Where UET_PARTNER_NOTIFY goes when a freed voice leaves pending keys and voice 0's note
  // receiver is no automator (the container's patch parameter setter); null for none.
  virtual ug_base* GetPendingNotesTarget() { return nullptr; }

  static bool ValidKey(int key) { return key >= 0 && key < kKeyCount; }
  static bool ValidNote(int key, int channel) {
    return ValidKey(key) && channel >= 0 && channel < kChannelCount;
  }
  static int NoteIndex(int key, int channel) { return channel * kKeyCount + key; }
  static int PolyModeOf(int mode) { return mode & 0xFF; }
  static int PriorityOf(int mode) { return (mode >> 8) & 0xFF; }

  std::vector<std::unique_ptr<Voice>> voices;
  int polyphony = 8;
  IVoiceNoteListener* patchManagerLink = nullptr;
  int lastNote = -1;  // the note (NoteIndex) last started, -1 after its mono note-off
  // Per note (NoteIndex): held down, the velocity of a note waiting for a voice, the last
  // velocity; per key, how many channels hold it down (the mono priorities compare keys).
  std::array<std::uint8_t, kNoteCount> held{};
  std::array<std::uint8_t, kNoteCount> pendingVelocity{};
  std::array<std::uint8_t, kNoteCount> velocity{};
  std::array<std::uint8_t, kKeyCount> heldChannels{};
  std::array<std::int16_t, kKeyStackSize> keyStack{};  // notes (NoteIndex), -1 empty
  int keyStackTop = -1;
  int roundRobin = 0;
  int reserve = 3;
  std::array<bool, kChannelCount> holdPedal{};

 protected:
  // The engine of the voices, for the time stamps of events the list posts itself.
  virtual IWvAudioMaster* GetVoiceMaster() const;

 private:
  Voice* AllocateVoice(SampleTime time, int key, int channel, int mode);
  void PushNote(int note);
  void SetHeld(int note, bool down);
  // A channel holding the key down (the lowest), or -1.
  int ChannelHolding(int key) const;
  // Voice 0 takes the note (as NoteOn does) without a note event; used by the mono road of
  // NoteOffMonoMode.
  void RestartMonoNote(SampleTime time, int note, int mode);
  void TakeNote(Voice* voice, SampleTime time, int key, int channel);
  // In a mono mode the mono voice alone plays a held key: every other sounding voice whose key is
  // held or sustained gets its note-off (the keys stay held).
  void EndOtherHeldNotes(const Voice* mono_voice, SampleTime time);
};
