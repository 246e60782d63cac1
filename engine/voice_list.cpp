#include "engine/voice_list.h"

#include <algorithm>
#include <limits>

#include "engine/audio_master_interface.h"
#include "engine/ug_base.h"

// ---------------------------------------------------------------------------------------------
// Voice

Voice::Voice(VoiceList* owner_list, int voice_index) : index(voice_index), owner(owner_list) {}

Voice::~Voice() = default;

bool Voice::AddModule(std::unique_ptr<ug_base> module) {
  ug_base* raw = module.get();
  modules_.push_back(std::move(module));
  if ((raw->flags & UGF_POLY_SOURCE) == 0) return true;
  if (noteReceiver == nullptr) {
    noteReceiver = raw;
    return true;
  }
  return false;
}

std::unique_ptr<ug_base> Voice::RemoveModule(ug_base* module) {
  auto it = std::find_if(modules_.begin(), modules_.end(),
                         [module](const auto& m) { return m.get() == module; });
  if (it == modules_.end()) return nullptr;
  std::unique_ptr<ug_base> taken = std::move(*it);
  modules_.erase(it);
  if (noteReceiver == module) noteReceiver = nullptr;
  return taken;
}

// Each module in turn goes before the first module whose order is greater or equal: ascending
// order, modules of equal order in reverse list order.
void Voice::SortModules() {
  std::reverse(modules_.begin(), modules_.end());
  std::stable_sort(modules_.begin(), modules_.end(),
                   [](const auto& a, const auto& b) { return a->sortorder < b->sortorder; });
}

ug_base* Voice::FindIoModule() const {
  for (const auto& m : modules_) {
    if (m->flags & UGF_IO_PASSTHROUGH) return m.get();
  }
  return nullptr;
}

ug_base* Voice::FindPatchAutomator() const {
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    if ((*it)->GetTypeName() == u"ug_patch_automator") return it->get();
  }
  return nullptr;
}

void Voice::Open(IWvAudioMaster* audio_master) {
  master = audio_master;
  for (const auto& m : modules_) {
    m->master = audio_master;
    m->voiceNumber = index;
    m->Open();
  }
  open = true;
}

void Voice::Close() {
  if (!open) return;
  for (const auto& m : modules_) m->Close();
  open = false;
}

void Voice::Suspend(SampleTime time) {
  if (IsKeyHeld() || state == kFree) return;
  for (const auto& m : modules_) {
    if (m->flags & UGF_POLYPHONIC) m->Sleep();
  }
  state = kFree;
  releaseTime = 0;
}

void Voice::WakeModules() {
  for (const auto& m : modules_) {
    if (m->flags & UGF_POLYPHONIC) m->Wake();
  }
}

void Voice::Release(SampleTime time) {
  if (IsKeyHeld()) PostToNoteReceiver(time, UET_NOTE_OFF, key, 0);
  idle = false;  // it rings out; the monitor tells when it is silent
  sustained = false;
  state = kDeactivated;
  releaseTime = time;
  owner->SetVoiceParameter(time, index, VoiceParameter::kActive, 0.0f);
  owner->SetVoiceParameter(time, index, VoiceParameter::kGate, 0.0f);
  owner->NoteOffMonoMode(time, key, 0, channel);
}

void Voice::NoteOff(SampleTime time) {
  sustained = false;
  releaseTime = time;
  PostToNoteReceiver(time, UET_NOTE_OFF, key, 0);
}

bool Voice::PostToNoteReceiver(SampleTime time, int type, int parm1, int parm2, int parm3) {
  if (noteReceiver == nullptr) return false;
  return noteReceiver->PostEvent(time, type, parm1, parm2, parm3, 0, true);
}

// ---------------------------------------------------------------------------------------------
// VoiceList

VoiceList::VoiceList() {
  keyStack.fill(-1);
  voices.push_back(std::make_unique<Voice>(this, 0));
}

VoiceList::~VoiceList() = default;

Voice* VoiceList::GetVoice(int index) const {
  if (index < 0 || index >= GetVoiceCount()) return nullptr;
  return voices[index].get();
}

Voice* VoiceList::AddVoice() {
  if (GetVoiceCount() >= kMaxVoices) return nullptr;
  voices.push_back(std::make_unique<Voice>(this, GetVoiceCount()));
  return voices.back().get();
}

void VoiceList::SetPolyphony(int n) { polyphony = std::clamp(n, 1, kMaxPolyphony); }

void VoiceList::SetPolyphonyReserve(int n) { reserve = std::clamp(n, 0, kMaxReserve); }

int VoiceList::GetClonedVoiceCount() const { return std::min(polyphony + reserve, kMaxVoices); }

IWvAudioMaster* VoiceList::GetVoiceMaster() const {
  for (const auto& v : voices) {
    if (v->master != nullptr) return v->master;
  }
  return nullptr;
}

bool VoiceList::HasPendingNotes() const {
  return std::any_of(pendingVelocity.begin(), pendingVelocity.end(),
                     [](std::uint8_t v) { return v != 0; });
}

// Among the voices on the note (the key on any channel, for channel -1), searching from the last:
// the first whose key is down and not sustained by the pedal; else the one released last.
int VoiceList::FindVoice(int key, int channel) const {
  int latest = -1;
  SampleTime latest_release = std::numeric_limits<SampleTime>::min();
  for (int i = GetVoiceCount() - 1; i >= 0; --i) {
    const Voice& v = *voices[i];
    if (v.key != key || (channel >= 0 && v.channel != channel)) continue;
    if (v.IsKeyHeld() && !v.sustained) return i;
    if (latest < 0 || v.releaseTime > latest_release) {
      latest = i;
      latest_release = v.releaseTime;
    }
  }
  return latest;
}

void VoiceList::PushNote(int note) {
  keyStackTop = (keyStackTop + 1) % kKeyStackSize;
  keyStack[keyStackTop] = static_cast<std::int16_t>(note);
}

void VoiceList::SetHeld(int note, bool down) {
  const auto value = static_cast<std::uint8_t>(down ? 1 : 0);
  if (held[note] == value) return;
  held[note] = value;
  std::uint8_t& count = heldChannels[note % kKeyCount];
  count = static_cast<std::uint8_t>(down ? count + 1 : count - 1);
}

int VoiceList::ChannelHolding(int key) const {
  if (!ValidKey(key) || heldChannels[key] == 0) return -1;
  for (int c = 0; c < kChannelCount; ++c) {
    if (held[NoteIndex(key, c)]) return c;
  }
  return -1;
}

// A note is a key on a channel: "the key" below is the note's key on the note's channel.
// The candidate is a takeable voice (free or idle), the round robin's first; a repeated key in
// soft-steal mode restarts in its own voice. Under the polyphony limit the candidate is the answer;
// at the limit a voice is stolen (the earliest released, else the oldest held: it gets its note-off
// and rings out) and the candidate takes the note. With no candidate the note takes a busy voice
// at once, as soft steal does, so that it starts on its sample rather than when a voice has rung
// out: at the limit the voice a steal would end; under it, in hard-steal mode, the key's own
// latest voice, else the voice released earliest (a sounding voice whose key is up, or one
// deactivated by a steal), else the oldest held. Only when every active voice holds a key struck
// at this very sample does the note get none (it waits). In hard-steal mode every other voice on
// the key is then released.
Voice* VoiceList::AllocateVoice(SampleTime time, int key, int channel, int mode) {
  const int poly_mode = PolyModeOf(mode);
  if (poly_mode >= kMono) return voices[0].get();

  const bool hard = poly_mode != kSoftSteal && poly_mode != kOverlap;
  const int count = GetVoiceCount();
  roundRobin = (roundRobin + 1) % count;
  Voice* candidate = voices[roundRobin]->IsTakeable() ? voices[roundRobin].get() : nullptr;

  int active = 0;
  Voice* oldest_on = nullptr;
  Voice* earliest_release = nullptr;
  Voice* own_voice = nullptr;  // hard steal: the key's latest voice
  Voice* fading = nullptr;     // deactivated by a steal, ringing out: the earliest released
  for (int i = count - 1; i >= 0; --i) {
    Voice* v = voices[i].get();
    if (v->IsTakeable()) {
      if (candidate == nullptr) candidate = v;
      continue;
    }
    if (v->state != Voice::kSounding) {  // deactivated: neither counted nor a candidate
      if (fading == nullptr || v->releaseTime < fading->releaseTime) fading = v;
      continue;
    }
    if (v->key != key || v->channel != channel || poly_mode == kOverlap) {
      ++active;
      if (v->noteOnTime < time && (oldest_on == nullptr || v->noteOnTime < oldest_on->noteOnTime)) {
        oldest_on = v;
      }
      if (!v->IsKeyHeld() &&
          (earliest_release == nullptr || v->releaseTime < earliest_release->releaseTime)) {
        earliest_release = v;
      }
    } else if (!hard) {
      candidate = v;  // soft steal: the key restarts in its own voice
    } else if (own_voice == nullptr || v->noteOnTime > own_voice->noteOnTime) {
      own_voice = v;
    }
  }

  const bool at_limit = static_cast<std::int16_t>(active) >= static_cast<std::int16_t>(polyphony);
  Voice* chosen = nullptr;
  if (candidate != nullptr) {
    Voice* steal = earliest_release != nullptr ? earliest_release : oldest_on;
    if (!at_limit) {
      chosen = candidate;
    } else if (steal != nullptr) {  // else every active voice started at this very time
      steal->NoteOff(time);
      steal->Release(time);
      chosen = candidate;
    }
  } else if (at_limit) {
    chosen = earliest_release != nullptr ? earliest_release : oldest_on;
  } else if (own_voice != nullptr) {
    chosen = own_voice;
  } else {
    chosen = earliest_release;
    if (fading != nullptr && (chosen == nullptr || fading->releaseTime < chosen->releaseTime)) {
      chosen = fading;
    }
    if (chosen == nullptr) chosen = oldest_on;
  }
  // Hard steal: the key's other voices end their notes (their note-off if still held) and ring
  // out; a voice the key restarts in keeps sounding.
  if (hard) {
    for (const auto& v : voices) {
      if (v.get() != chosen && v->state == Voice::kSounding && !v->IsTakeable() && v->key == key &&
          v->channel == channel) {
        v->Release(time);
      }
    }
  }
  return chosen;
}

// A voice still playing a held (or pedal-sustained) key beside the mono voice can only have
// started before the note source changed to a mono mode: mono note-offs restart a held key on the
// mono voice without ending the voice they leave, and the key's note-off finds one voice only, so
// such a voice would sound for ever. It gets the note-off its key would give and rings out; the
// key stays held, so the mono key stack may return to it.
void VoiceList::EndOtherHeldNotes(const Voice* mono_voice, SampleTime time) {
  for (const auto& v : voices) {
    if (v.get() == mono_voice || v->state != Voice::kSounding) continue;
    if (v->IsKeyHeld() || v->sustained) v->NoteOff(time);
  }
}

void VoiceList::TakeNote(Voice* voice, SampleTime time, int key, int channel) {
  ++voice->noteSerial;
  voice->idle = false;
  voice->key = key;
  voice->channel = channel;
  voice->noteOnTime = time;
  voice->releaseTime = kTimeHeld;
  voice->sustained = false;
  if (voice->state == Voice::kFree) voice->WakeModules();
  voice->state = Voice::kSounding;
}

Voice* VoiceList::NoteOn(SampleTime time, int key, int velocity_value, int mode, int voice_index,
                         int channel) {
  if (!ValidNote(key, channel)) return nullptr;
  const int note = NoteIndex(key, channel);
  const bool mono = PolyModeOf(mode) == kMono;
  const bool fresh_trigger = !(mono && lastNote != -1);
  lastNote = note;
  const auto vel = static_cast<std::uint8_t>(std::clamp(velocity_value, 0, 127));
  velocity[note] = vel;
  SetHeld(note, true);
  PushNote(note);

  if (mono) {
    // The priorities compare keys, whatever channels hold them.
    const int priority = PriorityOf(mode);
    if (priority == kPriorityLowest) {
      for (int k = 0; k < key; ++k) {
        if (heldChannels[k]) return voices[0].get();
      }
    } else if (priority == kPriorityHighest) {
      for (int k = key + 1; k < kKeyCount; ++k) {
        if (heldChannels[k]) return voices[0].get();
      }
    }
  }

  Voice* voice = voice_index >= 0 ? GetVoice(voice_index) : AllocateVoice(time, key, channel, mode);
  SetHeld(note, true);  // a hard steal of the note's own voice released it
  if (voice == nullptr) {
    pendingVelocity[note] = vel;
    return nullptr;
  }
  const bool was_idle = voice->state != Voice::kSounding || voice->idle;
  TakeNote(voice, time, key, channel);
  if (mono) EndOtherHeldNotes(voice, time);
  if (patchManagerLink != nullptr) {
    patchManagerLink->OnVoiceNoteStart(time, key, was_idle, fresh_trigger);
  }
  if (was_idle) SetVoiceParameter(time, voice->index, VoiceParameter::kActive, 1.0f);
  SetVoiceParameter(time, voice->index, VoiceParameter::kKeyId, static_cast<float>(key));
  SetVoiceParameter(time, voice->index, VoiceParameter::kGate, 1.0f);
  pendingVelocity[note] = 0;
  voice->PostToNoteReceiver(time, UET_NOTE_ON, key, vel, channel);
  return voice;
}

void VoiceList::NoteOffFromMidi(SampleTime time, int key, float velocity_value, bool mono,
                                int priority, int channel) {
  if (!ValidNote(key, channel)) return;
  const int note = NoteIndex(key, channel);
  SetHeld(note, false);
  if (mono) {
    const int restart_mode = priority * 256 + kMono;
    if (priority == kPriorityLowest || priority == kPriorityHighest) {
      // Restart only when every held key lies above (below) the released one.
      int lowest = -1;
      int highest = -1;
      for (int k = 0; k < kKeyCount; ++k) {
        if (!heldChannels[k]) continue;
        if (lowest < 0) lowest = k;
        highest = k;
      }
      if (lowest >= 0) {
        const int restart = priority == kPriorityLowest && lowest > key     ? lowest
                            : priority == kPriorityHighest && highest < key ? highest
                                                                            : -1;
        if (restart >= 0) {
          const int c = ChannelHolding(restart);
          NoteOn(time, restart, velocity[NoteIndex(restart, c)], restart_mode, -1, c);
          return;
        }
      }
    } else if (priority == kPriorityLast && keyStackTop >= 0 && keyStack[keyStackTop] == note) {
      for (int n = 0; n < kKeyStackSize; ++n) {
        keyStack[keyStackTop] = -1;
        keyStackTop = (keyStackTop + kKeyStackSize - 1) % kKeyStackSize;
        const int k = keyStack[keyStackTop];
        if (k >= 0 && held[k]) {
          NoteOn(time, k % kKeyCount, velocity[k], restart_mode, -1, k / kKeyCount);
          return;
        }
      }
    }
  }
  if (holdPedal[channel]) {
    // As without the pedal, a key released while it waits for a voice must not start later.
    pendingVelocity[note] = 0;
    const int v = FindVoice(key, channel);
    if (v >= 0) voices[v]->sustained = true;
    return;
  }
  NoteOff(time, key, static_cast<int>(velocity_value * 127.0f), channel);
}

int VoiceList::NoteOff(SampleTime time, int key, int velocity_value, int channel) {
  if (key & 0x8000) {
    // Notes waiting for a voice end too: started later, they would get no note-off.
    pendingVelocity.fill(0);
    for (const auto& v : voices) {
      v->sustained = false;
      v->releaseTime = time;
      v->PostToNoteReceiver(time, UET_NOTE_OFF, key, 0);
    }
    return 0;
  }
  if (!ValidNote(key, channel)) return -1;
  const int note = NoteIndex(key, channel);
  SetHeld(note, false);
  // A key released while it waits for a voice must not start later with no note-off to come.
  pendingVelocity[note] = 0;
  const int v = FindVoice(key, channel);
  if (v < 0) return -1;
  voices[v]->NoteOff(time);
  return v & 0xFFFF;
}

void VoiceList::ChannelNotesOff(SampleTime time, int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  const auto first = pendingVelocity.begin() + NoteIndex(0, channel);
  std::fill(first, first + kKeyCount, std::uint8_t{0});
  for (const auto& v : voices) {
    if (v->channel != channel) continue;
    v->sustained = false;
    v->releaseTime = time;
    v->PostToNoteReceiver(time, UET_NOTE_OFF, -1, 0);
  }
}

void VoiceList::AllSoundOff(SampleTime time, int channel) {
  const bool one_channel = channel >= 0 && channel < kChannelCount;
  if (one_channel) {
    ChannelNotesOff(time, channel);
  } else {
    NoteOff(time, -1, 64);
  }
  for (const auto& v : voices) {
    if (!v->open || v->state == Voice::kFree) continue;
    if (one_channel && v->channel != channel) continue;
    for (const auto& m : v->Modules()) {
      // The voice's own copies only: voice 0 also holds the container's shared modules.
      if ((m->flags & UGF_POLYPHONIC) && m->EndsSoundOnSoundOff()) {
        m->PostEvent(time, UET_SOUND_OFF, 0, 0, 0, 0, true);
      }
    }
  }
}

void VoiceList::RestartMonoNote(SampleTime time, int note, int mode) {
  PushNote(note);
  lastNote = note;
  const int key = note % kKeyCount;
  Voice* voice = voices[0].get();
  const bool was_idle = voice->state != Voice::kSounding || voice->idle;
  TakeNote(voice, time, key, note / kKeyCount);
  if (PolyModeOf(mode) == kMono) EndOtherHeldNotes(voice, time);
  if (patchManagerLink != nullptr) {
    patchManagerLink->OnVoiceNoteStart(time, key, was_idle, PolyModeOf(mode) != kMono);
  }
  SetVoiceParameter(time, 0, VoiceParameter::kActive, 1.0f);
  SetVoiceParameter(time, 0, VoiceParameter::kKeyId, static_cast<float>(key));
}

void VoiceList::NoteOffMonoMode(SampleTime time, int key, int mode, int channel) {
  if (!ValidNote(key, channel)) return;
  const int note = NoteIndex(key, channel);
  pendingVelocity[note] = 0;
  SetHeld(note, false);
  if (lastNote == note) lastNote = -1;
  if (PolyModeOf(mode) == kMono) {
    const int priority = PriorityOf(mode);
    int restart = -1;
    if (keyStackTop >= 0 && keyStack[keyStackTop] == note) {
      for (int n = 0; n < kKeyStackSize; ++n) {
        keyStack[keyStackTop] = -1;
        keyStackTop = (keyStackTop + kKeyStackSize - 1) % kKeyStackSize;
        const int k = keyStack[keyStackTop];
        if (k >= 0 && held[k]) {
          if (priority == kPriorityLast) restart = k;
          break;
        }
      }
    }
    if (priority == kPriorityLowest) {
      for (int k = key + 1; k < kKeyCount && restart < 0; ++k) {
        if (heldChannels[k]) restart = NoteIndex(k, ChannelHolding(k));
      }
    } else if (priority == kPriorityHighest) {
      for (int k = key - 1; k >= 0 && restart < 0; --k) {
        if (heldChannels[k]) restart = NoteIndex(k, ChannelHolding(k));
      }
    }
    if (restart >= 0) RestartMonoNote(time, restart, mode);
  }
  // No voice may play the note any more: then there is nothing to mark.
  const int v = FindVoice(key, channel);
  if (v >= 0) {
    voices[v]->sustained = false;
    voices[v]->releaseTime = time;
  }
}

void VoiceList::VoiceOff(SampleTime time, int key) {
  if (!ValidKey(key)) return;
  for (const auto& v : voices) {
    if (v->key == key && v->state == Voice::kSounding) v->Release(time);
  }
}

void VoiceList::SetHoldPedal(SampleTime time, bool down, int channel) {
  if (channel < 0 || channel >= kChannelCount) return;
  holdPedal[channel] = down;
  if (down) return;
  for (const auto& v : voices) {
    if (!v->sustained || v->channel != channel) continue;
    v->sustained = false;
    v->releaseTime = time;
    v->PostToNoteReceiver(time, UET_NOTE_OFF, v->key, 0);
  }
}

void VoiceList::KeyPressure(SampleTime time, int key, int pressure, int channel) {
  if (!ValidNote(key, channel)) return;
  const int v = FindVoice(key, channel);
  if (v >= 0) voices[v]->PostToNoteReceiver(time, UET_AFTERTOUCH, pressure, key);
}

// Lowest key first; a key waiting on several channels, lowest channel first.
void VoiceList::RetriggerPendingNotes(SampleTime time) {
  for (int k = 0; k < kKeyCount; ++k) {
    for (int c = 0; c < kChannelCount; ++c) {
      const int note = NoteIndex(k, c);
      const int vel = pendingVelocity[note];
      if (vel == 0) continue;
      pendingVelocity[note] = 0;
      if (NoteOn(time, k, vel, kHardSteal, -1, c) == nullptr) {
        pendingVelocity[note] = static_cast<std::uint8_t>(vel);
        return;
      }
    }
  }
}

void VoiceList::ForgetVoiceKey(const ug_base* module) {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    if ((*it)->noteReceiver == module) {
      (*it)->key = 0;
      return;
    }
  }
}

// Clones share their master's handle: the voice's own copy is the one in its module list.
bool VoiceList::SetVoicePinValue(SampleTime time, int module_handle, int pin_index, int key,
                                 int size, const void* data) {
  if (!ValidKey(key)) return false;
  const int v = FindVoice(key);
  if (v < 0) return false;
  for (const auto& m : voices[v]->Modules()) {
    if (m->handle != module_handle) continue;
    if (pin_index < 0 || pin_index >= m->GetPlugCount()) return false;
    return m->PostPinEvent(time, pin_index, DT_FLOAT, data, size);
  }
  return false;
}

void VoiceList::SendProgramChange(const ug_base* patch_container, int program, SampleTime time) {
  for (const auto& v : voices) {
    if (!v->open || v->master == nullptr) continue;
    const SampleTime run_end = v->master->GetRunEnd();
    for (const auto& m : v->Modules()) {
      if (m->patchContainer != patch_container) continue;
      m->OnProgramChange(time >= 0 ? std::max(time, m->clock) : run_end, program);
    }
  }
}

void VoiceList::ClearHeldKeys(int channel) {
  if (channel < 0 || channel >= kChannelCount) {
    held.fill(0);
    heldChannels.fill(0);
    return;
  }
  for (int k = 0; k < kKeyCount; ++k) SetHeld(NoteIndex(k, channel), false);
}

// Both ignore an event the monitor decided before the voice took its present note.
void VoiceList::OnDeactivateVoice(Voice* voice, SampleTime time, std::uint32_t serial) {
  if (voice == nullptr || voice->IsKeyHeld() || serial != voice->noteSerial) return;
  SetVoiceParameter(time, voice->index, VoiceParameter::kActive, 0.0f);
  voice->state = Voice::kDeactivated;
  voice->idle = true;  // silent: a note may take it before it is suspended
}

void VoiceList::OnSuspendVoice(Voice* voice, SampleTime time, std::uint32_t serial) {
  if (voice == nullptr || voice->IsKeyHeld() || voice->state == Voice::kFree ||
      serial != voice->noteSerial) {
    return;
  }
  voice->Suspend(time);
  if (!HasPendingNotes()) return;
  IWvAudioMaster* m = GetVoiceMaster();
  const SampleTime when = m != nullptr ? m->GetRunEnd() : time;
  ug_base* receiver = voices[0]->noteReceiver;
  ug_base* target =
      receiver != nullptr && (receiver->flags & UGF_AUTOMATOR) ? receiver : GetPendingNotesTarget();
  if (target != nullptr) target->PostEvent(when, UET_PARTNER_NOTIFY, 0, 0, 0, 0, true);
}
