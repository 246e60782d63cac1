// CUG, the design-time module: the design counterpart of one run-time module. It owns its plugs
// (kept in plug order, except right after loading), its title (a value and a GUI pin), its
// excluded flag and its structure-view rectangle; it makes its run-time module through the
// module registry's DSP factory and puts it into the run-time container (BuildDsp). CUG2 adds the
// panel rectangle and the "sdk" message.
//
// The run-time container that BuildDsp fills and the module set-up of the run-time wiring are
// reached through IDspBuildTarget (RuntimeBuildTarget, document/container.h); the other side of a
// container boundary (the container's "IO Mod" child) through GetIoModule, which containers
// answer; the program memory through IModuleProgramMemory (GetProgramMemory).
//
// Stored form (read only, class records "CUG" and "CUG2"): from version 37 the CDocOb part; the
// plugs (from version 110001 an int32 count and that many plug references, before it an object
// list of CPlug2); the title; the excluded flag (16 bits); from version 37 the structure
// rectangle. CUG2 then reads its panel rectangle. A negative count, a null or non-plug entry, or
// a plug already owned by another module is refused.
//
// GUI thread only (the run-time graph is built on the thread that starts the engine while no
// audio runs).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/doc_ob.h"
#include "engine/inter_thread_queue.h"
#include "engine/ug_base.h"
#include "values/gui_pin_typed.h"
#include "values/variable.h"

class IPlug;
class CLine2;
class CPlugIO4;
class InterfaceObject;
class IPlugDescriptionDecorator;
class my_input_stream;

// Where BuildDsp puts the run-time modules: the run-time container being built.
class IDspBuildTarget {
 public:
  virtual ~IDspBuildTarget() = default;
  // Takes the module; the engine owns run-time modules.
  virtual void AddModule(std::unique_ptr<ug_base> module) = 0;
  virtual void SetPolyphonyReserve(int voices) = 0;
  virtual void SetPolyphony(int voices) = 0;
  // The module's patch container becomes `patch_container` and it reads its plug values from its
  // design object (the module set-up of the run-time wiring).
  virtual void SetUpFromDesign(ug_base* module, CUG* design, IDspBuildTarget* patch_container) = 0;
};

class Refreshable {
 public:
  virtual ~Refreshable() = default;
  virtual void Refresh() {}

 protected:
  std::atomic<bool> refresh_pending_{false};
};

// Limits of the note source's polyphony settings.
constexpr int kMaxPolyphonyReserve = 32;
constexpr int kMaxPolyphony = 128;

// Message ids (four characters, big-endian).
// Message ids as the queues frame them: a three-character id has 0 in its lowest byte.
constexpr int kMsgRefresh = MessageId("refr");
constexpr int kMsgProgram = MessageId("pat2");
constexpr int kMsgSdk = MessageId("sdk");

// What a "sdk" message carries to the observers (code 60).
struct SdkMessage {
  int value;
  int byte_count;
  const std::uint8_t* bytes;
};
class CUG : public CDocOb, public Refreshable {
 public:
  // Without a type: the class factory's object, filled by Serialize.
  CUG();
  // With a type: the title is the type's name and the plugs are made from its pins.
  explicit CUG(Module_Info* type);
  ~CUG() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;

  // CDocOb.
  void Initialise(bool loaded) override;
  void Delete() override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  std::u16string GetTitle() override { return title_.GetValue(); }
  void SetTitle(const std::u16string& title) override;
  bool GetFeatureInfo(int index, FeatureInfo* info) override;
  void OnFeatureChanged(generic_feature* feature) override;
  void OnMessage(int message_id, my_input_stream& payload) override;
  // The module's objects in a view (document/design_views.h).
  void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;

  // Module operations.
  virtual std::u16string GetPlugEnumList(IPlug* plug, const std::u16string& default_list);
  virtual void BuildDsp(IDspBuildTarget* target, IDspBuildTarget* patch_container);
  virtual ug_base* CreateDspObject();
  virtual void RemovePlug(IPlug* plug);
  virtual void OnPlugsChanged(int ignored);
  virtual void OnPlugValueChanged(IPlug* plug);
  virtual void OnPlugEvent(IPlug* plug, IPlug* source, int code);
  virtual void OnLineConnected(CLine2* line) {}
  virtual void OnLineRemoved(IPlug* plug) {}
  virtual void GetGuiPinVariable(int pin_id, IPlugDescriptionDecorator* layer) {}
  virtual void ClearDspObject() { dsp_object_ = nullptr; }
  virtual bool IsExcluded();
  virtual void UpdateDspInfoLabel();
  virtual bool IsPanelControl() { return false; }
  // The module's own panel object in a view; plain modules make none.
  virtual void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {}
  // Joins `panel_object`'s GUI pins to this module's GUI plugs and patch parameters.
  virtual void CreateGuiPins(CVisualOb* view_object, CVisualOb* panel_object,
                             std::map<int, HasGuiPins*>* pin_owners);
  // The other side of a container boundary: a container's "IO Mod" child (made when `create`
  // and there is none). Plain modules have none; containers answer.
  virtual CUG* GetIoModule(bool create) { return nullptr; }
  // Configures the patch parameter of the first parameter plug from `connected`, the plug that
  // `own` was joined to: short name, default, list or range by datatype, program behaviour.
  virtual void ConfigureParameterFromPlug(IPlug* own, IPlug* connected);

  // The patch parameter of the first plug that is a parameter; null when none is or there is no
  // program memory.
  IGuiHostParameter* GetFirstParameter();
  // Posts (code, value) to the run-time module and each of its voice clones.
  void ForEachDspClone(int code, int value);

  // Plugs.
  void CreatePlugs();
  // A CPlugIO4 for a description with flag 0x80000, else a CPlug4 (with a Plug_decorator_sdk2
  // layer when the description is an older-SDK pin).
  std::unique_ptr<IPlug> CreatePlug(const InterfaceObject* description);
  IPlug* AddPlug(std::unique_ptr<IPlug> plug);
  IPlug* AddPlugAndNotify(std::unique_ptr<IPlug> plug);
  void ResortPlugs();
  int GetPlugCount() const { return static_cast<int>(plugs_.size()); }
  // Null outside 0..count-1.
  IPlug* GetPlug(int index) const;
  IPlug* FindPlugByName(std::u16string_view name) const;
  IPlug* FindPlugById(int id) const;
  IPlug* FindPlug(int direction, int datatype, int n) const;
  int GetPlugIndex(const IPlug* plug) const;
  CPlugIO4* FindSpareIoPlug() const;
  int GetDspPlugIndex(IPlug* plug) const;
  UPlug* GetDspPlug(IPlug* plug) const;
  int GetGuiParameterIndex(IPlug* plug) const;
  int CountAudioPlugs(int direction) const;
  IPlug* FindMidiInputPlug() const;
  IPlug* FindMidiOutputPlug() const;
  void RefreshAutoEnumPlugs();

  std::u16string GetPath();
  bool HighlightLinesTo(CUG* module);
  void ToggleExcluded();
  void TitleFromPin();
  bool GetExcludedFlag() const { return excluded_; }
  ug_base* GetDspObject() const { return dsp_object_; }
  int GetModuleTypeFlags() const;
  // The load check marks the plugs' links trusted (design_load.h).
  void SetLinksTrusted();
  bool AreLinksTrusted() const { return links_trusted_; }

 protected:
  // A module with a panel rectangle of its own (CUG2, containers, controls): view kind 128 is
  // `panel`, where a change is stored and notified (code 35 with 128); other kinds are CUG's.
  ViewRect GetRectWithPanel(const ViewRect& panel, int view_kind);
  void SetRectWithPanel(ViewRect& panel, int view_kind, const ViewRect& rect);

  // "pat2" (int32 program, then the uint32 stamp of the newest numbered program change the
  // run-time side had taken, when the message carries one) tells of a program the run-time side
  // changed to; it arrives here checked (0..127).
  virtual void OnProgramMessage(int program, std::optional<std::uint32_t> stamp);

  // What the run-time module sees of its design object. A design object that gives its run-time
  // module more (a hand-over interface the module finds by a cast) derives a link of its own,
  // points the module at it in CreateDspObject and points it away before it goes.
  class DesignLink : public IModuleDesignObject {
   public:
    explicit DesignLink(CUG& owner) : owner_(owner) {}
    std::u16string GetTitle() const override { return owner_.title_.GetValue(); }
    int GetHandle() const override { return owner_.UniqueSnowflake::GetHandle(); }
    std::atomic<bool>& RefreshPending() override { return owner_.refresh_pending_; }
    std::u16string GetPinEnumList(int direction, int datatype, int index) const override;

   private:
    CUG& owner_;
  };

 private:
  void NotifyParent(int code);

  ug_base* dsp_object_ = nullptr;  // not owned
  std::vector<std::unique_ptr<IPlug>> plugs_;
  variable_addin<std::u16string, MetaData_filename> title_{this};
  GuiPinOut<std::u16string> title_pin_;
  bool excluded_ = false;
  ViewRect structure_rect_;
  DesignLink design_link_{*this};
  bool links_trusted_ = true;
};

class CUG2 : public CUG {
 public:
  using CUG::CUG;
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  // The panel object its module type makes (document/design_views.h).
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  // "sdk": an int32 value, an int32 byte count and the bytes; a negative count or one larger
  // than what remains drops the message.
  void OnMessage(int message_id, my_input_stream& payload) override;

 private:
  ViewRect panel_rect_;
};

// The design objects of module types without a design factory of their own (the registry's
// design-object hooks, installed by RegisterDocumentClasses): a CUG for the type, or a CUG2 for a
// type a panel-side registration filled. The caller owns the result.
CUG* CreatePlainDesignObject(Module_Info* type);
CUG* CreateGuiDesignObject(Module_Info* type);

// The run-time pin of `module` declared under `name`; null when it has none.
UPlug* FindDeclaredPin(ug_base* module, std::u16string_view name);
