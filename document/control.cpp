/*
 * Turns a panel control's value to and from text, decides how many programs it keeps, and passes
 * its changes on; it also builds the two halves of the feedback delay. A new title or appearance
 * goes to the parent as a child change, and through Refresh to the watchers of the parameter part.
 * For the delay, CreateDspObject makes and partners the halves, and BuildDsp then moves the second
 * into the graph, with pending_twin_ owning it in between.
 */
#include "document/control.h"

#include <cstdint>

#include "document/container.h"
#include "document/plug.h"
#include "engine/conversions.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"
#include "kit/feedback_delay_half.h"
#include "patch/gui_host.h"
#include "platform/archive/archive.h"
#include "platform/text/numbers.h"

// CControl

CControl::CControl() = default;
CControl::CControl(Module_Info* type) : CUG(type) {}
// The parameter part tells its watchers code 8 before the CUG part goes.
CControl::~CControl() { generic_parameter::NotifyRelease(kParameterGoingAway); }

const wv::ClassRecord& CControl::RuntimeClass() {
  static const wv::ClassRecord record{"CControl", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CControl>};
  return record;
}

void CControl::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  panel_rect_ = ReadViewRect(archive);
}

void CControl::OnValueChanged(bool value_set) {
  if (value_set) {
    NotifyValueChanged();
  } else {
    NotifyValueRefresh();
  }
}

// The setters of CControl are empty, so a subclass must override them to store the parsed number.
// Text for a datatype other than these three is dropped without a notice.
void CControl::SetValueFromText(int patch, const std::u16string& text) {
  switch (datatype_) {
    case DT_INT:
      SetIntValue(patch, StringToInt(text, 10));
      break;
    case DT_DOUBLE:
    case DT_FLOAT:
      SetFloatValue(patch, StringToDouble(text));
      break;
    default:
      break;
  }
}

std::u16string CControl::GetValueText(int patch) {
  switch (datatype_) {
    case DT_INT:
      return IntToText(GetIntValue(patch));
    case DT_DOUBLE:
    case DT_FLOAT: {
      const float x = GetFloatValue(patch);
      // Fewer decimals as the value grows: 0.5 gives 0.500, 12.5 gives 12.50 and 250 gives 250.0.
      // Negative values are all below 1, so -250 gives -250.000.
      const char* format = x < 1.0f ? "%.3f" : (x < 100.0f ? "%.2f" : "%.1f");
      return wv::FormatWide(format, static_cast<double>(x));
    }
    default:
      return u"UnSupported Datatype";
  }
}

ViewRect CControl::GetRect(int view_kind) { return GetRectWithPanel(panel_rect_, view_kind); }

void CControl::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

void CControl::NotifyParentChanged() {
  if (CDocOb* parent = GetParent()) parent->Notify(kDocObChildChanged, this);
}

void CControl::SetTitle(const std::u16string& title) {
  CUG::SetTitle(title);
  NotifyParentChanged();
  Refresh();
}

void CControl::OnPlugValueChanged(IPlug* plug) {
  CUG::OnPlugValueChanged(plug);
  if (plug == nullptr) return;
  const std::u16string name = plug->GetName();
  // The match is by exact name, case included, so a plug renamed in the module type no longer
  // updates the panel.
  if (name == u"Appearance" || name == u"Show Readout" || name == u"Show Title On Panel" ||
      name == u"Hint") {
    NotifyParentChanged();
    Refresh();
  }
}

void CControl::SetGrabbed(bool grabbed) {
  if (IGuiHostParameter* parameter = GetFirstParameter()) {
    // The field is passed as raw memory with a size of 1, so the flag is first made a byte of
    // exactly 0 or 1.
    const std::uint8_t byte = grabbed ? 1 : 0;
    parameter->SetFieldRaw(FT_GRAB, 0, &byte, 1);
  }
}

std::u16string CControl::GetHint() {
  IPlug* hint = FindPlugByName(u"Hint");
  return hint != nullptr ? hint->GetDefaultValue() : std::u16string();
}

int CControl::GetPatchCount() {
  IPlug* plug = FindPlugByName(u"Ignore Program Change");
  // A missing plug counts as "1". With a field of 128, no plug or "1" gives 1, and "0" gives 128;
  // a field of 0 stays 0 in either case.
  if ((plug == nullptr || plug->GetDefaultValue() == u"1") && patch_count_ >= 1) return 1;
  return patch_count_;
}

int CControl::GetCurrentPatch() {
  if (GetPatchCount() <= 1) return 0;
  // The cast gives null both without a parent and for a parent that is no container, so both
  // answer program 0.
  auto* container = dynamic_cast<CContainer*>(GetParent());
  return container != nullptr ? container->GetCurrentPatch() : 0;
}

void CControl::OnAppearanceChanged() {
  NotifyParentChanged();
  Refresh();
}

void CControl::SetFirstPatchValueText(const std::u16string& text) {
  if (patch_count_ > 0) SetValueFromText(0, text);
}

// CControlPlugs, CMidiAutomator

const wv::ClassRecord& CControlPlugs::RuntimeClass() {
  static const wv::ClassRecord record{"CControlPlugs", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CControlPlugs>};
  return record;
}

void CControlPlugs::OnMenuCommand(int view_kind, int command_id) {
  if (command_id == 34922) return;
  CUG::OnMenuCommand(view_kind, command_id);
}

const wv::ClassRecord& CMidiAutomator::RuntimeClass() {
  static const wv::ClassRecord record{"CMidiAutomator", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CMidiAutomator>};
  return record;
}

// CFeedbackDelay

const wv::ClassRecord& CFeedbackDelay::RuntimeClass() {
  static const wv::ClassRecord record{"CFeedbackDelay", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CFeedbackDelay>};
  return record;
}

ug_base* CFeedbackDelay::CreateDspObject() {
  // Cleared before the base call, so a failed creation leaves no twin from an earlier build.
  twin_ = nullptr;
  pending_twin_.reset();
  ug_base* main = CUG::CreateDspObject();
  if (main == nullptr) return nullptr;
  // A module without this interface is returned alone, and BuildDsp then adds no twin.
  if (auto* half = dynamic_cast<IFeedbackDelayHalf*>(main)) {
    pending_twin_ = half->CreateOutputHalf();
    if (pending_twin_ != nullptr) {
      half->SetPartner(pending_twin_.get());
      if (auto* other = dynamic_cast<IFeedbackDelayHalf*>(pending_twin_.get())) {
        other->SetPartner(main);
      }
    }
  }
  return main;
}

void CFeedbackDelay::BuildDsp(IDspBuildTarget* target, IDspBuildTarget* patch_container) {
  CUG::BuildDsp(target, patch_container);
  // Nothing is pending once the twin has been handed over, so it is added once for each creation.
  if (target == nullptr || pending_twin_ == nullptr) return;
  ug_base* main = GetDspObject();
  // The plain pointer is taken before the move, because the steps below still need the twin after
  // ownership has gone to the target.
  twin_ = pending_twin_.get();
  target->AddModule(std::move(pending_twin_));
  target->SetUpFromDesign(twin_, this, patch_container);
  if (main == nullptr) return;
  for (const char16_t* name : {u"Audio Out", u"Delay Time Out"}) {
    UPlug* from = FindDeclaredPin(main, name);
    UPlug* to = FindDeclaredPin(twin_, name);
    if (from != nullptr && to != nullptr) from->redirect = to;
  }
}

void CFeedbackDelay::ClearDspObject() {
  CUG::ClearDspObject();
  twin_ = nullptr;
  pending_twin_.reset();
}

// control_ob_base, control_ob

const wv::ClassRecord& control_ob_base::RuntimeClass() {
  static const wv::ClassRecord record{"control_ob_base", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<control_ob_base>};
  return record;
}

void control_ob_base::Serialize(wv::Archive& archive) {
  // The reads follow the stored order. The object reference must be read even though it is
  // dropped, or the rectangle would be taken from the wrong bytes.
  CUG::Serialize(archive);
  (void)archive.ReadObjectOf<CDocOb>();  // not kept
  panel_rect_ = ReadViewRect(archive);
}

ViewRect control_ob_base::GetRect(int view_kind) {
  return GetRectWithPanel(panel_rect_, view_kind);
}

void control_ob_base::SetRect(int view_kind, const ViewRect& rect) {
  // An unchanged panel rectangle sends no notice, while the base class is called in either case.
  if (view_kind == VIEW_PANEL && !(rect == panel_rect_)) {
    panel_rect_ = rect;
    // The view kind travels as an integer inside the pointer argument, so a receiver must cast it
    // back and never dereference it.
    Notify(kDocObRectChanged, reinterpret_cast<void*>(std::intptr_t{VIEW_PANEL}));
  }
  CUG::SetRect(view_kind, rect);
}

const wv::ClassRecord& control_ob::RuntimeClass() {
  static const wv::ClassRecord record{"control_ob", 1, false, &control_ob_base::RuntimeClass(),
                                      &MakeDesignObject<control_ob>};
  return record;
}

void control_ob::Serialize(wv::Archive& archive) {
  control_ob_base::Serialize(archive);
  for (;;) {
    // Only the first number of a triple can end the list: 5, -1, 7, -1 is one triple and then the
    // end.
    if (archive.ReadInt() == -1) break;
    (void)archive.ReadInt();
    (void)archive.ReadInt();
  }
}

// These match the factory type that RegisterDesignObjects sets by module id; nothing here keeps
// the new object, so the caller takes it over.
CUG* CreateControlPlugsDesignObject(Module_Info* type) { return new CControlPlugs(type); }
CUG* CreateMidiAutomatorDesignObject(Module_Info* type) { return new CMidiAutomator(type); }
CUG* CreateFeedbackDelayDesignObject(Module_Info* type) { return new CFeedbackDelay(type); }
