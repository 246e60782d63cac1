// The design objects of older-interface module libraries.
//
// - CPlugin stands for one module of a library in the design: it builds the run-time module
//   through its module type (Module_Info_Plugin). Old designs store the module id in the object
//   itself; an id no registered type has falls back to the built-in type "Plugin", which builds
//   no run-time module (the object is excluded) but keeps the object's plugs and wires.
// - CPlugin2 adds the module's panel part ("makeModule" kind 2): made in Initialise and kept for
//   the object's life, it paints and takes the mouse through an owner-drawn panel object
//   (painted, unless the part asks for a window), and calls the host back through
//   PanelHostCallback (GUI_HOST_*). A CPlugin2 whose library is missing shows the panel's
//   "WVM Missing" placeholder.
//
// Stored form (read only): CPlugin: the CUG part; below file version 111000 a text, the module
// id. CPlugin2: the CPlugin part, then the panel rectangle (16 bytes; a short one ends the load
// with the archive's end-of-file error).
//
// Everything the panel part hands back is checked before it is used: panel objects must be ones
// this object made and still has (or one of their ancestors), pin positions must lie in the
// plug list, texts are read bounded, and every text written into the part's buffers ends in a
// zero within the capacity it gave. A throw out of the part switches the part off (no more
// calls) and is reported once.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/owner_drawn.h"
#include "document/ug.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "sdk/wvm_sdk.h"

class Module_Info_Plugin;
class SkinFontInfo;

class CPlugin : public CUG {
 public:
  // The first file version whose stored CDocOb part names the module type itself.
  static constexpr int kTypeInDocObVersion = 111000;
  // The built-in type that stands for a module whose library is missing.
  static constexpr std::u16string_view kFallbackTypeId = u"Plugin";

  CPlugin() : CPlugin(nullptr) {}
  // The module id is the type's (empty without one).
  explicit CPlugin(Module_Info* type);
  ~CPlugin() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // No panel objects of its own.
  void CreatePanelGui(CVisualOb*, std::map<int, HasGuiPins*>*) override {}
  // True for the fallback type "Plugin"; otherwise the CUG rule.
  bool IsExcluded() override;

  // Stores `id`; the module type becomes the process registry's record of that id, or of
  // "Plugin" when there is none.
  void SetModuleId(const std::u16string& id);
  const std::u16string& GetModuleId() const { return module_id_; }

 private:
  std::u16string module_id_;
};

class CPlugin2 : public CPlugin, public hasOwnerDrawn {
 public:
  // Panel-part flags (GUI_HOST_SET_FLAGS).
  static constexpr int kFlagParentKeepsSize = 0x1;  // the parent gets VO_KEEP_WIDTH|HEIGHT
  static constexpr int kFlagPanelViewOnly = 0x2;
  // Bounds of what the part hands over.
  static constexpr std::size_t kMaxTextBytes = 65535;
  static constexpr std::int32_t kMaxSdkMessageBytes = 1 << 20;

  CPlugin2() : CPlugin2(nullptr) {}
  explicit CPlugin2(Module_Info* type);
  // GUI_MOD_CLOSE when there is a panel part; the panel objects leave first.
  ~CPlugin2() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // The CUG part, then the panel part is made and opened (GUI_MOD_OPEN, index 1 when loaded).
  void Initialise(bool loaded) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  // In the panel view only while the part has a width.
  void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  // The owner-drawn panel object (see the .cpp for the view rules); the placeholder when the
  // library is missing.
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  void OnLineRemoved(IPlug* plug) override;
  void OnFeatureChanged(generic_feature* feature) override;
  void OnControlValueChanged(generic_control* control) override;
  // "sdk": GUI_MOD_MESSAGE; other messages as CUG.
  void OnMessage(int message_id, my_input_stream& payload) override;
  bool OnIdle() override;

  // hasOwnerDrawn.
  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) override;
  // The context's clip is saved, narrowed to the panel object's rectangle at the viewport
  // origin, GUI_MOD_PAINT runs with a canvas over the context, and the clip is put back.
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void OnShow(CVisualOb* visual) override;
  void OnHide(CVisualOb* visual) override;
  void OnPanelCreated(CVisualOb* visual) override;
  void OnPanelDestroyed(CVisualOb* visual) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  // The panel host callback (the part's record names this object in its host word).
  static intptr_t PanelHostCallback(wvm_module_struct* record, int32_t opcode, intptr_t index,
                                    intptr_t value, void* pointer, float number);
  intptr_t PanelHostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                         float number);

  bool HasPanelPart() const { return panel_part_ != nullptr && !panel_disabled_; }
  wv::gfx::SIZE GetPartSize() const { return part_size_; }
  int GetPartFlags() const { return part_flags_; }
  // Whether `object` is a panel object the part may name: one this object made and still has,
  // or one of their ancestors.
  bool IsKnownPanelObject(const void* object) const;

 private:
  // The panel dispatcher, guarded; 0 without a panel part.
  intptr_t PanelDispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0,
                         void* pointer = nullptr, float number = 0.0f);
  void DisablePanelPart() noexcept;
  void SendMouse(int32_t opcode, CVisualOb* visual, unsigned flags, int x, int y);
  void SendShowHide(int32_t opcode, CVisualOb* visual);
  CVisualOb* KnownPanelObject(intptr_t handle) const;
  int PositionOfGuiValue(const void* value_or_control) const;
  bool LibraryMissing() const;
  void NotifyParentChildChanged();

  intptr_t SendToDsp(intptr_t count, intptr_t id, const void* data);
  intptr_t SendToAudioMaster(const void* request);
  intptr_t SetPinText(intptr_t position, const char* text);
  intptr_t GetPinText(intptr_t position);
  intptr_t AddPin(intptr_t datatype, intptr_t direction_code, const char* name);
  intptr_t RemovePin(intptr_t position);
  intptr_t GetFontInfo(intptr_t object, const char16_t* style, std::int32_t* out);
  intptr_t GetPinValue(intptr_t position, void* out);
  intptr_t SetPinValue(intptr_t position, intptr_t integer, float number);
  intptr_t SetPinList(intptr_t position, const char* text);
  intptr_t GetPinList(intptr_t position, intptr_t capacity, char16_t* buffer);
  intptr_t ResolveFileName(intptr_t capacity, char16_t* name);

  ViewRect panel_rect_;
  int part_flags_ = 0;
  wv::gfx::SIZE part_size_{0, 0};
  wvm_module_struct* panel_part_ = nullptr;  // the library's
  bool panel_disabled_ = false;
  bool idle_joined_ = false;
  std::string pin_text_;  // GUI_HOST_GET_PIN_TEXT's answer, replaced on each call
  std::unordered_set<CVisualOb*> panel_objects_;
  // Fonts handed out by GUI_HOST_GET_FONT_INFO: handle = position + 1.
  std::vector<std::pair<const SkinFontInfo*, wv::gfx::Font>> fonts_;

 public:
  // The font of a handle GUI_HOST_GET_FONT_INFO answered; null for any other number.
  const wv::gfx::Font* FontOf(intptr_t handle) const;
};

void RegisterOlderSdkDesignClasses(wv::ClassRegistry& classes);
// The design factories Module_Info_Plugin gives its records.
CUG* CreatePluginDesignObject(Module_Info* type);
CUG* CreatePlugin2DesignObject(Module_Info* type);
