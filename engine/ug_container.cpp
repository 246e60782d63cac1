#include "engine/ug_container.h"

#include <algorithm>

#include "engine/audio_master_interface.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/sort_order.h"
#include "platform/system/gui_lock.h"

namespace ug_container_cpp {
namespace {

constexpr char16_t kSeveralSourcesMessage[] =
    u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. Put "
    u"each in it's own container.";

// Every container of the tree, parents before their children. Designs nest containers to any
// depth, so the walk keeps its own stack.
std::vector<ug_container*> ContainersOf(ug_container* root) {
  std::vector<ug_container*> order;
  std::vector<ug_container*> stack{root};
  while (!stack.empty()) {
    ug_container* c = stack.back();
    stack.pop_back();
    order.push_back(c);
    for (const auto& v : c->voices) {
      for (const auto& m : v->Modules()) {
        if (auto* sub = dynamic_cast<ug_container*>(m.get())) stack.push_back(sub);
      }
    }
  }
  return order;
}

std::vector<ug_base*> Snapshot(const Voice& voice) {
  std::vector<ug_base*> list;
  for (const auto& m : voice.Modules()) list.push_back(m.get());
  return list;
}

}  // namespace
}  // namespace ug_container_cpp

void BypassLink(UPlug* pin) {
  UPlug* partner = pin != nullptr ? pin->partner : nullptr;
  if (partner == nullptr) return;
  std::vector<UPlug*> destinations;
  for (connector* wire : pin->connectors) destinations.push_back(wire->to);
  std::vector<UPlug*> sources;
  for (connector* wire : partner->connectors) sources.push_back(wire->from);
  pin->DisconnectAll();
  partner->DisconnectAll();
  // Wired after the old wires are gone, so that several sources meeting one input get their
  // adder as any other wiring does.
  for (UPlug* destination : destinations) {
    for (UPlug* source : sources) ug_base::ConnectPlugs(source, destination);
  }
}

ug_container::ug_container(ModuleDatabase* registry) : registry_(registry) {
  SetProcess(&ug_base::SleepProcess);
}

ug_container::~ug_container() {
  // Modules of one voice are wired to modules of others: every wire goes before any module.
  for (const auto& v : voices) {
    for (const auto& m : v->Modules()) m->DeletePlugs();
  }
}

ModuleDatabase& ug_container::Registry() const {
  return registry_ != nullptr ? *registry_ : GetModuleDatabase();
}

ug_base* ug_container::AddModule(std::unique_ptr<ug_base> module) {
  return AddModuleToVoice(voices.back().get(), std::move(module));
}

ug_base* ug_container::AddModuleToVoice(Voice* voice, std::unique_ptr<ug_base> module) {
  if (voice == nullptr || module == nullptr) return nullptr;
  ug_base* raw = module.get();
  raw->parent = this;
  if (raw->master == nullptr) raw->master = master;
  if (!voice->AddModule(std::move(module))) ReportSeveralSources(raw);
  return raw;
}

void ug_container::ReportSeveralSources(ug_base* module) {
  if (module->master == nullptr) module->master = master;
  module->ShowMessage(ug_container_cpp::kSeveralSourcesMessage);
  if (module->master != nullptr) module->master->RequestStop();
}

ug_base* ug_container::CreateModule(std::u16string_view type_id) {
  Module_Info* info = Registry().FindModule(type_id);
  if (info == nullptr) return nullptr;
  std::unique_ptr<ug_base> module(info->CreateDspObject());
  if (module == nullptr) return nullptr;
  ug_base* raw = AddModule(std::move(module));
  raw->SetupFromModuleInfo(info);
  return raw;
}

ug_base* ug_container::GetIoModule() {
  if (ug_base* io = voices[0]->FindIoModule()) return io;
  if (wv::IsAudioThread()) return nullptr;  // modules are made only while the graph is built
  return CreateModule(kIoModName);
}

ug_base* ug_container::GetPatchParameterSetter() {
  if (parameterSetter == nullptr && !wv::IsAudioThread()) {
    parameterSetter = CreateModule(kParameterSetterName);
  }
  return parameterSetter;
}

ug_base* ug_container::GetPatchParameterWatcher() {
  for (const auto& m : voices[0]->Modules()) {
    if (m->flags & UGF_PARAM_WATCHER) return m.get();
  }
  if (wv::IsAudioThread()) return nullptr;
  return CreateModule(kParameterWatcherName);
}

ug_base* ug_container::ProvideDriverModule(bool parameter_pin) {
  return parameter_pin ? GetPatchParameterSetter() : GetIoModule();
}

std::vector<ug_base*> ug_container::ListModules() const {
  std::vector<ug_base*> out;
  struct Frame {
    const ug_container* container;
    std::size_t voice;
    std::size_t module;
  };
  std::vector<Frame> stack{{this, 0, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.voice >= f.container->voices.size()) {
      auto* done = const_cast<ug_container*>(f.container);
      stack.pop_back();
      if (!stack.empty()) out.push_back(done);  // a sub-container after its own modules
      continue;
    }
    const auto& modules = f.container->voices[f.voice]->Modules();
    if (f.module >= modules.size()) {
      ++f.voice;
      f.module = 0;
      continue;
    }
    ug_base* m = modules[f.module++].get();
    if (auto* sub = dynamic_cast<const ug_container*>(m)) {
      stack.push_back({sub, 0, 0});
    } else {
      out.push_back(m);
    }
  }
  return out;
}

void ug_container::SpliceIoPlugs() {
  std::vector<ug_container*> containers = ug_container_cpp::ContainersOf(this);
  // Children first: a container's voice pass sees its sub-containers already spliced.
  for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
    ug_container* c = *it;
    c->DistributeVoices();
    for (const auto& plug : c->plugs) {
      UPlug* partner = plug->partner;
      if (partner == nullptr || !partner->IsConnected()) continue;
      BypassLink(plug->direction == DR_OUT ? plug.get() : partner);
    }
  }
}

void ug_container::DistributeVoices() {
  Voice* voice0 = voices[0].get();
  ug_base* receiver = voice0->noteReceiver;
  if (receiver != nullptr) receiver->StartPolyDownstream();
  if (receiver != nullptr && dynamic_cast<IDrumVoiceSource*>(receiver) != nullptr) {
    DistributeDrumVoices(receiver);
    return;
  }
  const std::vector<ug_base*> modules = ug_container_cpp::Snapshot(*voice0);
  for (ug_base* m : modules) {
    if (m->NeedsPolyphony()) m->StartPolyUpstream();
  }
  for (ug_base* m : modules) m->ResolvePolyphony();
  if (receiver != nullptr && (receiver->flags & UGF_CLONED)) {
    for (ug_base* m : modules) m->InsertVoiceMutes();
  }
  InsertVoiceMonitor(voice0);
}

void ug_container::DistributeDrumVoices(ug_base* receiver) {
  Voice* voice0 = voices[0].get();
  receiver->voiceNumber = 0;
  dynamic_cast<IDrumVoiceSource*>(receiver)->AssignOutputVoices();
  std::vector<ug_base*> modules = ug_container_cpp::Snapshot(*voice0);
  for (ug_base* m : modules) {
    if (m == receiver || m->voiceNumber <= 0) continue;
    const int number = m->voiceNumber;
    m->voiceNumber = -1;  // so that the walk starts at the module itself
    m->StartVoiceUpstream(number);
  }
  int highest = 0;
  for (ug_base* m : modules) {
    if (m == receiver || m->voiceNumber <= 0) continue;
    m->SetPolyphonic(true);
    highest = std::max(highest, m->voiceNumber);
  }
  while (GetVoiceCount() <= highest) {
    Voice* added = AddVoice();
    if (added == nullptr) break;  // per-voice storage is full
    added->noteReceiver = receiver;
  }
  for (ug_base* m : modules) {
    if (m == receiver || m->voiceNumber <= 0 || m->voiceNumber >= GetVoiceCount()) continue;
    std::unique_ptr<ug_base> owned = voice0->RemoveModule(m);
    if (owned != nullptr) AddModuleToVoice(voices[m->voiceNumber].get(), std::move(owned));
  }
  for (int i = 1; i < GetVoiceCount(); ++i) InsertVoiceMonitor(voices[i].get());
}

// Every audio output of a polyphonic module whose wire leaves the voice (to a module that is
// neither polyphonic nor ignored by voice monitoring) also feeds the voice's monitor.
void ug_container::InsertVoiceMonitor(Voice* voice) {
  ug_base* monitor = nullptr;
  for (ug_base* m : ug_container_cpp::Snapshot(*voice)) {
    if ((m->flags & UGF_POLYPHONIC) == 0 || dynamic_cast<IVoiceWatcher*>(m) != nullptr) continue;
    for (int i = 0; i < m->GetPlugCount(); ++i) {
      UPlug* out = m->plugs[i].get();
      if (out->direction != DR_OUT || out->datatype != DT_AUDIO) continue;
      const std::vector<connector*> wires = out->connectors;
      for (connector* wire : wires) {
        const ug_base* to = wire->to->owner;
        if (to->flags & (UGF_POLYPHONIC | UGF_VOICE_MONITOR_IGNORE)) continue;
        if (monitor == nullptr) {
          Module_Info* info = Registry().FindModule(kVoiceMonitorName);
          std::unique_ptr<ug_base> made(info != nullptr ? info->CreateDspObject() : nullptr);
          auto* watcher = dynamic_cast<IVoiceWatcher*>(made.get());
          if (watcher == nullptr) return;  // no voice monitor type registered
          monitor = AddModuleToVoice(voice, std::move(made));
          monitor->SetupFromModuleInfo(info);
          watcher->SetWatchedVoice(voice);
          monitor->SetPolyphonic(true);
          if (monitor->GetPlugCount() < 2) return;
        }
        ug_base::ConnectPlugs(out, monitor->GetPlug(1));
      }
    }
  }
}

void ug_container::SortModules() { ::SortModules(ListModules()); }

void ug_container::BuildVoices() {
  std::vector<ug_container*> containers = ug_container_cpp::ContainersOf(this);
  // Children first: a polyphonic sub-container is complete before its parent clones it.
  for (auto it = containers.rbegin(); it != containers.rend(); ++it) {
    ug_container* c = *it;
    for (const auto& v : c->voices) v->SortModules();
    ug_base* receiver = c->voices[0]->noteReceiver;
    if (receiver == nullptr || (receiver->flags & UGF_CLONED) == 0) continue;
    const int count = c->GetClonedVoiceCount();
    while (c->GetVoiceCount() < count) {
      Voice* added = c->AddVoice();
      if (added == nullptr) break;
      c->CloneVoice(*c->voices[0], added);
    }
  }
}

namespace ug_container_cpp {
namespace {

// Puts a clone into `target` of `owner`: polyphonic, not open.
ug_base* AdoptClone(ug_container* owner, Voice* target, std::unique_ptr<ug_base> clone) {
  clone->flags &= ~UGF_OPEN;
  clone->SetPolyphonic(true);
  return owner->AddModuleToVoice(target, std::move(clone));
}

// Clones every polyphonic module of `source` into `target` of `owner`. A polyphonic
// sub-container is cloned together with its voice 0, which goes into its clone's voice 0 in the
// same pass: nested containers to any depth, on an explicit stack. Every (module, clone) pair
// is appended to `pairs`.
void CloneModules(const Voice& source, ug_container* owner, Voice* target, ClonePairs& pairs) {
  struct Job {
    const Voice* from;
    ug_container* owner;
    Voice* to;
  };
  std::vector<Job> jobs{{&source, owner, target}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    for (ug_base* m : Snapshot(*job.from)) {
      if ((m->flags & UGF_POLYPHONIC) == 0) continue;
      auto* sub_master = dynamic_cast<ug_container*>(m);
      // This walk clones a sub-container's voice 0 itself, so the sub-container's own Clone
      // (which would recurse) is not called.
      std::unique_ptr<ug_base> clone =
          sub_master != nullptr ? sub_master->ug_base::Clone() : m->Clone();
      if (clone == nullptr) continue;  // a type that cannot be cloned stays shared
      ug_base* raw = AdoptClone(job.owner, job.to, std::move(clone));
      pairs.emplace_back(m, raw);
      auto* sub_clone = dynamic_cast<ug_container*>(raw);
      if (sub_master != nullptr && sub_clone != nullptr) {
        jobs.push_back({sub_master->voices[0].get(), sub_clone, sub_clone->voices[0].get()});
      }
    }
  }
}

// Every clone copies its master's wires. The pairs hold the modules of nested containers too,
// so a container clone among them copies only its own wires.
void WireClones(const ClonePairs& pairs, const CloneLookup& lookup) {
  for (const auto& [master_module, clone] : pairs) {
    if (auto* container = dynamic_cast<ug_container*>(clone)) {
      container->ug_base::CloneConnections(master_module, lookup);
    } else {
      clone->CloneConnections(master_module, lookup);
    }
  }
}

}  // namespace
}  // namespace ug_container_cpp

// First every polyphonic module of the source voice is cloned into the target voice (a
// polyphonic sub-container with its voice 0), so that the lookup knows every pair, those inside
// sub-containers included; then every clone copies its master's wires.
void ug_container::CloneVoice(const Voice& source, Voice* target) {
  ClonePairs pairs;
  for (ug_base* m : ug_container_cpp::Snapshot(source)) {
    if ((m->flags & UGF_POLYPHONIC) == 0) continue;
    std::unique_ptr<ug_base> clone = m->Clone();
    if (clone == nullptr) continue;  // a type that cannot be cloned stays shared
    pairs.emplace_back(m, ug_container_cpp::AdoptClone(this, target, std::move(clone)));
  }
  CloneLookup lookup;
  for (const auto& [master_module, clone] : pairs) {
    lookup[master_module] = clone;
    if (auto* container = dynamic_cast<ug_container*>(clone)) {
      for (const auto& [inner, inner_clone] : container->clonedModules_) {
        lookup[inner] = inner_clone;
      }
    }
  }
  for (const auto& [master_module, clone] : pairs) clone->CloneConnections(master_module, lookup);
}

std::unique_ptr<ug_base> ug_container::Clone() {
  std::unique_ptr<ug_base> clone = ug_base::Clone();
  auto* copy = dynamic_cast<ug_container*>(clone.get());
  if (copy != nullptr) {
    ug_container_cpp::CloneModules(*voices[0], copy, copy->voices[0].get(), copy->clonedModules_);
  }
  return clone;
}

void ug_container::CloneConnections(ug_base* master_module, const CloneLookup& lookup) {
  ug_base::CloneConnections(master_module, lookup);
  if (clonedModules_.empty()) return;
  const ClonePairs pairs = std::move(clonedModules_);
  clonedModules_.clear();
  CloneLookup full = lookup;
  for (const auto& [inner, inner_clone] : pairs) full.emplace(inner, inner_clone);
  ug_container_cpp::WireClones(pairs, full);
}

std::unique_ptr<ug_base> ug_container::Create() const {
  auto clone = std::make_unique<ug_container>(registry_);
  clone->SetPolyphony(polyphony);
  clone->SetPolyphonyReserve(reserve);
  return clone;
}

IContainerPatchManager* ug_container::GetPatchManager() const {
  // The containers above are walked here rather than asked in turn: designs nest containers to
  // any depth.
  for (const ug_base* c = this; c != nullptr; c = c->parent) {
    const auto* container = dynamic_cast<const ug_container*>(c);
    if (container != nullptr && container->patchManager != nullptr) {
      return container->patchManager.get();
    }
  }
  return nullptr;
}

namespace ug_container_cpp {
namespace {

// The patch manager a module uses: that of its patch container, else of its own container.
IContainerPatchManager* PatchManagerOf(const ug_base* module) {
  const ug_base* owner =
      module->patchContainer != nullptr ? module->patchContainer : module->parent;
  const auto* container = dynamic_cast<const ug_container*>(owner);
  return container != nullptr ? container->GetPatchManager() : nullptr;
}

}  // namespace
}  // namespace ug_container_cpp

int ug_container::Open() {
  ug_base::Open();  // joins the run list; SleepProcess takes it off again
  if (patchAutomator != nullptr) {
    const auto* owner = dynamic_cast<const ug_container*>(
        patchContainer != nullptr ? patchContainer : static_cast<const ug_base*>(this));
    if (IContainerPatchManager* manager = owner != nullptr ? owner->GetPatchManager() : nullptr) {
      const int channel = manager->GetMidiChannel();
      for (ug_base* m : {patchAutomator, automatorOutput}) {
        if (auto* user = dynamic_cast<IMidiChannelUser*>(m)) user->SetMidiChannel(channel);
      }
    }
  }
  for (const auto& v : voices) {
    v->Open(master);
    ug_base* receiver = v->noteReceiver;
    if (receiver != nullptr && (receiver->flags & UGF_AUTOMATOR) == 0) {
      if (IContainerPatchManager* manager = ug_container_cpp::PatchManagerOf(receiver))
        patchManagerLink = manager;
    }
  }
  if (patchManager != nullptr) patchManager->SendInitialValues();
  return 0;
}

int ug_container::Close() {
  for (const auto& v : voices) v->Close();
  return ug_base::Close();
}

void ug_container::HandleEvent(WavoricEvent* event) {
  if (event->eventType == UET_PROG_CHANGE) {
    SendProgramChange(this, event->parm1);
    return;
  }
  ug_base::HandleEvent(event);
}

void ug_container::OnUiMessage(int id, my_input_stream& payload) {
  if (id == MessageId("setp") || id == MessageId("mono")) {
    if (patchManager != nullptr) patchManager->OnUiMessage(id, payload);
    return;
  }
  if (id == MessageId("setc")) {
    std::int32_t channel = 0;
    payload >> channel;
    if (payload.Failed()) return;
    for (ug_base* m : {patchAutomator, automatorOutput}) {
      if (auto* user = dynamic_cast<IMidiChannelUser*>(m)) user->SetMidiChannel(channel);
    }
    return;
  }
  ug_base::OnUiMessage(id, payload);
}

void ug_container::SetVoiceParameter(SampleTime time, int voice_index, VoiceParameter which,
                                     float value) {
  if (auto* setter = dynamic_cast<IVoiceParameterSetter*>(parameterSetter)) {
    setter->SetVoiceParameter(time, voice_index, which, value);
  }
}

namespace ug_container_cpp {
// Registration of "Container": a static record whose pins are those of the design's container.
// The container lives in the engine, below the module-authoring kit, so it keeps the registry's
// static record form; its flags are the named ones.
namespace {
ug_base* CreateUgContainer() { return new ug_container(); }

constexpr int kSparePinFlags = IO_IO_PIN | IO_DYNAMIC | IO_AUTODUPLICATE | IO_RENAME;
constexpr int kSettingPinFlags = IO_MINIMISED | IO_PRIVATE;

const PinDescriptionEntry kContainerPins[] = {
    {u"Spare", DR_IN, DT_AUDIO, u"0", u"", kSparePinFlags, u"Connection to a module inside"},
    {u"Polyphony", DR_IN, DT_ENUM, u"6", u"range 1,128", kSettingPinFlags, u""},
    {u"MIDI Automation", DR_IN, DT_BOOL, u"", u"", kSettingPinFlags, u""},
    {u"Show Controls", DR_IN, DT_ENUM, u"0", u"Off,On Panel,On Module", kSettingPinFlags, u""},
};
}  // namespace
}  // namespace ug_container_cpp

void RegisterContainerModule(ModuleDatabase& registry, DesignFactory design_factory) {
  const StaticModuleInfo record{
      .reserved = 0,
      .id = "Container",
      .name_string_id = 403,
      .group_string_id = 0,
      .design_factory = design_factory,
      .dsp_factory = &ug_container_cpp::CreateUgContainer,
      .flags = CF_CONTAINER | CF_CONTAINER_OR_IO | CF_STRUCTURE_VIEW,
      .pins = ug_container_cpp::kContainerPins,
      .pin_count = static_cast<int>(std::size(ug_container_cpp::kContainerPins)),
  };
  registry.RegisterStaticModule(record);
}
