// Module set-up, wiring and cloning: how a design becomes a runnable graph. These ug_base
// operations run while the engine is built (pins from the design or a registration record,
// wires with adders where several wires meet one input, polyphony passes, voice mutes, clones
// per voice), before any module is opened and never on the audio thread.
//
// Every walk over the graph uses an explicit work list: a design may hold chains of thousands of
// modules, and the host thread that builds the engine may have a small stack.
#include <algorithm>
#include <cstring>

#include "engine/audio_master_interface.h"
#include "engine/interface_object.h"
#include "engine/lookup_table.h"
#include "engine/midi_buffer.h"
#include "engine/module_registry.h"
#include "engine/module_setup.h"
#include "engine/shared_values.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

ug_base* IModuleContainer::CreateAdder(int datatype) {
  if (datatype == DT_AUDIO) return CreateModule(kFloatAdderName);
  if (datatype == DT_MIDI) return CreateModule(kMidiAdderName);
  return nullptr;  // no adder exists for values other than audio and MIDI
}

IModuleContainer* FindContainer(const ug_base* module) {
  return module != nullptr ? dynamic_cast<IModuleContainer*>(module->parent) : nullptr;
}

namespace ug_base_setup_cpp {
namespace {

// Follows a pin's redirects to their end. A redirect chain longer than any a graph can build
// (or a loop in a damaged one) ends the walk where it is.
UPlug* FollowRedirects(UPlug* plug) {
  for (int steps = 0; plug != nullptr && plug->redirect != nullptr && steps < 4096; ++steps) {
    plug = plug->redirect;
  }
  return plug;
}

// Copies an output's present value into a newly wired input of the same datatype.
void CopyValue(const UPlug* from, UPlug* to) {
  if (from->datatype != to->datatype || from->variable == nullptr || to->variable == nullptr)
    return;
  switch (from->datatype) {
    case DT_ENUM:
      *to->VariableAs<std::int16_t>() = *from->VariableAs<std::int16_t>();
      break;
    case DT_TEXT:
      *to->VariableAs<std::u16string>() = *from->VariableAs<std::u16string>();
      break;
    case DT_DOUBLE:
      *to->VariableAs<double>() = *from->VariableAs<double>();
      break;
    case DT_BOOL:
      *to->VariableAs<bool>() = *from->VariableAs<bool>();
      break;
    case DT_FLOAT:
      *to->VariableAs<float>() = *from->VariableAs<float>();
      break;
    case DT_INT:
      *to->VariableAs<std::int32_t>() = *from->VariableAs<std::int32_t>();
      break;
    default:
      break;  // audio is linked by UPlug::Connect; MIDI and blobs carry no value
  }
}

// A plain wire: linked, the MIDI output variable bound to its pin, the value copied.
connector* ConnectDirect(UPlug* from, UPlug* to) {
  connector* wire = UPlug::Connect(from, to);
  if (wire == nullptr) return nullptr;
  // A MIDI output whose module binds a midi_output member sends through the pin itself; a pin
  // with storage of its own holds only a placeholder.
  if (from->datatype == DT_MIDI && from->variable != nullptr &&
      (from->pinFlags & PF_OWNS_STORAGE) == 0) {
    static_cast<midi_output*>(from->variable)->SetPlug(from);
  }
  CopyValue(from, to);
  return wire;
}

// A design pin matches a declaration of the same datatype and direction; a parameter pin of the
// other side (0x8000) may be stored with either its declared or its run-time direction.
bool IsDeclaredMatch(const InterfaceObject* declared, int direction, int datatype) {
  if (declared == nullptr || declared->GetDatatype() != datatype) return false;
  if (declared->GetDirection() == direction) return true;
  return (declared->GetFlags() & IO_PARAMETER_SCREEN) != 0 &&
         (direction == DR_IN || direction == DR_OUT);
}

}  // namespace
}  // namespace ug_base_setup_cpp

// Wires an output to an input:
// 1. Both ends follow their redirects.
// 2. An input that already has a wire and is not MIDI (MIDI inputs take any number of wires):
//    - a multi-input (an adder's input) hands the new source to its module's AddSource;
//    - an audio input gets a "Float Adder2" from its container: the old wires are moved onto the
//      adder after the new one, the adder's output feeds the input, and the input is redirected
//      to the adder's multi-input so that later wires land on the adder. Without a container or
//      a registered adder the new wire is refused (null) and the old one stays.
//    - any other datatype takes a plain further wire: its values arrive as events and the newest
//      wins (no adder exists for them).
// 3. Otherwise a plain wire.
connector* ug_base::ConnectPlugs(UPlug* from, UPlug* to) {
  from = ug_base_setup_cpp::FollowRedirects(from);
  to = ug_base_setup_cpp::FollowRedirects(to);
  if (from == nullptr || to == nullptr || from->direction != DR_OUT || to->direction != DR_IN) {
    return nullptr;
  }
  if (to->IsConnected() && to->datatype != DT_MIDI) {
    if (to->pinFlags & PF_MULTI_INPUT) {
      if (auto* multi = dynamic_cast<IMultiInputModule*>(to->owner)) return multi->AddSource(from);
      return ug_base_setup_cpp::ConnectDirect(from, to);
    }
    if (to->datatype == DT_AUDIO) {
      IModuleContainer* container = FindContainer(to->owner);
      ug_base* adder = container != nullptr ? container->CreateAdder(DT_AUDIO) : nullptr;
      auto* multi = dynamic_cast<IMultiInputModule*>(adder);
      if (multi == nullptr || adder->GetPlugCount() < 2) return nullptr;
      std::vector<UPlug*> old_sources;
      for (connector* wire : to->connectors) old_sources.push_back(wire->from);
      to->DisconnectAll();
      connector* made = multi->AddSource(from);
      for (UPlug* old : old_sources) multi->AddSource(old);
      ug_base_setup_cpp::ConnectDirect(adder->GetPlug(0), to);
      to->redirect = adder->GetPlug(1);
      return made;
    }
  }
  return ug_base_setup_cpp::ConnectDirect(from, to);
}

// Built-in types take their declared pin of the design pin's id; external types the
// description their registration record stores for it. A design pin whose id is outside the
// declared list (or has no stored description, or disagrees with it on direction or datatype)
// becomes a plain pin of its own direction and datatype, so the indexes after it stay aligned
// with the design's pins.
void ug_base::SetupFromDesign(IDesignModuleSource* design) {
  if (design == nullptr) return;
  if (IWvAudioMaster* engine = design->GetAudioMaster()) master = engine;
  const Module_Info* info = design->GetModuleInfo();
  const bool built_in = info == nullptr || (info->GetFlags() & CF_BUILT_IN_PINS) != 0;
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  if (built_in) ListInterface(declared);

  for (const DesignPinInfo& pin : design->GetDesignPins()) {
    if (pin.gui_pin && !pin.gui_parameter_pin) continue;
    std::unique_ptr<UPlug> plug;
    bool bind = false;
    if (pin.auto_duplicate) {
      if (pin.spare) continue;
    } else if (built_in) {
      const InterfaceObject* d = (pin.id >= 0 && pin.id < static_cast<int>(declared.size()))
                                     ? declared[pin.id].get()
                                     : nullptr;
      if (ug_base_setup_cpp::IsDeclaredMatch(d, pin.direction, pin.datatype))
        plug = std::make_unique<UPlug>(this, *d);
    } else {
      const InterfaceObject* d = info->FindPin(pin.id);
      if (ug_base_setup_cpp::IsDeclaredMatch(d, pin.direction, pin.datatype)) {
        plug = std::make_unique<UPlug>(this, *d);
        bind = true;
      }
    }
    if (plug == nullptr) plug = std::make_unique<UPlug>(this, pin.direction, pin.datatype);
    plug->id = pin.id;
    UPlug* added = AddPlug(std::move(plug));
    if (bind) BindPlugVariable(pin.id, added);
  }
  designObject = design->GetDesignObject();
  if (master != nullptr)
    master->RegisterModule(this, designObject != nullptr ? designObject->GetHandle() : 0);
  if (design->GetAppliedSelection()) flags |= UGF_SELECTED;
  OnPlugsCreated();
}

namespace ug_base_setup_cpp {
namespace {

// A pin joined to a host control gets a parameter described on the spot: the voice's activity
// (float) for "Voice/Active", else the virtual voice id (int); both ignore program changes. A pin
// bound to a parameter of its module type gets that parameter (a negative id reads as 0).
void HandPinsToPatchManager(IContainerPatchManager& manager, const Module_Info* info,
                            const std::vector<std::pair<UPlug*, const InterfaceObject*>>& pins) {
  constexpr int kVoiceActive = 0x19000000;
  constexpr int kVirtualVoiceId = 0x1b000000;
  for (const auto& [plug, description] : pins) {
    const int f = description->GetFlags();
    if (f & IO_HOST_CONTROL) {
      const bool active = description->GetNameRef() == u"Voice/Active" ||
                          description->GetHostConnect() == u"Voice/Active";
      parameter_description host;
      host.flags = IO_IGNORE_PATCH_CHANGE;
      host.automation = active ? kVoiceActive : kVirtualVoiceId;
      host.datatype = active ? DT_FLOAT : DT_INT;
      manager.CreateParameter(host, *description, plug);
    } else if ((f & (IO_PATCH_STORE | IO_PARAMETER_SCREEN)) != 0 && info != nullptr) {
      const parameter_description* parameter =
          info->FindParameter(std::max(description->GetParameterId(), 0));
      if (parameter != nullptr) manager.CreateParameter(*parameter, *description, plug);
    }
  }
}

}  // namespace
}  // namespace ug_base_setup_cpp

// Pins from the record (the module's own declarations for a built-in type); pins joined to a
// host control or bound to a module parameter are handed to the DSP-side patch manager.
void ug_base::SetupFromModuleInfo(const Module_Info* info) {
  if (parent != nullptr) {
    if (master == nullptr) master = parent->master;
    if (patchContainer == nullptr) patchContainer = parent->patchContainer;
  }
  if (master != nullptr) master->RegisterModuleWithNewHandle(this);
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  std::vector<std::pair<UPlug*, const InterfaceObject*>> described;
  if (info == nullptr || (info->GetFlags() & CF_BUILT_IN_PINS) != 0) {
    ListInterface(declared);
    CreatePlugsFrom(declared);
    for (const auto& plug : plugs) {
      if (plug->id >= 0 && plug->id < static_cast<int>(declared.size())) {
        described.emplace_back(plug.get(), declared[plug->id].get());
      }
    }
  } else {
    for (const auto& [id, description] : info->dsp_pins()) {
      UPlug* plug = AddPlug(std::make_unique<UPlug>(this, *description));
      plug->id = id;
      BindPlugVariable(id, plug);
      described.emplace_back(plug, description.get());
    }
  }
  if (IContainerPatchManager* manager = GetPatchManager()) {
    ug_base_setup_cpp::HandPinsToPatchManager(*manager, info, described);
  }
  OnPlugsCreated();
}

void ug_base::CreatePlugsFromInterface() {
  std::vector<std::unique_ptr<InterfaceObject>> declared;
  ListInterface(declared);
  CreatePlugsFrom(declared);
}

void ug_base::CreatePlugsFrom(const std::vector<std::unique_ptr<InterfaceObject>>& declared) {
  for (std::size_t i = 0; i < declared.size(); ++i) {
    const InterfaceObject* d = declared[i].get();
    if (d == nullptr) continue;
    const int f = d->GetFlags();
    if (f & (IO_DYNAMIC | IO_AUTODUPLICATE)) continue;
    if ((f & IO_UI_COMMUNICATION) && (f & IO_PARAMETER_SCREEN) == 0) continue;
    UPlug* plug = AddPlug(std::make_unique<UPlug>(this, *d));
    plug->id = static_cast<int>(i);
  }
}

// Index for index: the clone first makes its declared pins (CreatePlugsFromInterface); a master
// pin that matches the declared pin at its index takes it (with the clone's own variables), and
// every other pin (one the master has beyond its declared ones, such as an adder's further
// inputs, or a plain pin) is a copy of the master's.
void ug_base::ClonePlugs(ug_base* master_module) {
  CreatePlugsFromInterface();
  std::vector<std::unique_ptr<UPlug>> declared;
  declared.swap(plugs);
  for (const auto& source : master_module->plugs) {
    const std::size_t i = plugs.size();
    std::unique_ptr<UPlug> plug;
    if (i < declared.size() && declared[i]->id == source->id &&
        declared[i]->direction == source->direction && declared[i]->datatype == source->datatype) {
      plug = std::move(declared[i]);
    } else {
      plug = std::make_unique<UPlug>(this, *source);
    }
    plug->index = -1;
    AddPlug(std::move(plug));
  }
  OnPlugsCreated();
  // Pins without a bound member get storage of their own, as the master's have.
  for (auto& plug : plugs) {
    if (plug->variable == nullptr) plug->CreateValueStorage(BlockSize());
  }
}

void ug_base::InitPlugsFromDesign(IDesignModuleSource* design) {
  if (design == nullptr) return;
  int index = 0;
  for (const DesignPinInfo& pin : design->GetDesignPins()) {
    if (pin.gui_pin && !pin.gui_parameter_pin) continue;
    if (pin.auto_duplicate && pin.spare) continue;
    UPlug* plug = index < GetPlugCount() ? plugs[index].get() : nullptr;
    ++index;
    if (plug == nullptr || !pin.uses_own_value) continue;
    // Host-connected pins are joined to their host control by the patch layer.
    if (pin.host_connected) continue;
    plug->SetDefault(pin.default_text);
  }
}

std::unique_ptr<ug_base> ug_base::Clone() {
  std::unique_ptr<ug_base> clone = Create();
  if (clone != nullptr) AddClone(clone.get());
  return clone;
}

void ug_base::AddClone(ug_base* clone) {
  if (clone == nullptr || clone == this) return;
  ug_base* last = cloneMaster;
  while (last->nextClone != nullptr) last = last->nextClone;
  last->nextClone = clone;
  clone->nextClone = nullptr;
  clone->cloneMaster = cloneMaster;
  if (cloneMaster->chain_.empty()) cloneMaster->chain_.push_back(cloneMaster);
  cloneMaster->chain_.push_back(clone);
  if (cloneMaster->kept_ == nullptr) cloneMaster->kept_ = std::make_unique<KeptGroups>();
  // The kept groups never grow on the audio thread.
  cloneMaster->kept_->members.reserve(cloneMaster->chain_.size());
  cloneMaster->kept_->valid = false;
  clone->groupChanges = cloneMaster->groupChanges;
  clone->designObject = designObject;
  clone->handle = handle;
  clone->sortorder = sortorder;
  clone->parent = parent;
  clone->patchContainer = patchContainer;
  clone->master = master;
  clone->ClonePlugs(this);
  clone->flags = flags & ~(UGF_ASLEEP | UGF_OPEN);
}

void ug_base::UnlinkFromCloneChain() noexcept {
  if (cloneMaster == this) {
    // The master goes first: each clone becomes a master of its own.
    for (ug_base* c = nextClone; c != nullptr;) {
      ug_base* next = c->nextClone;
      c->cloneMaster = c;
      c->nextClone = nullptr;
      c->groupChanges = c->OwnGroupChanges();
      c = next;
    }
    nextClone = nullptr;
    chain_.clear();
    kept_.reset();
    return;
  }
  std::erase(cloneMaster->chain_, this);
  if (cloneMaster->chain_.size() == 1) cloneMaster->chain_.clear();
  if (cloneMaster->kept_ != nullptr) cloneMaster->kept_->valid = false;
  cloneMaster->NoteGroupChange();
  groupChanges = OwnGroupChanges();
  for (ug_base* c = cloneMaster; c != nullptr; c = c->nextClone) {
    if (c->nextClone == this) {
      c->nextClone = nextClone;
      break;
    }
  }
  cloneMaster = this;
  nextClone = nullptr;
}

// A wire arriving from a module that is not polyphonic is copied onto this clone's pin of the
// same index (a polyphonic source makes the wire itself when it is cloned). A wire leaving the
// master goes from this clone's pin to the same input index of the destination's counterpart in
// this voice (through ConnectPlugs, so that an adder shared by the voices gets an input of its
// own for every voice).
void ug_base::CloneConnections(ug_base* master_module, const CloneLookup& lookup) {
  const int count = std::min(GetPlugCount(), master_module->GetPlugCount());
  for (int i = 0; i < count; ++i) {
    UPlug* source_pin = master_module->plugs[i].get();
    UPlug* own = plugs[i].get();
    const std::vector<connector*> wires = source_pin->connectors;
    for (connector* wire : wires) {
      if (source_pin->direction == DR_IN) {
        if ((wire->from->owner->flags & UGF_POLYPHONIC) == 0)
          ug_base_setup_cpp::ConnectDirect(wire->from, own);
        continue;
      }
      ug_base* destination = wire->to->owner;
      auto it = lookup.find(destination);
      ug_base* counterpart = it != lookup.end() ? it->second : destination;
      const int index = wire->to->index;
      if (counterpart == nullptr || index < 0 || index >= counterpart->GetPlugCount()) continue;
      UPlug* input = counterpart->plugs[index].get();
      if (counterpart == destination) {
        ConnectPlugs(own, input);
      } else {
        ug_base_setup_cpp::ConnectDirect(own, input);
      }
    }
  }
}

// For a polyphonic module that is not itself a voice mute, every audio wire to a module that is
// not polyphonic is re-made through a voice mute (unless the destination ignores voice
// monitoring) and an adder that sums the voices. MIDI wires stay. Wires of other datatypes keep
// their direct wire: no adder exists for them. When no "WV Voice Mute" is registered (only
// external module libraries provide one), the voice's output goes straight into the adder.
void ug_base::InsertVoiceMutes() {
  if ((flags & UGF_POLYPHONIC) == 0 || (flags & UGF_VOICE_MUTE) != 0) return;
  IModuleContainer* container = FindContainer(this);
  struct Job {
    UPlug* output;
    UPlug* input;
  };
  std::vector<Job> jobs;
  for (auto& plug : plugs) {
    if (plug->direction != DR_OUT || plug->datatype != DT_AUDIO) continue;
    for (connector* wire : plug->connectors) {
      if (wire->to->owner->flags & UGF_POLYPHONIC) continue;
      jobs.push_back({plug.get(), wire->to});
    }
  }
  for (const Job& job : jobs) {
    ug_base* destination = job.input->owner;
    auto& wires = job.output->connectors;
    auto found =
        std::find_if(wires.begin(), wires.end(), [&](connector* c) { return c->to == job.input; });
    if (found == wires.end()) continue;
    UPlug::DeleteConnector(*found);

    UPlug* source = job.output;
    if ((destination->flags & UGF_VOICE_MONITOR_IGNORE) == 0 && container != nullptr) {
      ug_base* mute = container->CreateModule(kVoiceMuteName);
      if (mute != nullptr && mute->GetPlugCount() >= 3) {
        mute->flags |= UGF_POLYPHONIC | UGF_VOICE_MUTE;
        ug_base* receiver = container->GetFirstNoteReceiver();
        if (receiver != nullptr && (receiver->flags & UGF_VOICE_MUTE_NEEDED) &&
            mute->GetPlugCount() >= 4) {
          mute->GetPlug(3)->SetDefault(u"1");
        }
        ug_base_setup_cpp::ConnectDirect(job.output, mute->GetPlug(0));
        source = mute->GetPlug(2);
      }
    }

    if (job.input->pinFlags & PF_MULTI_INPUT) {
      ConnectPlugs(source, job.input);
      destination->flags |= UGF_POLY_AGGREGATOR;
      continue;
    }
    ug_base* adder = container != nullptr ? container->CreateAdder(DT_AUDIO) : nullptr;
    auto* multi = dynamic_cast<IMultiInputModule*>(adder);
    if (multi == nullptr || adder->GetPlugCount() < 2) {
      ug_base_setup_cpp::ConnectDirect(source, job.input);  // no adder: the wire stays direct
      continue;
    }
    multi->AddSource(source);
    ug_base_setup_cpp::ConnectDirect(adder->GetPlug(0), job.input);
    job.input->redirect = adder->GetPlug(1);
    adder->flags |= UGF_POLY_AGGREGATOR | (destination->flags & UGF_VOICE_MONITOR_IGNORE);
  }
}

namespace ug_base_setup_cpp {
namespace {

// Runs one pass: every module taken from the work list does its own step, which appends the
// modules the pass goes on to.
template <typename Step>
void RunPass(ug_base* start, Step step) {
  ug_base::WorkList work{start};
  while (!work.empty()) {
    ug_base* m = work.back();
    work.pop_back();
    step(m, work);
  }
}

// One module's update of the voice passes; false when the walk stops there.
bool TakeVoice(ug_base* m, int voice) {
  if (m->voiceNumber == 0 || m->voiceNumber == voice || (m->flags & UGF_POLY_AGGREGATOR)) {
    return false;
  }
  m->voiceNumber = m->voiceNumber < 0 ? voice : 0;
  return true;
}

}  // namespace
}  // namespace ug_base_setup_cpp

void ug_base::PropagatePolyDownstream(WorkList& next) {
  if (flags & (UGF_POLY_FED | UGF_POLY_AGGREGATOR)) return;
  flags |= UGF_POLY_FED;
  for (auto& plug : plugs) {
    if (plug->direction != DR_OUT || plug->datatype == DT_MIDI) continue;
    for (connector* wire : plug->connectors) {
      wire->to->pinFlags |= PF_POLY_FED;
      next.push_back(wire->to->owner);
    }
  }
}

void ug_base::PropagatePolyUpstream(WorkList& next) {
  if ((flags & UGF_POLY_FED) == 0 || (flags & UGF_POLY_NEEDED) != 0) return;
  flags |= UGF_POLY_NEEDED;
  for (auto& plug : plugs) {
    if (plug->direction != DR_IN) continue;
    for (connector* wire : plug->connectors) next.push_back(wire->from->owner);
  }
}

void ug_base::ResolvePolyphony() {
  if ((flags & UGF_POLY_FED) && (flags & UGF_POLY_NEEDED)) flags |= UGF_POLYPHONIC;
}

void ug_base::PropagateVoiceDownstream(int voice, WorkList& next) {
  if (!ug_base_setup_cpp::TakeVoice(this, voice)) return;
  for (auto& plug : plugs) {
    if (plug->direction != DR_OUT) continue;
    for (connector* wire : plug->connectors) {
      if (wire->to->owner->parent == parent) next.push_back(wire->to->owner);
    }
  }
}

void ug_base::PropagateVoiceUpstream(int voice, WorkList& next) {
  if (!ug_base_setup_cpp::TakeVoice(this, voice)) return;
  for (auto& plug : plugs) {
    if (plug->direction != DR_IN || plug->datatype == DT_MIDI) continue;
    for (connector* wire : plug->connectors) next.push_back(wire->from->owner);
  }
}

void ug_base::StartPolyDownstream() {
  ug_base_setup_cpp::RunPass(this,
                             [](ug_base* m, WorkList& next) { m->PropagatePolyDownstream(next); });
}

void ug_base::StartPolyUpstream() {
  ug_base_setup_cpp::RunPass(this,
                             [](ug_base* m, WorkList& next) { m->PropagatePolyUpstream(next); });
}

void ug_base::StartVoiceDownstream(int voice) {
  ug_base_setup_cpp::RunPass(
      this, [voice](ug_base* m, WorkList& next) { m->PropagateVoiceDownstream(voice, next); });
}

void ug_base::StartVoiceUpstream(int voice) {
  ug_base_setup_cpp::RunPass(
      this, [voice](ug_base* m, WorkList& next) { m->PropagateVoiceUpstream(voice, next); });
}

ULookup* ug_base::GetSharedLookup(std::u16string_view name, int key) {
  LookupTableRegistry* tables = master != nullptr ? master->GetLookupTables() : nullptr;
  return tables != nullptr ? tables->GetSharedLookup(name, key) : nullptr;
}

ULookup_Integer* ug_base::GetSharedLookupInteger(std::u16string_view name, int key) {
  LookupTableRegistry* tables = master != nullptr ? master->GetLookupTables() : nullptr;
  return tables != nullptr ? tables->GetSharedLookupInteger(name, key) : nullptr;
}
