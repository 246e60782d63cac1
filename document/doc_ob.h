// CDocOb, the base of every object of a stored design (modules, containers, wires), and the small
// mix-ins it is built from: IdleClient (the idle pass), ui_msg_target (messages from the DSP side,
// addressed by handle) and Node/NodeVisitor.
//
// Collaborators that later layers provide are reached through small interfaces declared here:
// the document (IDesignDocument, implemented by the application's document), the handle registry
// (IHandleRegistry, engine/unique_snowflake.h, which SnowflakeRegistry implements) and the module
// type (IModuleType, implemented by the module registry's records). An object without a
// document, module type or parent answers the neutral result wherever it would otherwise reach
// through one.
//
// The stored form (Serialize, class record "CDocOb") is read only: from file version 110001 on,
// the module type (a Module_Info reference) and the stored handle; before version 59 the old
// parent link, read and dropped. The module type read there belongs to the archive until
// RebindModuleInfo points the object at the registry's record of the same id.
//
// GUI thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "document/notifier.h"
#include "engine/unique_snowflake.h"
#include "platform/archive/class_record.h"
#include "platform/system/byte_source.h"
#include "values/feature.h"

class Module_Info;
class ModuleDatabase;
class CDocOb;
class CPatchManager;
class CVisualOb;
class ContextMenuBuilder;
class HasGuiPins;
class my_input_stream;

// View kinds of design objects.
enum ViewKind : int {
  VIEW_PANEL = 128,
  VIEW_STRUCTURE = 256,
  VIEW_STATUS_TEXT = 512,  // only the kind of a status-text request
};

// Notification codes design objects send to their observers.
enum DocObNotification : int {
  kDocObChildChanged = 7,
  kDocObGoingAway = 8,
  kDocObSelectionChanged = 9,
  kDocObTitleChanged = 10,
  kDocObChildAdded = 17,
  kDocObExcludedChanged = 19,
  kDocObSkinChanged = 20,
  kDocObProgramsChanged = 28,
  // The root container's program is about to change (sent before code 28): typing still in an
  // editor of the panel is committed to the program it was typed in.
  kDocObProgramChanging = 29,
  kDocObRectChanged = 35,
  kDocObWireHighlighted = 36,
  kDocObSparePlugsShown = 44,
  kDocObSdkMessage = 60,
};

struct ViewRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ViewRect&) const = default;
};

// Stored coordinates (rectangles, positions, scroll positions) are limited to
// -kStoredCoordinateLimit..kStoredCoordinateLimit when a design is read. The bound lies far
// beyond any screen (X11 coordinates are 16-bit) and keeps the panel's arithmetic inside int: a
// width is at most 2e6, a sum of two coordinates or a coordinate and a width at most 3e6, and
// the scrolling window's range of o + o / 4 on an overflow o of a few widths stays far below
// 2^31.
inline constexpr int kStoredCoordinateLimit = 1000000;
int LimitStoredCoordinate(int value);

// A stored rectangle: left, top, right, bottom as int32 (the end-of-file error when short), each
// limited as above.
namespace wv {
class Archive;
class GuiLock;
}  // namespace wv
ViewRect ReadViewRect(wv::Archive& archive);

// The class factory of a design class (the archive's empty object).
template <typename T>
std::unique_ptr<wv::Serializable> MakeDesignObject() {
  return std::make_unique<T>();
}

struct ViewPoint {
  int x = 0;
  int y = 0;
  bool operator==(const ViewPoint&) const = default;
};

class IdleClient {
 public:
  virtual ~IdleClient() = default;
  // Called from the idle pass while it answers true.
  virtual bool OnIdle() { return false; }
};

// The document as design objects see it.
class IFileChooser;
class CUG_with_patches;
class IDesignDocument {
 public:
  virtual ~IDesignDocument() = default;
  virtual void SetModified(bool modified) = 0;
  virtual void ShowPatchList(CDocOb* object, int view_kind, const std::u16string& text,
                             int index) = 0;
  virtual IHandleRegistry* GetHandleRegistry() = 0;
  // The four-character code of the document's unique-id text, first character in the high byte;
  // four blanks (0x20202020) for a document without one.
  virtual std::int32_t GetUniqueId() const { return 0x20202020; }
  // The application's idle list: AddIdleClient calls OnIdle once at once and keeps the client
  // while it answers true.
  virtual void AddIdleClient(IdleClient* client) = 0;
  virtual void RemoveIdleClient(IdleClient* client) = 0;
  // The plug-in's data folder (with a trailing '/'); empty when there is none.
  virtual std::u16string GetPluginDataFolder() { return {}; }
  // The instance's GUI lock; null when the document has none (tests), when "is this the GUI
  // role?" is answered by "not the audio thread".
  virtual const wv::GuiLock* GetGuiLock() { return nullptr; }
  // The sound engine, for design objects that must stop it while they change what it runs
  // (a hosted plug-in's library reloaded). Without an application nothing runs.
  virtual bool IsEngineRunning() { return false; }
  virtual void StopEngine() {}
  virtual void RestartEngine() {}
  // A design object tells the document something changed outside the design (code 40: a
  // module's file changed on disk).
  virtual void OnDesignObjectNotice(CDocOb* object, int code) {}
  // A file the design names, for reading: on disk, else the design's embedded file of that name
  // (the application's file rule). Null when neither gives one, or without an application.
  virtual std::unique_ptr<wv::ByteSource> OpenDesignFile(std::u16string_view name,
                                                         std::u16string_view extension) {
    return nullptr;
  }
  // The editor's file chooser while an editor is open; null otherwise.
  virtual IFileChooser* GetFileChooser() { return nullptr; }
  // Opens the "Patch Copy" dialog for `module` over the open editor (raises the one open);
  // false when no editor is open.
  virtual bool OpenPatchCopyDialog(CUG_with_patches* module) { return false; }
};

// A registered module type as design objects see it.
class IModuleType {
 public:
  virtual ~IModuleType() = default;
  virtual std::u16string GetName() const = 0;
  virtual int GetFlags() const = 0;
};

// The design's program memory as its modules reach it (CPatchManager implements it): the patch
// parameters of a module and the program selection.
class IGuiHostParameter;
class IPlug;
class CUG;
struct parameter_description;
class IModuleProgramMemory {
 public:
  virtual ~IModuleProgramMemory() = default;
  // Makes the module's patch parameter for a parameter record of its type (or finds it).
  virtual void CreateModuleParameter(CUG* module, const parameter_description& record) = 0;
  // Removes and deletes every parameter of the module.
  virtual void RemoveModuleParameters(const CUG* module) = 0;
  // The module's parameter of that id; null for a negative id or none.
  virtual IGuiHostParameter* FindModuleParameter(const CUG* module, int parameter_id) = 0;
  // The run-time side changed to program 0..127 by itself ("pat2"); `stamp`: the newest numbered
  // program change it had taken then (none: the message carried none). See
  // CPatchManager::FollowRunTimeProgram.
  virtual void FollowRunTimeProgram(int program, std::optional<std::uint32_t> stamp) = 0;
  // The parameter's enum list (field 7) becomes `list`; then its value (field 0) is broadcast.
  virtual void SetParameterEnumList(IGuiHostParameter* parameter, const std::u16string& list) = 0;
  // Configures the parameter from the plug `connected` that a parameter plug of `module` was
  // joined to (see CUG::ConfigureParameterFromPlug).
  virtual void ConfigureParameterFromPlug(IGuiHostParameter* parameter, CUG* module, IPlug* own,
                                          IPlug* connected) = 0;
  // Binds an older-SDK parameter output of a module to its patch parameter (the panel side's
  // mapper); nothing when the parameter or the panel side is missing.
  virtual void ConnectSdk2Plug(IPlug* pin) {}
};

class ui_msg_target : public UniqueSnowflake {
 public:
  // A message from the DSP side; the default leaves the payload unread.
  virtual void OnMessage(int message_id, my_input_stream& payload) {}
};

class Node {
 public:
  virtual ~Node() = default;
};

class NodeVisitor {
 public:
  virtual ~NodeVisitor() = default;
  virtual void Visit(CDocOb* object) {}
};

// A registry record seen as a module type.
class ModuleInfoType final : public IModuleType {
 public:
  std::u16string GetName() const override;
  int GetFlags() const override;
  Module_Info* info = nullptr;
};

class CDocOb : public wv::Serializable,
               public Notifier,
               public has_features,
               public ui_msg_target,
               public IdleClient {
 public:
  CDocOb() = default;
  explicit CDocOb(const IModuleType* module_type) : module_type_(module_type) {}
  // Parts go in this order: idle client, handle, features, then the notifier, which tells the
  // remaining observers code 8.
  ~CDocOb() override = default;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  // Loads the stored form (see the top of this file); a storing archive gets the write-only
  // error.
  void Serialize(wv::Archive& archive) override;

  // Registers the object under its handle in the document's registry. A handle below 0 (none
  // yet, released, or a negative stored one) counts as taken and is replaced by a new one.
  virtual void RegisterHandle();
  // A new object (not loaded) gets a fresh handle.
  virtual void Initialise(bool loaded);
  // The parent's document; null without a parent (the top container answers its own).
  virtual IDesignDocument* GetDocument();
  // Shows the module type's name, followed by " '<title>'" when the title differs from it.
  virtual void ShowStatusText();
  virtual void OnMenuCommand(int view_kind, int command_id) {}
  virtual ViewRect GetWindowRect(int view_kind) { return {}; }
  virtual void SetWindowRect(int view_kind, const ViewRect& rect) {}
  virtual void OpenEditor(CVisualOb* view) {}
  virtual void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {}
  virtual void BuildContextMenu(ContextMenuBuilder* builder, ViewPoint position) {}
  // Removes the object from its parent, marks the document modified, destroys the object (made
  // with new) and removes its handle from the registry. Without a document only the first and
  // third steps happen.
  virtual void Delete();
  virtual void Open() {}
  virtual void SetParent(CDocOb* parent) { parent_ = parent; }
  virtual void AttachToParent(CDocOb* parent) { SetParent(parent); }
  virtual ViewRect GetRect(int view_kind) { return {}; }
  virtual void SetRect(int view_kind, const ViewRect& rect) {}
  virtual std::u16string GetTitle() { return {}; }
  virtual void SetTitle(const std::u16string& title) {}
  virtual void OnContainerBroadcast(int code) {}
  virtual void SetChildrenSelected(bool selected, CDocOb* except) {}
  // Exclusive: the siblings are deselected first. A change is stored and notified (code 9).
  virtual void SetSelected(bool selected, bool exclusive);
  // The module type's flags; 0 without a module type.
  virtual int GetModuleFlags();
  virtual ViewPoint GetScrollPosition(int view_kind) { return {}; }
  // What the panel views ask of the container they show (containers override these; every
  // other design object ignores them):
  // The scroll origin of a view kind (VIEW_PANEL, else the structure view's), stored when the
  // view scrolls.
  virtual void SetScrollPosition(int view_kind, int x, int y) {}
  // The auto-size option that the container's panel group shows on its pin 0.
  virtual void SetAutoSizePanel(bool on) {}
  // Joins the GUI pins of panel objects just made (`fresh`, pin owners by module handle) across
  // wires and to patch parameters; `shown` holds every pin owner the editor view shows.
  virtual void LinkPanelPinsToParameters(std::map<int, HasGuiPins*>* fresh,
                                         std::map<int, HasGuiPins*>* shown) {}
  // The name of the skin the object's panel draws with; empty: none of its own.
  virtual std::u16string GetSkinName() { return {}; }
  // The parent's patch manager; null without a parent.
  virtual CPatchManager* GetPatchManager();
  // The same seen as the program memory modules use; null without one.
  virtual IModuleProgramMemory* GetProgramMemory();

  // Containers take a child out of their list (telling its observers code 8 first).
  virtual void RemoveChild(CDocOb* child) {}
  // Containers answer their stored flag that hides optional plugs of their modules.
  virtual bool HidesSparePlugs() { return false; }

  // The registry record of the module type (also the module type seen through IModuleType).
  Module_Info* GetModuleInfo() const { return module_info_.info; }
  void SetModuleInfo(Module_Info* info);
  // Points a loaded object at the registry's record with the id of the stored one; null when
  // the registry has no such type. Runs before the archive that read the object goes. Without a
  // registry, the process-wide one.
  void RebindModuleInfo();
  void RebindModuleInfo(const ModuleDatabase& registry);

  void SetModified();
  void StartIdle();
  void StopIdle();
  // Moves the rectangle of `view_kind` so that its top-left corner is (x, y), keeping its size.
  void MoveTo(int x, int y, int view_kind);

  bool IsSelected() const { return selected_; }
  bool GetAppliedSelection() const { return applied_selection_; }
  void SetAppliedSelection(bool applied) { applied_selection_ = applied; }
  const IModuleType* GetModuleType() const { return module_type_; }
  void SetModuleType(const IModuleType* module_type) { module_type_ = module_type; }
  CDocOb* GetParent() const { return parent_; }

 private:
  bool applied_selection_ = false;
  bool selected_ = false;
  const IModuleType* module_type_ = nullptr;
  CDocOb* parent_ = nullptr;
  ModuleInfoType module_info_;
};
