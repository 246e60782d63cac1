// Loading a design's object tree and finishing the load while the archive still exists:
//   the top container (a CContainer reference, not null); when 10 < V < 16 a string, dropped;
//   when V > 110000 the module type records after the tree (ModuleDatabase::LoadFromArchive).
// Then, in this order: the tree is attached to its parents; every object's module type becomes
// the registry's record of its id (an unknown id keeps its stored record, which the tree then
// owns, and the object stays inert; each unknown id is reported once); the links read are
// checked (LoadedLinkCheck; wires owned by no container go to the container of their output
// module) and the patch managers drop parameters of foreign modules; handles are registered; the
// tree is initialised as loaded; the registry deletes the records it set aside as duplicates.
// Every step runs before the archive goes, so nothing of the tree depends on the archive's
// objects afterwards.
//
// The caller publishes the file version (FileVersionScope) and catches wv::ArchiveError.
//
// GUI thread (or the thread that loads the design, holding the instance's GUI lock).
#pragma once

#include <memory>
#include <vector>

#include "document/container.h"

class IDesignDocument;
class ModuleDatabase;
namespace wv {
class Archive;
class ClassRegistry;
}  // namespace wv

struct DesignTree {
  // Module type records of ids the registry does not know, kept for the objects that name them
  // (declared first: they outlive the tree).
  std::vector<std::unique_ptr<Module_Info>> kept_types;
  std::vector<std::shared_ptr<wv::Serializable>> kept_shared_types;
  std::unique_ptr<CContainer> root;
};

DesignTree LoadDesignTree(wv::Archive& archive, int version, ModuleDatabase& registry,
                          IDesignDocument* document);

// After the built-in registrations: the container's GUI pins and design object; the GUI records
// of "Image2", "ImageJoystick", "ImageTinted", "Panel Group2" and "WV Patch Automator"
// (gui_module_types.h); "VST Plugin" (name 440, group 32829, flags 0x188) and "Step Sequencer"
// (444, 32829, 0x180, design object CStepSeq2), each registered here unless a module folder
// registered it first, when only the design object is set; and the design objects of "Control
// Plugs", "MIDI Automator" and "Feedback Delay" (when registered). Runs once per registry: a
// second run reports nothing but adds the GUI pins again under the same numbers (kept).
void RegisterDesignObjects(ModuleDatabase& registry);
