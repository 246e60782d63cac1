// CContainer: a sub-patch of a design and the top of every design. It owns its children
// (modules, nested containers, wires: modules at the front of the list, newest first, wires at
// the end, oldest first), may own the design's program memory (CPatchManager), keeps its window
// and panel geometry and skin name, connects its inside to its outside through one "IO Mod"
// child, builds the run-time graph of its children when the engine starts and wraps the program
// memory into the host's chunks.
//
// Stored form (read only, class record "CContainer", schema 95, versionable; V = file version),
// after the CUG part:
//   V <= 9: the children as an object list, then straight to the panel window rectangle;
//   V > 95269: from V 111341 the auto-size byte, then the patch manager (may be null);
//   V < 95321: an int32 child count; the children, until that count or a null reference (from
//   V 95321 always until a null reference); V > 94950: panel rectangle; panel and structure
//   window rectangles; V > 27: panel and structure scroll positions; V > 8: view flags; V > 47:
//   skin name (else "default"); 49 < V < 95270: program names and the current program (a patch
//   manager is made for them); V > 94950: hide spare plugs, then V > 110000: panel position;
//   V < 94811: the module type becomes the registered "Container".
// A child that is not a design object is skipped. A child already held by this or another
// container, or that is this container or one enclosing it, is refused (bad index): hostile
// designs cannot make loops or double ownership.
//
// Run-time graph: CreateDspObject makes the container's ug_container and builds its children
// into it (BuildDspChildren); FinishDspBuild splices, sorts and builds the voices of the root.
// A nested container is "flat" (its children go straight into the enclosing run-time container)
// unless it has a patch manager or holds a module of type flag 0x40; a container with a patch
// manager gets "WV Patch Automator" (unless its first voice holds one) and "MIDI Automator
// Output", and its DSP-side patch manager.
//
// GUI thread (and the engine start, while no audio runs); GetChunk/SetChunk on the thread of the
// host's chunk call, which holds the instance's GUI lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/iterators.h"
#include "document/ug_with_patches.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"

class CLine2;
class IWvAudioMaster;
class WvException;
class ModuleDatabase;
class SnowflakeRegistry;
class ug_container;

// Where BuildDsp puts run-time modules: a run-time container being built.
class RuntimeBuildTarget final : public IDspBuildTarget {
 public:
  explicit RuntimeBuildTarget(ug_container* container) : container_(container) {}
  void AddModule(std::unique_ptr<ug_base> module) override;
  void SetPolyphonyReserve(int voices) override;
  void SetPolyphony(int voices) override;
  // The module joins `patch_container`'s patch memory and is set up from its design object.
  void SetUpFromDesign(ug_base* module, CUG* design, IDspBuildTarget* patch_container) override;
  ug_container* Container() const { return container_; }

 private:
  ug_container* container_;
};

class CContainer : public CUG_with_patches,
                   public IDocObContainer,
                   public IPatchMemoryRoot,
                   public IProgramChangeScope {
 public:
  // View flags.
  static constexpr int kStructureViewOpen = 0x100;
  static constexpr int kPanelViewOpen = 0x80;
  static constexpr int kNotPlaced = -99999;

  CContainer();
  explicit CContainer(Module_Info* type);
  ~CContainer() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // --- Children.
  const std::vector<CDocOb*>& GetChildList() override { return children_; }
  // The visitor visits this container, then each direct child in list order (the children of
  // sub-containers are not visited).
  void AcceptVisitor(NodeVisitor& visitor);
  // Takes the child: a wire goes to the end, anything else to the front.
  void AddChildRaw(std::unique_ptr<CDocOb> child);
  // AddChildRaw, the child's parent becomes this container, observers hear code 17.
  CDocOb* AddChild(std::unique_ptr<CDocOb> child);
  CLine2* CreateLine(IPlug* a, IPlug* b);
  // The child hears code 8 and leaves the list; deleting it is the caller's business.
  void RemoveChild(CDocOb* child) override;
  // Deletes every child, last first, removing its handle from the document's registry (when
  // there is a document).
  void DeleteChildren();
  CUG* FindFirstNoteSource();
  // The first child of type flag 0x4; with `create` a new "IO Mod" when there is none.
  CUG* GetIoModule(bool create) override;
  void ReparentChildren();
  void BroadcastToChildren(int code);

  // --- Document, windows, skin.
  IDesignDocument* GetDocument() override;
  void SetDocument(IDesignDocument* document) { document_ = document; }
  ViewRect GetWindowRect(int view_kind) override;
  void SetWindowRect(int view_kind, const ViewRect& rect) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  ViewPoint GetScrollPosition(int view_kind) override;
  void SetScrollPosition(int view_kind, int x, int y) override;
  void SetPanelPosition(int x, int y) { panel_position_ = {x, y}; }
  ViewPoint GetPanelPosition() const { return panel_position_; }
  std::u16string GetSkinName() override { return skin_name_; }
  void SetSkinName(const std::u16string& name);
  void SetAutoSizePanel(bool on) override;
  bool GetAutoSizePanel() const { return auto_size_panel_; }
  int GetViewFlags() const { return view_flags_; }
  bool HidesSparePlugs() override { return hide_spare_plugs_; }
  void ToggleHideSpare();
  void SetChildrenSelected(bool selected, CDocOb* except) override;
  void OnMenuCommand(int view_kind, int command_id) override {}

  // --- Views (document/design_views.h).
  void OpenEditor(CVisualOb* view) override;
  void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;  // the program selector's part
  // Modules are found through the document's handle registry (none without a document).
  void LinkPanelPinsToParameters(std::map<int, HasGuiPins*>* fresh,
                                 std::map<int, HasGuiPins*>* shown) override;

  // --- Lifecycle.
  void RegisterHandle() override;
  void AttachToParent(CDocOb* parent) override;
  void Initialise(bool loaded) override;
  // The registry's records replace the stored module types of every object below (and of this
  // container); an unknown id keeps its stored record and the object makes no run-time module.
  // Answers the ids not found, each once.
  std::vector<std::u16string> RebindModuleInfos(const ModuleDatabase& registry);

  // --- Program memory.
  CPatchManager* GetPatchManager() override;
  // The own patch manager, else the enclosing one's.
  IModuleProgramMemory* GetProgramMemory() override;
  CPatchManager* GetOwnPatchManager() const { return patch_manager_.get(); }
  void SetPatchManager(std::unique_ptr<CPatchManager> manager);
  bool ContainsPatchAutomator();
  bool IsPatchAutomated();
  bool IgnoresProgramChange() override;
  void OnPatchesChanged() override;
  std::int32_t GetUniqueId() override;
  int GetCurrentPatch() override;
  void SetCurrentPatch(int patch) override;
  void SetCurrentPatchName(const std::u16string& name) override;
  std::u16string GetCurrentPatchName() override;
  std::u16string GetPatchName(int patch) override;
  void SetPatchName(const std::u16string& name, int patch);
  // Programs first..last (clamped to 0..127) get "(Copy k) <current name>" and the current values.
  void CopyPrograms(int first, int last) override;
  // The panel's chunk (its program and bank files): the container's own buffer, valid until its
  // next call.
  std::span<const std::uint8_t> GetChunk(bool program) override;
  // A chunk of the caller's own (the effect's for its host, which copies it after the call has
  // returned): empty without a patch manager. Nothing of the container's is freed or reused.
  std::vector<std::uint8_t> MakeChunk(bool program);
  // Never throws; a chunk the manager refuses changes nothing and is reported once. Answers 0.
  int SetChunk(std::span<const std::uint8_t> bytes, bool program) override;
  bool AcceptChunk(std::span<const std::uint8_t> bytes, bool program) override;
  // A message to this container's run-time module, while it has one: the id and a 4-byte value.
  bool SendIntToDsp(const char* id, std::int32_t value);

  // IPatchMemoryRoot.
  CUG* GetRootModule() override { return this; }
  bool SendToDsp(int handle, const char* id, const void* payload, int bytes) override;
  void DoPatchCommand(int command) override { CUG_with_patches::DoPatchCommand(command); }

  // --- Run-time graph.
  ug_base* CreateDspObject() override;
  void BuildDspChildren(ug_container* target, ug_container* patch_container);
  // SpliceIoPlugs, SortModules, BuildVoices on the root's run-time container; WvException on a
  // feedback path.
  void FinishDspBuild();
  void ClearDspObject() override;
  void UpdateDspInfoLabel() override;
  ug_container* GetDspContainer() const;
  // Flat: no patch manager and no child module (not excluded) of type flag 0x40.
  bool IsFlat();

 private:
  // Checks a child read from a design before it is listed (see the top of this file).
  void AdoptLoadedChild(wv::Archive& archive, CDocOb* child);

  int view_flags_ = 0;
  IDesignDocument* document_ = nullptr;
  ViewRect panel_window_rect_{30, 30, 530, 330};
  ViewRect structure_window_rect_{0, 0, 500, 400};
  ViewRect panel_rect_;
  ViewPoint panel_position_{kNotPlaced, kNotPlaced};
  ViewPoint panel_scroll_;
  ViewPoint structure_scroll_;
  std::u16string skin_name_ = u"default";
  std::vector<CDocOb*> children_;  // owned
  bool hide_spare_plugs_ = false;
  bool auto_size_panel_ = false;
  std::unique_ptr<CPatchManager> patch_manager_;
  std::vector<std::uint8_t> chunk_;
};

// The engine start's part of the design: the root container's run-time graph for `engine`
// (its ug_container, the children built into it, then FinishDspBuild). A graph the design cannot
// have (a container holding a program memory whose run-time container has no voice, a feedback
// path) is reported by message box, every design object forgets its run-time module and the
// answer is null. The caller owns the graph; the design objects keep pointers into it until
// ClearDspObject.
std::unique_ptr<ug_container> BuildRunTimeGraph(CContainer& root, IWvAudioMaster* engine);
// The same, with the lines reported for a feedback path made by `describe_feedback` while the
// graph still stands (the two modules of the exception are alive and linked to their design
// objects).
std::unique_ptr<ug_container> BuildRunTimeGraph(
    CContainer& root, IWvAudioMaster* engine,
    const std::function<std::vector<std::u16string>(const WvException&)>& describe_feedback);

// The design object of "Container" (the built-in registrations' container design factory).
CUG* CreateContainerDesignObject(Module_Info* type);
// Adds the container's four GUI pins ("Controls on Parent" out, "Controls on Module" in,
// "Controls on Parent" in, "Ignore Program Change" in; all bool) and its panel flags to the
// "Container" record.
void RegisterContainerGuiModule(ModuleDatabase& registry);
// Registers the design tree's serialisable classes: everything RegisterDocumentClasses does, the
// patch manager, CUG_with_patches, CContainer, the control design objects and the sequencers
// (RegisterSequencerClasses). The panel layer's classes are RegisterPanelClasses'.
void RegisterDesignTreeClasses(wv::ClassRegistry& classes);
