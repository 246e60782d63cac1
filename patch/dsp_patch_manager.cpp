#include "patch/dsp_patch_manager.h"

#include <algorithm>

#include "engine/audio_master_interface.h"
#include "engine/inter_thread_queue.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/plugin_program_state.h"
#include "patch/automation_ids.h"
#include "patch/patch_engine_link.h"
#include "patch/persistent_types.h"

namespace dsp_patch_manager_cpp {
namespace {

bool ValidPatch(int patch) { return patch >= 0 && patch < PatchStorageBase::kMaxPatches; }

}  // namespace
}  // namespace dsp_patch_manager_cpp

dsp_patch_manager::dsp_patch_manager(ug_container* owner, const PersistentTypeRegistry* types)
    : owner_(owner), types_(types != nullptr ? types : &GetPersistentTypes()) {}

dsp_patch_manager::~dsp_patch_manager() {
  // The parameters go first: none may reach the manager while it is being taken apart.
  controllers_.clear();
  perVoice_.clear();
  learnTarget_ = nullptr;
  parameters_.clear();
}

IWvAudioMaster* dsp_patch_manager::Engine() const {
  return owner_ != nullptr ? owner_->master : nullptr;
}

void dsp_patch_manager::SetCurrentPatch(int patch) {
  if (dsp_patch_manager_cpp::ValidPatch(patch)) currentPatch_ = patch;
}

dsp_patch_parameter_base* dsp_patch_manager::AddParameter(
    std::unique_ptr<dsp_patch_parameter_base> parameter) {
  if (parameter == nullptr) return nullptr;
  parameter->SetManager(this);
  parameters_.push_back(std::move(parameter));
  // Each parameter holds at most one binding: with room for all, binding never allocates.
  controllers_.reserve(parameters_.size());
  return parameters_.back().get();
}

dsp_patch_parameter_base* dsp_patch_manager::CreateParameterById(int dsp_type_id) {
  std::unique_ptr<PersistentParameter> made = types_->Create(dsp_type_id);
  auto* parameter = dynamic_cast<dsp_patch_parameter_base*>(made.get());
  if (parameter == nullptr) return nullptr;  // not a DSP type (or none at all)
  made.release();
  return AddParameter(std::unique_ptr<dsp_patch_parameter_base>(parameter));
}

void dsp_patch_manager::CreateParameter(const parameter_description& parameter,
                                        const InterfaceObject& pin, UPlug* plug) {
  const int type_id = DspTypeIdForDatatype(parameter.datatype);
  if (type_id < 0) return;
  dsp_patch_parameter_base* made = CreateParameterById(type_id);
  if (made == nullptr) return;
  made->RegisterNewHandle();
  made->SetAutomationId(parameter.automation);
  made->AttachPlugs({plug});
  made->Init(parameter, pin, plug);
}

// ---------------------------------------------------------------------------------------------
// Messages and program changes

void dsp_patch_manager::OnUiMessage(int id, my_input_stream& payload) {
  std::int32_t value = 0;
  payload >> value;
  if (payload.Failed()) return;
  if (id == MessageId("setp")) {
    std::uint32_t stamp = 0;
    if (payload.Remaining() >= 4) payload >> stamp;
    // A program the instrument has: the panel's program count, when the engine has one.
    if (!dsp_patch_manager_cpp::ValidPatch(value)) return;
    IWvAudioMaster* engine = Engine();
    const IPluginProgramState* state = engine != nullptr ? engine->GetProgramState() : nullptr;
    if (state != nullptr && value >= state->GetProgramCount()) return;
    if (stamp != 0) {
      // A newer program was taken already (the host's, from the ring, given after this one was
      // sent): that one stays.
      if (!ProgramStampIsNewer(stamp, programStamp_)) return;
      programStamp_ = stamp;
    }
    currentPatch_ = value;
    ApplyCurrentPatch();
  } else if (id == MessageId("setc")) {
    if (value < -1 || value > 15) return;  // all channels, or one of the 16
    midiChannel_ = value;
    if (auto* user =
            owner_ != nullptr ? dynamic_cast<IMidiChannelUser*>(owner_->patchAutomator) : nullptr) {
      user->SetMidiChannel(value);
    }
  } else if (id == MessageId("mono")) {
    voiceMode_ = value;
  }
}

void dsp_patch_manager::SetPatch(int patch, bool tell_panel, SampleTime time) {
  if (!dsp_patch_manager_cpp::ValidPatch(patch)) return;
  IWvAudioMaster* engine = Engine();
  if (IPluginProgramState* state = engine != nullptr ? engine->GetProgramState() : nullptr) {
    state->SetCurrentProgram(patch);
  }
  currentPatch_ = patch;
  ApplyCurrentPatch(time);
  // The panel follows it (unless a change of its own or of the host's comes after it) and sends
  // nothing back.
  if (tell_panel && engine != nullptr && owner_ != nullptr) {
    const std::int32_t word = patch;
    const std::uint32_t stamp = programStamp_;
    engine->SendToGui(owner_->handle, "pat2", &word, sizeof word, &stamp, sizeof stamp);
  }
}

void dsp_patch_manager::TakeProgram(int patch, std::uint32_t stamp) {
  if (!dsp_patch_manager_cpp::ValidPatch(patch)) return;
  if (stamp != 0) {
    if (!ProgramStampIsNewer(stamp, programStamp_)) return;
    programStamp_ = stamp;
  }
  SetPatch(patch, false);
}

void dsp_patch_manager::ApplyCurrentPatch(SampleTime time) {
  if (owner_ != nullptr) {
    if (auto* out = dynamic_cast<IAutomationMidiOutput*>(owner_->automatorOutput)) {
      out->SendProgramChange(time, currentPatch_);
    }
    owner_->SendProgramChange(owner_, currentPatch_, time);
  }
  for (const auto& p : parameters_) {
    if (!p->IsPolyphonic()) p->ResendValue(true, 0, time);
  }
}

// ---------------------------------------------------------------------------------------------
// Automation

void dsp_patch_manager::BindController(dsp_patch_parameter_base* parameter, int id) {
  if (parameter == nullptr) return;
  const auto held = std::find_if(controllers_.begin(), controllers_.end(),
                                 [parameter](const Entry& e) { return e.second == parameter; });
  if (held != controllers_.end()) controllers_.erase(held);
  if (learnTarget_ == parameter) learnTarget_ = nullptr;
  if (id >= 0) {
    const int key = parameter->IsPolyphonic() ? automation::KindBits(id) : id;
    // After the entries of equal key: they keep the order they were bound in.
    const auto at = std::upper_bound(controllers_.begin(), controllers_.end(), key,
                                     [](int k, const Entry& e) { return k < e.first; });
    controllers_.insert(at, Entry{key, parameter});
  } else if (id == automation::kLearn) {
    learnTarget_ = parameter;
  }
}

template <typename F>
void dsp_patch_manager::ForEachBoundTo(int key, F&& f) {
  auto it = std::lower_bound(controllers_.begin(), controllers_.end(), key,
                             [](const Entry& e, int k) { return e.first < k; });
  // By index: a handler could bind, and the entries would move.
  for (std::size_t i = static_cast<std::size_t>(it - controllers_.begin());
       i < controllers_.size() && controllers_[i].first == key; ++i) {
    f(controllers_[i].second);
  }
}

std::vector<dsp_patch_parameter_base*> dsp_patch_manager::BoundTo(int key) const {
  std::vector<dsp_patch_parameter_base*> found;
  for (const Entry& e : controllers_) {
    if (e.first == key) found.push_back(e.second);
  }
  return found;
}

void dsp_patch_manager::OnController(SampleTime time, int id, float value) {
  if (dsp_patch_parameter_base* target = learnTarget_) {
    // The parameter keeps the id it is now bound to.
    target->SetAutomationId(id);
    if (IWvAudioMaster* engine = Engine()) {
      const std::int32_t word = id;
      engine->SendToGui(target->handle, "lern", &word, sizeof word, nullptr, 0);
    }
  }
  if (automation::IsPerVoice(id)) {
    const int key = automation::KeyOf(id);
    ForEachBoundTo(automation::KindBits(id),
                   [&](dsp_patch_parameter_base* p) { p->SetFromAutomation(time, key, value); });
  }
  ForEachBoundTo(id, [&](dsp_patch_parameter_base* p) { p->SetFromAutomation(time, 0, value); });
}

void dsp_patch_manager::OnVoiceOff(SampleTime time, int key) {
  if (owner_ != nullptr) owner_->VoiceOff(time, key);
}

// The gates start notes in the voice list of each module they drive (SendThrough). A design has
// one such list as a rule: a list the previous plug led to is not silenced again.
void dsp_patch_manager::OnAllSoundOff(SampleTime time) {
  VoiceList* done = nullptr;
  for (const auto& p : parameters_) {
    if (!p->IsPolyphonicGate()) continue;
    for (UPlug* plug : p->GetDrivenPlugs()) {
      auto* voices = dynamic_cast<VoiceList*>(plug->owner->parent);
      if (voices == nullptr || voices == done) continue;
      voices->AllSoundOff(time);
      done = voices;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Voices

void dsp_patch_manager::SendInitialValues() {
  perVoice_.clear();
  perVoice_.reserve(parameters_.size());
  for (const auto& p : parameters_) {
    if (p->IsBoundToOutput()) continue;
    if (!p->IsPolyphonic()) {
      p->SendToPins(0, 0);
      continue;
    }
    UPlug* bound = p->GetBoundPlug();
    if (bound != nullptr && bound->IsConnected() && !p->IsVariableSize()) {
      const std::uint8_t zero[8] = {};
      UPlug* feeder = bound->connectors.front()->from;
      feeder->owner->SendPinData(0, feeder, p->GetFixedSize(), zero);
    }
    if (!p->IsPolyphonicGate()) perVoice_.push_back(p.get());
  }
}

void dsp_patch_manager::SendVoiceParameters(SampleTime time, int key, bool trigger) {
  for (dsp_patch_parameter_base* p : perVoice_) {
    if (p->GetAutomationId() == automation::kVoiceTrigger) {
      if (!trigger) continue;
      ++triggerCount_;
      const std::int32_t count = triggerCount_;
      p->StoreValue(&count, sizeof count, key);
    }
    p->SendToPins(time, key);
  }
}

dsp_patch_manager* FindDspPatchManager(const ug_base* module) {
  return module != nullptr ? dynamic_cast<dsp_patch_manager*>(module->GetPatchManager()) : nullptr;
}
