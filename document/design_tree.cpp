#include "document/design_tree.h"

#include "document/control.h"
#include "document/design_load.h"
#include "document/gui_module_types.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/sequencer.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "platform/system/message_box.h"

namespace design_tree_cpp {
namespace {

// The host controls the module's host-connected plugs name (a plug's own name when it names
// none), made in the patch manager the module stores its parameters in.
void MakeHostControls(CUG& module) {
  CPatchManager* manager = module.GetPatchManager();
  if (manager == nullptr) return;
  for (int i = 0; i < module.GetPlugCount(); ++i) {
    IPlug* plug = module.GetPlug(i);
    if (plug == nullptr || !plug->IsHostConnected()) continue;
    std::u16string name = plug->GetHostConnectName();
    if (name.empty()) name = plug->GetName();
    manager->GetHostControlParameter(name, true);
  }
}

void CollectTree(CContainer* root, LoadedLinkCheck& check, std::vector<CUG*>& modules,
                 std::vector<CContainer*>& containers) {
  check.AddModule(root);
  modules.push_back(root);
  containers.push_back(root);
  it_doc_ob_recursive walk(root);
  for (walk.First(); !walk.IsDone(); walk.Next()) {
    CDocOb* object = walk.CurrentItem();
    if (auto* module = dynamic_cast<CUG*>(object)) {
      check.AddModule(module);
      modules.push_back(module);
      if (auto* container = dynamic_cast<CContainer*>(module)) containers.push_back(container);
    } else if (auto* line = dynamic_cast<CLine2*>(object)) {
      check.AddWire(line);
    }
  }
}

// The instrument's own pins (the audio and MIDI boundary pins of the containers the top container
// holds, as the design stored them) are held: a module inside that loses plugs while the tree is
// initialised (a hosted plug-in reporting fewer channels) takes its wires with it, but never a
// pin of the instrument, so the host's channels and their order stay the design's.
void HoldInstrumentPins(CContainer& top) {
  for (CDocOb* child : top.GetChildList()) {
    auto* container = dynamic_cast<CContainer*>(child);
    if (container == nullptr) continue;
    for (int i = 0; i < container->GetPlugCount(); ++i) {
      auto* pin = dynamic_cast<CPlugIO4*>(container->GetPlug(i));
      if (pin == nullptr || pin->IsSpare()) continue;
      if (pin->GetDatatype() == DT_AUDIO || pin->GetDatatype() == DT_MIDI) pin->Hold();
    }
  }
}

// Takes the stored records of unknown module types from the archive for the tree.
void KeepUnknownTypes(CContainer* root, wv::Archive& archive, DesignTree& tree) {
  auto keep = [&](CDocOb* object) {
    Module_Info* stored = object->GetModuleInfo();
    if (stored == nullptr) return;
    if (std::unique_ptr<Module_Info> owned = archive.TakeObjectAs(stored)) {
      tree.kept_types.push_back(std::move(owned));
    } else if (std::shared_ptr<wv::Serializable> shared = archive.ShareObject(stored)) {
      tree.kept_shared_types.push_back(std::move(shared));
    }
  };
  it_doc_ob_recursive walk(root);
  for (walk.First(); !walk.IsDone(); walk.Next()) keep(walk.CurrentItem());
  keep(root);
}

}  // namespace
}  // namespace design_tree_cpp

DesignTree LoadDesignTree(wv::Archive& archive, int version, ModuleDatabase& registry,
                          IDesignDocument* document) {
  DesignTree tree;
  CContainer* top = archive.ReadObjectOf<CContainer>();
  if (top == nullptr) archive.Fail(wv::kArchiveBadClass);
  tree.root = archive.TakeObjectAs(top);
  if (tree.root == nullptr) archive.Fail(wv::kArchiveBadIndex);
  CContainer* root = tree.root.get();
  root->SetDocument(document);
  if (version > 10 && version < 16) (void)archive.ReadString();
  root->AttachToParent(nullptr);
  if (version > 110000) registry.LoadFromArchive(archive);

  const std::vector<std::u16string> unknown = root->RebindModuleInfos(registry);
  if (!unknown.empty()) {
    design_tree_cpp::KeepUnknownTypes(root, archive, tree);
    for (const std::u16string& id : unknown) {
      wv::ShowMessage(u"This design uses a module type that is not installed: " + id);
    }
  }

  LoadedLinkCheck check;
  std::vector<CUG*> modules;
  std::vector<CContainer*> containers;
  design_tree_cpp::CollectTree(root, check, modules, containers);
  for (std::unique_ptr<CLine2>& line : check.Run(archive)) {
    CContainer* owner = root;
    IPlug* from = line->GetFrom();
    CUG* module = from != nullptr ? from->GetOwner() : nullptr;
    if (module != nullptr) {
      if (auto* parent = dynamic_cast<CContainer*>(module->GetParent())) owner = parent;
    }
    owner->AddChild(std::move(line));
  }
  for (CContainer* container : containers) {
    if (CPatchManager* manager = container->GetOwnPatchManager()) {
      manager->CheckLoadedLinks(modules);
    }
  }
  root->RegisterHandle();
  design_tree_cpp::HoldInstrumentPins(*root);
  root->Initialise(true);
  // With every plug on its type's current description, a host-connected plug makes sure its
  // patch manager has the host control it names; the panel binds such pins to existing host
  // controls only.
  for (CUG* module : modules) design_tree_cpp::MakeHostControls(*module);
  registry.DeleteDuplicates();
  return tree;
}

namespace design_tree_cpp {
namespace {

// Registers `id` through the registration constructor unless a module folder registered it
// first (with its run-time module); then the design factory, when there is one, is set on the
// record that is there. Checking first keeps a second registration from being reported as a
// duplicate id.
void RegisterDesignSideType(ModuleDatabase& registry, const char16_t* id, int name_id, int group_id,
                            DesignFactory design_factory, int flags) {
  if (registry.FindModule(id) == nullptr) {
    registry.RegisterModule(
        std::make_unique<Module_Info>(id, name_id, group_id, design_factory, nullptr, flags));
  } else if (design_factory != nullptr) {
    registry.SetDesignFactory(id, design_factory);
  }
}

}  // namespace
}  // namespace design_tree_cpp

void RegisterDesignObjects(ModuleDatabase& registry) {
  RegisterContainerGuiModule(registry);
  RegisterGuiModuleTypes(registry);
  // clang-format off
  design_tree_cpp::RegisterDesignSideType(registry, u"VST Plugin", 440, 32829, nullptr, 0x188);
  design_tree_cpp::RegisterDesignSideType(registry, u"Step Sequencer", 444, 32829, &CreateStepSeq2DesignObject, 0x180);
  // clang-format on
  registry.SetDesignFactory(u"Container", &CreateContainerDesignObject);
  registry.SetDesignFactory(u"Control Plugs", &CreateControlPlugsDesignObject);
  registry.SetDesignFactory(u"MIDI Automator", &CreateMidiAutomatorDesignObject);
  registry.SetDesignFactory(u"Feedback Delay", &CreateFeedbackDelayDesignObject);
}
