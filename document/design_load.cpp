#include "document/design_load.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "document/line.h"
#include "document/plug.h"
#include "document/plug_layers.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "values/null_values.h"

void LoadedLinkCheck::AddModule(CUG* module) {
  if (module != nullptr) modules_.push_back(module);
}

void LoadedLinkCheck::AddWire(CLine2* wire) {
  if (wire != nullptr) wires_.push_back(wire);
}

std::vector<std::unique_ptr<CLine2>> LoadedLinkCheck::Run(wv::Archive& archive) {
  std::unordered_set<IPlug*> plugs;
  std::vector<CPlugBase*> bases;
  for (CUG* module : modules_) {
    for (int i = 0; i < module->GetPlugCount(); ++i) {
      IPlug* plug = module->GetPlug(i);
      if (!plugs.insert(plug).second) continue;
      if (auto* base = dynamic_cast<CPlugBase*>(plug)) bases.push_back(base);
    }
  }

  // I/O partners: only mutual links between plugs of the design survive.
  std::vector<CPlugIO4*> broken;
  for (CPlugBase* base : bases) {
    auto* io = dynamic_cast<CPlugIO4*>(base);
    if (io == nullptr || io->GetIoPartner() == nullptr) continue;
    CPlugIO4* partner = io->GetIoPartner();
    const bool mutual = partner != io && plugs.count(partner) != 0 && partner->GetIoPartner() == io;
    if (!mutual) broken.push_back(io);
  }
  for (CPlugIO4* io : broken) io->SetIoPartner(nullptr);

  // Wires listed by plugs: those no container holds are adopted when the archive still owns
  // them; any other unknown wire is dropped from the list.
  std::unordered_set<CLine2*> wires(wires_.begin(), wires_.end());
  std::vector<std::unique_ptr<CLine2>> adopted;
  for (CPlugBase* base : bases) {
    for (CLine2* line : base->GetLines()) {
      if (line == nullptr || wires.count(line) != 0) continue;
      std::unique_ptr<wv::Serializable> owned = archive.TakeObject(line);
      if (owned == nullptr) continue;
      owned.release();
      adopted.emplace_back(line);
      wires.insert(line);
    }
  }

  // Wire ends: a plug of the design that lists the wire back; never the same plug twice. What
  // each plug lists is gathered once, so the check stays linear however many wires one plug has.
  struct PairHash {
    std::size_t operator()(const std::pair<IPlug*, CLine2*>& entry) const {
      return std::hash<IPlug*>()(entry.first) * 31u ^ std::hash<CLine2*>()(entry.second);
    }
  };
  std::unordered_set<std::pair<IPlug*, CLine2*>, PairHash> listed;
  for (IPlug* plug : plugs) {
    for (CLine2* line : plug->GetLines()) listed.insert({plug, line});
  }
  auto lists = [&listed](IPlug* plug, CLine2* line) { return listed.count({plug, line}) != 0; };
  for (CLine2* line : wires) {
    IPlug* from = line->GetFrom();
    IPlug* to = line->GetTo();
    if (from != nullptr && (plugs.count(from) == 0 || !lists(from, line))) from = nullptr;
    if (to != nullptr && (plugs.count(to) == 0 || !lists(to, line))) to = nullptr;
    if (from != nullptr && from == to) to = nullptr;
    line->SetCheckedEnds(from, to);
  }

  // Plug wire lists: known wires that name the plug as an end, each once.
  for (CPlugBase* base : bases) {
    base->KeepOnlyOwnLines();
    base->DropLinesOutside(wires);
  }
  for (CUG* module : modules_) module->SetLinksTrusted();
  return adopted;
}

void RegisterDocumentClasses(wv::ClassRegistry& classes) {
  RegisterEngineClasses(classes);
  BuildNullValues();
  SetDesignFactories(&CreatePlainDesignObject, &CreateGuiDesignObject);
  for (const wv::ClassRecord* record : {
           &CDocOb::RuntimeClass(),
           &CUG::RuntimeClass(),
           &CUG2::RuntimeClass(),
           &CLine2::RuntimeClass(),
           &CPlug2::RuntimeClass(),
           &CPlug4::RuntimeClass(),
           &CPlugIO4::RuntimeClass(),
           &CPlugSdk2Dynamic::RuntimeClass(),
           &PlugDescriptionDecorator::RuntimeClass(),
           &PlugDescriptionSelfContained::RuntimeClass(),
           &Plug_decorator_default::RuntimeClass(),
           &Plug_decorator_namable::RuntimeClass(),
           &Plug_decorator_autoduplicate::RuntimeClass(),
           &Plug_decorator_sdk2::RuntimeClass(),
       }) {
    classes.Register(*record);
  }
}
