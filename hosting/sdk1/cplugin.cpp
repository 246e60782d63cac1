/*
 * Keeps an older-interface module in a design and runs its panel part through two C-style
 * channels. PanelDispatch carries events such as mouse, paint, idle and pin changes to the part,
 * and PanelHostCallback brings the part's requests back to PanelHostCall, which picks the handler
 * by opcode. Both directions pass raw pointers and numbers, so the host word is looked up in
 * g_live_objects and panel handles among the module's own panel objects before use. Initialise has
 * to create the part before events can reach it, and an exception from the part switches it off
 * for good.
 */
#include "hosting/sdk1/cplugin.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "document/file_version.h"
#include "document/plug.h"
#include "document/plug_layers.h"
#include "engine/conversions.h"
#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "engine/wv_audio_master.h"
#include "hosting/sdk1/module_info_plugin.h"
#include "hosting/wvm_canvas_host.h"
#include "panel/panel_box.h"
#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/paths.h"
#include "values/control.h"
#include "values/variable.h"

namespace cplugin_cpp {
namespace {

constexpr int kRepaint = kDocObProgramsChanged;  // 28: the panel objects repaint
// The answer to GUI_HOST_GET_VERSION.
constexpr int kPanelHostVersion = 2;
// Walks up from a panel object stop here (a tree this deep is not a panel).
constexpr int kMaxAncestors = 256;

// The CPlugin2 objects alive in the process: a part's host word is looked up here before it is
// used as one.
std::mutex g_live_mutex;
// Holds the addresses as CPlugin2 pointers turned into void pointers, the same form Initialise
// hands to the part as its host word. A pointer to another base of the object could differ and
// would not be found.
std::unordered_set<const void*> g_live_objects;

// Null counts as empty, and reading stops at the limit, so a text without a closing zero is cut
// there instead of being read on.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  return text != nullptr ? ::strnlen(text, limit) : 0;
}

// The same rule for wide text; the limit counts 16-bit units, not bytes.
std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
  if (text == nullptr) return 0;
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

// Whether the plug's 8-bit texts are in code page 1252 (its description carries the mark of a
// "CK" module's text pin); otherwise UTF-8.
bool UsesCodePage1252(IPlug* plug) {
  auto* plug4 = dynamic_cast<CPlug4*>(plug);
  // A plug of another class has no description to ask, so its text is taken as UTF-8.
  if (plug4 == nullptr) return false;
  auto* description = dynamic_cast<InterfaceObject*>(plug4->LastLayer());
  return description != nullptr && (description->GetFlags() & IO_PASS_TO_RUNTIME) != 0;
}

// A null plug is allowed and means UTF-8: AddPin converts the name of a pin that does not exist
// yet. A null text becomes an empty string.
std::u16string TextFromPart(IPlug* plug, const char* text) {
  const std::string_view bytes(text != nullptr ? text : "",
                               BoundedLength(text, CPlugin2::kMaxTextBytes));
  return plug != nullptr && UsesCodePage1252(plug) ? wv::Windows1252ToUtf16(bytes)
                                                   : wv::Utf8ToUtf16(bytes);
}

// The reverse of TextFromPart: it makes the same code page choice for the same plug, so a text the
// part set comes back to it in the encoding it used.
std::string TextForPart(IPlug* plug, std::u16string_view text) {
  return UsesCodePage1252(plug) ? wv::Utf16ToWindows1252(text) : wv::Utf16ToUtf8(text);
}

// Copies `text` into a wide buffer of `capacity` units: at most capacity - 1 units and a zero.
void CopyToWideBuffer(std::u16string_view text, char16_t* buffer, intptr_t capacity) {
  // Without room for even the closing zero nothing is written. This check also keeps capacity - 1
  // from going negative before it is cast to an unsigned size below.
  if (buffer == nullptr || capacity <= 0) return;
  // With a capacity of 4, "abcdef" gives n = 3: "abc" is copied and the zero goes to buffer[3].
  // With a capacity of 1 only the zero is written.
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

// The typed value behind a GUI plug: an output's own value, or the value an input observes.
template <typename T, typename M>
variable_base<T, M>* TypedValue(IPlug* plug) {
  // T and M have to name the exact value class of the pin's datatype. With any other pair the cast
  // gives null, which callers treat as a pin without a typed value.
  if (plug->GetDirection() == DR_OUT) {
    return dynamic_cast<variable_base<T, M>*>(plug->GetGuiValue());
  }
  auto* control = dynamic_cast<control_std<T, M>*>(plug->GetGuiFeature());
  return control != nullptr ? control->GetVariable() : nullptr;
}

// The input's own observer, so that a value it writes is not told back to it.
generic_control* SenderOf(IPlug* plug) {
  // An output has no observer of its own to leave out, so its sender is null.
  return plug->GetDirection() == DR_OUT ? nullptr : plug->GetGuiFeature();
}

// Outputs show up here by their value and inputs by their observer. A pin with neither has just
// its default text, which callers read and write through GetValueText and SetValueText.
bool IsGuiPin(IPlug* plug) {
  return plug->GetGuiValue() != nullptr || plug->GetGuiFeature() != nullptr;
}

using EnumValue = variable_base<short, MetaData_enum>;
using TextValue = variable_base<std::u16string, MetaData_filename>;
using BoolValue = variable_base<bool, MetaData_none>;
using FloatValue = variable_base<float, MetaData_ranged<float>>;
using IntValue = variable_base<int, MetaData_none>;

// A GUI pin's value as text; false when the pin has no typed value of its datatype.
bool GuiValueText(IPlug* plug, std::u16string* text) {
  // Each datatype is tied to one value class. GetPinValue parses this text back into a number for
  // the integer kinds, so a bool has to be "1" or "0" and an enum its number rather than the name
  // of its entry.
  switch (plug->GetDatatype()) {
    case DT_ENUM:
      if (auto* v = TypedValue<short, MetaData_enum>(plug))
        return *text = IntToText(v->GetValue()), true;
      break;
    case DT_TEXT:
      if (auto* v = TypedValue<std::u16string, MetaData_filename>(plug)) {
        return *text = v->GetValue(), true;
      }
      break;
    case DT_BOOL:
      if (auto* v = TypedValue<bool, MetaData_none>(plug))
        return *text = v->GetValue() ? u"1" : u"0", true;
      break;
    case DT_FLOAT:
      if (auto* v = TypedValue<float, MetaData_ranged<float>>(plug)) {
        return *text = FloatToText(v->GetValue(), -1), true;
      }
      break;
    case DT_INT:
      if (auto* v = TypedValue<int, MetaData_none>(plug))
        return *text = IntToText(v->GetValue()), true;
      break;
    default:
      break;
  }
  return false;
}

// Sets a GUI pin's typed value from text (observers hear only a change); false without one.
bool SetGuiValueText(IPlug* plug, const std::u16string& text) {
  // Passed with every SetValue below. Without it, an input that writes its value would be told of
  // its own change.
  generic_control* sender = SenderOf(plug);
  switch (plug->GetDatatype()) {
    case DT_ENUM:
      if (auto* v = TypedValue<short, MetaData_enum>(plug)) {
        v->SetValue(static_cast<short>(WStringToInt(text)), sender);
        return true;
      }
      break;
    case DT_TEXT:
      if (auto* v = TypedValue<std::u16string, MetaData_filename>(plug)) {
        v->SetValue(text, sender);
        return true;
      }
      break;
    case DT_BOOL:
      if (auto* v = TypedValue<bool, MetaData_none>(plug)) {
        // Every number other than zero is true, so "2" sets the same value as "1".
        v->SetValue(WStringToInt(text) != 0, sender);
        return true;
      }
      break;
    case DT_FLOAT:
      if (auto* v = TypedValue<float, MetaData_ranged<float>>(plug)) {
        v->SetValue(static_cast<float>(StringToDouble(text)), sender);
        return true;
      }
      break;
    case DT_INT:
      if (auto* v = TypedValue<int, MetaData_none>(plug)) {
        v->SetValue(WStringToInt(text), sender);
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

// AddPin asks this before it builds anything, because the datatype is a bare number from the part
// and goes straight into the new pin's description.
bool IsKnownDatatype(intptr_t datatype) {
  switch (datatype) {
    case DT_ENUM:
    case DT_TEXT:
    case DT_MIDI:
    case DT_DOUBLE:
    case DT_BOOL:
    case DT_AUDIO:
    case DT_FLOAT:
    case DT_INT:
    case DT_BLOB:
      return true;
    default:
      return false;
  }
}

// Changes A to Z and leaves all other characters as they are, so the result does not depend on the
// locale.
std::u16string ToLowerAscii(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace
}  // namespace cplugin_cpp

// CPlugin

CPlugin::CPlugin(Module_Info* type) : CUG(type) {
  // With a null type the id stays empty until SetModuleId supplies one.
  if (type != nullptr) module_id_ = type->GetId();
}

CPlugin::~CPlugin() = default;

const wv::ClassRecord& CPlugin::RuntimeClass() {
  // A local static is built on the first call, and building it asks for the base class's record,
  // so the base record exists first whatever the order of calls.
  static const wv::ClassRecord record{"CPlugin", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<CPlugin>};
  return record;
}

void CPlugin::Serialize(wv::Archive& archive) {
  // The base part comes first in the stream. The id that may follow it can be read only from that
  // position.
  CUG::Serialize(archive);
  // Older designs name the module type here rather than in the CDocOb part.
  if (get_file_version() < kTypeInDocObVersion) SetModuleId(archive.ReadString());
}

void CPlugin::SetModuleId(const std::u16string& id) {
  // The id asked for is kept even when the type found below is the fallback, so a module whose
  // type is not registered does not lose its own name.
  module_id_ = id;
  ModuleDatabase& registry = GetModuleDatabase();
  Module_Info* type = registry.FindModule(id);
  if (type == nullptr) type = registry.FindModule(kFallbackTypeId);
  SetModuleInfo(type);
}

bool CPlugin::IsExcluded() {
  Module_Info* type = GetModuleInfo();
  // A module standing on the fallback type has no code of its own type behind it, so it is
  // excluded whatever the base class would answer.
  if (type != nullptr && type->GetId() == kFallbackTypeId) return true;
  return CUG::IsExcluded();
}

// CPlugin2

CPlugin2::CPlugin2(Module_Info* type)
    : CPlugin(type), hasOwnerDrawn(static_cast<CDocOb*>(this), false) {
  // The object is entered before any part exists, so requests a part makes while it is still being
  // created in Initialise are already answered.
  std::lock_guard lock(cplugin_cpp::g_live_mutex);
  cplugin_cpp::g_live_objects.insert(static_cast<const void*>(this));
}

CPlugin2::~CPlugin2() {
  {
    // Taken out before anything is torn down. From here on PanelHostCallback answers 0, including
    // to calls the part makes while it handles GUI_MOD_CLOSE below. The inner block frees the
    // mutex before the part is called, since the callback locks the same mutex.
    std::lock_guard lock(cplugin_cpp::g_live_mutex);
    cplugin_cpp::g_live_objects.erase(static_cast<const void*>(this));
  }
  // The panel objects stop calling this part first.
  CDocOb::NotifyRelease(kDocObGoingAway);
  panel_objects_.clear();
  if (idle_joined_) StopIdle();
  // The close goes through PanelDispatch like other calls, so a part that was switched off after
  // an exception is not entered again even here.
  if (panel_part_ != nullptr) PanelDispatch(GUI_MOD_CLOSE);
}

const wv::ClassRecord& CPlugin2::RuntimeClass() {
  static const wv::ClassRecord record{"CPlugin2", 1, false, &CPlugin::RuntimeClass(),
                                      &MakeDesignObject<CPlugin2>};
  return record;
}

void CPlugin2::Serialize(wv::Archive& archive) {
  CPlugin::Serialize(archive);
  // The rectangle follows the CPlugin part in the stream, so the base call above has to read its
  // share first.
  panel_rect_ = ReadViewRect(archive);
}

void CPlugin2::Initialise(bool loaded) {
  CPlugin::Initialise(loaded);
  // One part for each object: a second Initialise keeps the part that is there and does not open
  // it again.
  if (panel_part_ != nullptr) return;
  auto* info = dynamic_cast<Module_Info_Plugin*>(GetModuleInfo());
  if (info == nullptr) return;
  panel_part_ = info->CreateGuiInstance(static_cast<void*>(this), &CPlugin2::PanelHostCallback);
  // The open call follows the assignment because PanelDispatch reads panel_part_ and would answer
  // 0 while it is null. The index tells the part whether the module was loaded (1) or newly made
  // (0).
  if (panel_part_ != nullptr) PanelDispatch(GUI_MOD_OPEN, loaded ? 1 : 0);
}

// Judged by the class of the type: one that is not a Module_Info_Plugin has no library to make a
// part from. No type at all counts as missing too.
bool CPlugin2::LibraryMissing() const {
  return dynamic_cast<Module_Info_Plugin*>(GetModuleInfo()) == nullptr;
}

intptr_t CPlugin2::PanelDispatch(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                 float number) {
  // Event handlers can call this without checking for a part. With no part, a switched-off part or
  // no dispatcher the answer is 0, the same as from a part that has nothing to say.
  if (panel_part_ == nullptr || panel_disabled_ || panel_part_->dispatcher == nullptr) return 0;
  try {
    return panel_part_->dispatcher(panel_part_, opcode, index, value, pointer, number);
  } catch (...) {
    // An exception must not travel on into the panel code that sent the event. The part's state is
    // unknown after it, so the part gets no further calls.
    DisablePanelPart();
    return 0;
  }
}

void CPlugin2::DisablePanelPart() noexcept {
  if (panel_disabled_) return;
  // Set before the message is shown, so a call that arrives in the meantime is already refused and
  // a second failure does not get here again.
  panel_disabled_ = true;
  auto* info = dynamic_cast<Module_Info_Plugin*>(GetModuleInfo());
  // The type decides whether this failure is still to be reported. If it says no, the part is
  // switched off without a message.
  if (info != nullptr && !info->TakeFailureReport()) return;
  // Building the text or showing it may throw, and an exception leaving this noexcept function
  // would end the process.
  try {
    wv::ShowMessage(u"Module " + GetModuleId() + u" failed with an exception and is switched off.");
  } catch (...) {
  }
}

ViewRect CPlugin2::GetRect(int view_kind) { return GetRectWithPanel(panel_rect_, view_kind); }

void CPlugin2::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

// On a panel, a module whose part has set no width gets no title, since there is nothing for the
// title to belong to. Other views show it whatever the size.
void CPlugin2::CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  if (view == nullptr) return;
  // A module whose library is missing still stands on the panel, as its placeholder.
  const bool placeholder = panel_part_ == nullptr && LibraryMissing();
  if ((view->GetViewFlags() & VIEW_PANEL) != 0 && part_size_.cx <= 0 && !placeholder) return;
  CPlugin::CreateTitleVisual(view, pin_owners);
}

void CPlugin2::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr) return;
  const int view_kind = view->GetViewFlags();
  const bool panel_view = (view_kind & VIEW_PANEL) != 0;
  if (panel_part_ == nullptr) {
    // The module's library is missing: the panel shows that it is.
    if (panel_view && LibraryMissing()) view->AddOwnedChild(new wvm_gui_placeholder());
    return;
  }
  // The width alone decides: a part that never sent GUI_HOST_SET_SIZE, or sent a width of 0, has
  // no panel object.
  if (panel_disabled_ || part_size_.cx <= 0) return;
  if (!panel_view && (part_flags_ & kFlagPanelViewOnly) != 0) return;
  if ((part_flags_ & kFlagParentKeepsSize) != 0)
    view->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, true);
  hasOwnerDrawn::CreatePanelGui(view, view_kind);
}

void CPlugin2::OnLineRemoved(IPlug* plug) {
  // The pin is told to the part by its position. A negative result means the plug is not among
  // this module's pins, and the part hears nothing.
  const int position = GetPlugIndex(plug);
  if (position >= 0) PanelDispatch(GUI_MOD_PIN_DISCONNECTED, position);
}

int CPlugin2::PositionOfGuiValue(const void* value_or_control) const {
  // Null has to be turned away first: a pin without a value or an observer returns null for it and
  // would match.
  if (value_or_control == nullptr) return -1;
  for (int i = 0; i < GetPlugCount(); ++i) {
    IPlug* plug = GetPlug(i);
    if (static_cast<const void*>(plug->GetGuiValue()) == value_or_control ||
        static_cast<const void*>(plug->GetGuiFeature()) == value_or_control) {
      return i;
    }
  }
  return -1;
}

void CPlugin2::OnFeatureChanged(generic_feature* feature) {
  CPlugin::OnFeatureChanged(feature);
  // The same notice serves outputs here and inputs in OnControlValueChanged. The part gets just
  // the position and asks for the value itself, for example with GUI_HOST_GET_PIN_VALUE.
  const int position = PositionOfGuiValue(feature);
  if (position >= 0) PanelDispatch(GUI_MOD_PIN_CHANGED, position);
}

void CPlugin2::OnControlValueChanged(generic_control* control) {
  CPlugin::OnControlValueChanged(control);
  const int position = PositionOfGuiValue(control);
  if (position >= 0) PanelDispatch(GUI_MOD_PIN_CHANGED, position);
}

void CPlugin2::OnMessage(int message_id, my_input_stream& payload) {
  if (message_id != kMsgSdk) {
    CPlugin::OnMessage(message_id, payload);
    return;
  }
  std::int32_t value = 0;
  std::vector<std::uint8_t> bytes;
  // A payload that cannot be read is dropped whole, so the part never sees half a message.
  if (!ReadSdkPayload(payload, &value, &bytes)) return;
  // The byte count goes in the index and the sender's number in the value, the same places
  // SendToDsp takes them from in the other direction. The bytes belong to this function and last
  // for this call only.
  PanelDispatch(GUI_MOD_MESSAGE, static_cast<intptr_t>(bytes.size()), value, bytes.data());
}

bool CPlugin2::OnIdle() {
  // The flag takes the part's answer, so it agrees with what is returned here, and the
  // GUI_HOST_SET_IDLE case and the destructor can rely on it. A missing or switched-off part
  // answers as one that wants no more idle calls.
  idle_joined_ = HasPanelPart() && PanelDispatch(GUI_MOD_IDLE) != 0;
  return idle_joined_;
}

// The owner-drawn panel object

void CPlugin2::SendMouse(int32_t opcode, CVisualOb* visual, unsigned flags, int x, int y) {
  if (visual == nullptr) return;
  const wv::gfx::RECT r = visual->GetRect();
  // The record lives on the stack, so it is valid during the call only. Its last field is the
  // handle the part sends back in capture requests.
  wvm_panel_record record{r.right - r.left, r.bottom - r.top, visual};
  // The index and value are taken by x and y, so the flags travel in the float. A float holds
  // whole numbers exactly up to 16777216, which leaves 24 bits for flags.
  PanelDispatch(opcode, x, y, &record, static_cast<float>(flags));
}

void CPlugin2::OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) {
  SendMouse(GUI_MOD_MOUSE_DOWN, visual, flags, x, y);
}

void CPlugin2::OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) {
  SendMouse(GUI_MOD_MOUSE_UP, visual, flags, x, y);
}

void CPlugin2::OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) {
  SendMouse(GUI_MOD_MOUSE_MOVE, visual, flags, x, y);
}

// Sends the same record as the mouse calls, with no position, so the part learns the size and the
// handle of the object shown or hidden.
void CPlugin2::SendShowHide(int32_t opcode, CVisualOb* visual) {
  if (visual == nullptr) return;
  const wv::gfx::RECT r = visual->GetRect();
  wvm_panel_record record{r.right - r.left, r.bottom - r.top, visual};
  PanelDispatch(opcode, 0, 0, &record);
}

void CPlugin2::OnShow(CVisualOb* visual) { SendShowHide(GUI_MOD_SHOW, visual); }

void CPlugin2::OnHide(CVisualOb* visual) { SendShowHide(GUI_MOD_HIDE, visual); }

void CPlugin2::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  if (visual == nullptr || !HasPanelPart()) return;
  const wv::gfx::RECT r = visual->GetRect();
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  // The part draws only inside its own rectangle, whatever it asks; the clip of the caller comes
  // back afterwards.
  const int saved = dc.SaveDC();
  // The origin is the object's own top left corner, so the rectangle starts at 0, 0 whatever
  // GetRect gives as its position.
  dc.IntersectClipRect(0, 0, width, height);
  // The canvas gets a copy of the font, because FontOf points into fonts_ and a GetFontInfo call
  // during painting can make that vector move its elements.
  WvmCanvasHost canvas(dc, width, height, [this](intptr_t handle) -> std::optional<wv::gfx::Font> {
    const wv::gfx::Font* font = FontOf(handle);
    if (font == nullptr) return std::nullopt;
    return *font;
  });
  wvm_panel_record record{width, height, visual};
  PanelDispatch(GUI_MOD_PAINT, reinterpret_cast<intptr_t>(canvas.Table()), 0, &record);
  // Reached even when the part throws while painting, since PanelDispatch catches the exception.
  // Otherwise the caller would be left with the narrowed clip.
  dc.RestoreDC(saved);
}

void CPlugin2::OnPanelCreated(CVisualOb* visual) {
  // Membership in this set is what makes an object usable as a handle. OnPanelDestroyed has to
  // take it out again, or a stale handle would still be accepted and followed.
  if (visual != nullptr) panel_objects_.insert(visual);
}

void CPlugin2::OnPanelDestroyed(CVisualOb* visual) { panel_objects_.erase(visual); }

void CPlugin2::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = part_size_;
}

// The given pointer is compared and never followed, so a handle to a destroyed object does no harm
// here. Ancestors count as known because GUI_HOST_GET_PARENT hands them out and the part may pass
// them back.
bool CPlugin2::IsKnownPanelObject(const void* object) const {
  if (object == nullptr) return false;
  for (CVisualOb* own : panel_objects_) {
    int depth = 0;
    for (CVisualOb* o = own; o != nullptr && depth < cplugin_cpp::kMaxAncestors;
         o = o->GetParent(), ++depth) {
      if (static_cast<const void*>(o) == object) return true;
    }
  }
  return false;
}

CVisualOb* CPlugin2::KnownPanelObject(intptr_t handle) const {
  const void* object = reinterpret_cast<const void*>(handle);
  // The cast back is right only because the walk compared CVisualOb pointers turned into void
  // pointers, the same form the handles were given out in.
  return IsKnownPanelObject(object) ? static_cast<CVisualOb*>(const_cast<void*>(object)) : nullptr;
}

const wv::gfx::Font* CPlugin2::FontOf(intptr_t handle) const {
  // Handles count from 1, so 0 can mean no font. Handle 1 is fonts_[0], and with two fonts held, 3
  // is refused.
  if (handle <= 0 || static_cast<std::size_t>(handle) > fonts_.size()) return nullptr;
  return &fonts_[static_cast<std::size_t>(handle - 1)].second;
}

void CPlugin2::NotifyParentChildChanged() {
  if (CDocOb* parent = GetParent()) parent->Notify(kDocObChildChanged, this);
}

// The panel host callback

intptr_t CPlugin2::PanelHostCallback(wvm_module_struct* record, int32_t opcode, intptr_t index,
                                     intptr_t value, void* pointer, float number) {
  if (record == nullptr) return 0;
  void* host = record->host;
  {
    // The lock covers the lookup only. A request can lead back here, for instance when a pin it
    // sets changes and the part is told and asks again, and this mutex cannot be locked twice by
    // one thread.
    std::lock_guard lock(cplugin_cpp::g_live_mutex);
    if (cplugin_cpp::g_live_objects.count(host) == 0) return 0;
  }
  return static_cast<CPlugin2*>(host)->PanelHostCall(opcode, index, value, pointer, number);
}

intptr_t CPlugin2::PanelHostCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                                 float number) {
  // The meaning of index, value, pointer and number changes with the opcode. Cases that have
  // nothing to report, and unknown opcodes, answer 0.
  switch (opcode) {
    case GUI_HOST_INVALIDATE:
      Notify(cplugin_cpp::kRepaint, nullptr);
      return 0;
    case GUI_HOST_GET_HANDLE:
      return GetHandle();
    case GUI_HOST_SEND_TO_DSP:
      return SendToDsp(index, value, pointer);
    case GUI_HOST_SET_SIZE:
      // Limits both sides to 0 through 65536 before they are narrowed to 32 bits: -5 becomes 0 and
      // 100000 becomes 65536. The size is only stored here; GetPanelSize gives it out.
      part_size_ = {static_cast<std::int32_t>(std::clamp<intptr_t>(index, 0, 1 << 16)),
                    static_cast<std::int32_t>(std::clamp<intptr_t>(value, 0, 1 << 16))};
      return 0;
    case GUI_HOST_SET_PARENT_FLAG:
      // Changes this one bit and keeps the others, unlike GUI_HOST_SET_FLAGS, which replaces the
      // whole word and so also overwrites what was set here.
      part_flags_ =
          index >= 1 ? (part_flags_ | kFlagParentKeepsSize) : (part_flags_ & ~kFlagParentKeepsSize);
      return 0;
    case GUI_HOST_GET_PIN_COUNT:
      return GetPlugCount();
    case GUI_HOST_SET_PIN_TEXT:
      return SetPinText(index, static_cast<const char*>(pointer));
    case GUI_HOST_GET_PIN_TEXT:
      return GetPinText(index);
    case GUI_HOST_ADD_PIN:
      return AddPin(index, value, static_cast<const char*>(pointer));
    case GUI_HOST_GET_FONT_INFO:
      return GetFontInfo(index, reinterpret_cast<const char16_t*>(value),
                         static_cast<std::int32_t*>(pointer));
    case GUI_HOST_USE_WINDOW:
      SetWindowForm(index != 0);
      return 0;
    case GUI_HOST_GET_WINDOW:
      // Child windows are windows of the editor's own window system, not X11 windows: there is
      // no id to give.
      return 0;
    case GUI_HOST_SET_FLAGS:
      part_flags_ = static_cast<int>(index);
      return 0;
    case GUI_HOST_GET_PIN_VALUE:
      return GetPinValue(index, pointer);
    case GUI_HOST_SET_PIN_VALUE:
      return SetPinValue(index, value, number);
    case GUI_HOST_SET_PIN_LIST:
      return SetPinList(index, static_cast<const char*>(pointer));
    case GUI_HOST_GET_PIN_LIST:
      return GetPinList(index, value, static_cast<char16_t*>(pointer));
    case GUI_HOST_SET_CAPTURE:
    case GUI_HOST_RELEASE_CAPTURE:
    case GUI_HOST_HAS_CAPTURE: {
      // The record comes back from the part, so its object is looked up before it is used.
      // Ancestors are not accepted here: a part can capture the mouse only for its own panel
      // objects.
      const auto* record = static_cast<const wvm_panel_record*>(pointer);
      if (record == nullptr ||
          panel_objects_.count(static_cast<CVisualOb*>(record->panel_object)) == 0) {
        return 0;
      }
      auto* object = static_cast<CVisualOb*>(record->panel_object);
      if (opcode == GUI_HOST_SET_CAPTURE) {
        object->SetMouseCapture();
      } else if (opcode == GUI_HOST_RELEASE_CAPTURE) {
        // Releases only a capture this object holds, so one part cannot take the mouse away from
        // another object.
        if (CVisualOb::GetMouseCapture() == object) CVisualOb::ReleaseMouseCapture();
      } else {
        return CVisualOb::GetMouseCapture() == object ? 1 : 0;
      }
      return 0;
    }
    case GUI_HOST_SEND_TO_AUDIO_MASTER:
      return SendToAudioMaster(pointer);
    case GUI_HOST_SET_IDLE:
      // The flag pairs the calls: asking twice starts idle once, and a stop without a start does
      // nothing.
      if (index != 0 && !idle_joined_) {
        idle_joined_ = true;
        StartIdle();
      } else if (index == 0 && idle_joined_) {
        idle_joined_ = false;
        StopIdle();
      }
      return 0;
    case GUI_HOST_GET_MODULE_FILE: {
      Module_Info* type = GetModuleInfo();
      // The value is the buffer's capacity in 16-bit units, closing zero included. Without a type
      // the part gets an empty text.
      cplugin_cpp::CopyToWideBuffer(type != nullptr ? type->GetLibraryPath() : std::u16string(),
                                    static_cast<char16_t*>(pointer), value);
      return 0;
    }
    case GUI_HOST_RESOLVE_FILENAME:
      return ResolveFileName(value, static_cast<char16_t*>(pointer));
    case GUI_HOST_GET_VERSION:
      return cplugin_cpp::kPanelHostVersion;
    case GUI_HOST_REMOVE_PIN:
      return RemovePin(index);
    case GUI_HOST_GET_PARENT: {
      // The parent returned can be used as a handle in turn, so a part can climb the tree one call
      // at a time.
      CVisualOb* object = KnownPanelObject(index);
      return object != nullptr ? reinterpret_cast<intptr_t>(object->GetParent()) : 0;
    }
    case GUI_HOST_MAP_POINT: {
      CVisualOb* object = KnownPanelObject(index);
      CVisualOb* other = KnownPanelObject(value);
      auto* point = static_cast<std::int32_t*>(pointer);
      // The pointer is to two 32-bit integers, x then y, which are replaced in place. When either
      // object is unknown they stay as they were.
      if (object == nullptr || other == nullptr || point == nullptr) return 0;
      wv::gfx::POINT p{point[0], point[1]};
      object->MapPointTo(other, &p);
      point[0] = p.x;
      point[1] = p.y;
      return 0;
    }
    case GUI_HOST_TO_SCREEN: {
      CVisualOb* object = KnownPanelObject(index);
      auto* point = static_cast<std::int32_t*>(pointer);
      if (object == nullptr || point == nullptr) return 0;
      const wv::gfx::POINT p = object->LocalToScreen(point[0], point[1]);
      point[0] = p.x;
      point[1] = p.y;
      return 0;
    }
    case GUI_HOST_INVALIDATE_RECT: {
      CVisualOb* object = KnownPanelObject(index);
      const auto* rect = static_cast<const std::int32_t*>(pointer);
      if (object != nullptr && rect != nullptr) {
        object->InvalidateArea(wv::gfx::RECT{rect[0], rect[1], rect[2], rect[3]});
      }
      return 0;
    }
    case GUI_HOST_GET_DOCUMENT_FLAG:
      // No document flag of this plug-in means anything to a module's panel part.
      return 0;
    default:
      return 0;
  }
}

intptr_t CPlugin2::SendToDsp(intptr_t count, intptr_t id, const void* data) {
  // The length is checked before it is used to size the payload, so a negative or huge count is
  // dropped. Null data is fine only for an empty message.
  if (count < 0 || count > kMaxSdkMessageBytes || (count > 0 && data == nullptr)) return 0;
  ug_base* module = GetDspObject();
  auto* engine = module != nullptr ? dynamic_cast<WvAudioMaster*>(module->master) : nullptr;
  // Messages sent while no engine is running are dropped and not kept for later. The part gets 0
  // either way and cannot tell.
  if (engine == nullptr || !engine->IsRunning()) return 0;
  const auto id32 = static_cast<std::int32_t>(id);
  const auto count32 = static_cast<std::int32_t>(count);
  // Layout: the id in 4 bytes, the count in 4 bytes, then the data. An id of 7 with 4 bytes of
  // data makes a payload of 12 bytes.
  std::vector<std::uint8_t> payload(8 + static_cast<std::size_t>(count));
  std::memcpy(payload.data(), &id32, 4);
  std::memcpy(payload.data() + 4, &count32, 4);
  if (count > 0) std::memcpy(payload.data() + 8, data, static_cast<std::size_t>(count));
  engine->SendGuiMessage(GetHandle(), "sdk", payload.data(), static_cast<int>(payload.size()));
  return 0;
}

intptr_t CPlugin2::SendToAudioMaster(const void* pointer) {
  const auto* request = static_cast<const wvm_audio_master_request*>(pointer);
  if (request == nullptr) return 0;
  ug_base* module = GetDspObject();
  auto* engine = module != nullptr ? dynamic_cast<WvAudioMaster*>(module->master) : nullptr;
  if (engine == nullptr) return 0;
  // The request is passed on field by field and the engine's answer goes back to the part, unlike
  // SendToDsp, whose answer is 0.
  return engine->CallHost(request->opcode, request->index, request->value, request->pointer,
                          request->number);
}

intptr_t CPlugin2::SetPinText(intptr_t position, const char* text) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr || text == nullptr) return 0;
  const std::u16string wide = cplugin_cpp::TextFromPart(plug, text);
  // The typed value is tried first so that its observers hear the change. A pin that is not on the
  // GUI side, or has no value of its datatype, takes the text as its default.
  if (!cplugin_cpp::IsGuiPin(plug) || !cplugin_cpp::SetGuiValueText(plug, wide))
    plug->SetValueText(wide);
  return 0;
}

intptr_t CPlugin2::GetPinText(intptr_t position) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr) return 0;
  std::u16string text;
  if (!cplugin_cpp::IsGuiPin(plug) || !cplugin_cpp::GuiValueText(plug, &text))
    text = plug->GetValueText();
  // The part receives a bare pointer, so the text has to outlive this call and is held in the
  // object. The next request for any pin's text replaces it.
  pin_text_ = cplugin_cpp::TextForPart(plug, text);
  return reinterpret_cast<intptr_t>(pin_text_.c_str());
}

intptr_t CPlugin2::AddPin(intptr_t datatype, intptr_t direction_code, const char* name) {
  if (!cplugin_cpp::IsKnownDatatype(datatype)) return 0;
  // Code 1 is an input, 0 an output, and any other number a minimised output: 2 gives DR_OUT with
  // minimised set.
  const int direction = direction_code == 1 ? DR_IN : DR_OUT;
  const bool minimised = direction_code != 0 && direction_code != 1;
  auto description = std::make_unique<PlugDescriptionSelfContained>(
      GetPlugCount(), cplugin_cpp::TextFromPart(nullptr, name), static_cast<int>(datatype),
      direction, minimised);
  IPlug* plug = AddPlug(std::make_unique<CPlugSdk2Dynamic>(this, std::move(description)));
  if (plug == nullptr) return 0;
  plug->AddDecorator(std::make_unique<Plug_decorator_sdk2>());
  plug->Initialise(false);
  NotifyParentChildChanged();
  return 0;
}

intptr_t CPlugin2::RemovePin(intptr_t position) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr) return 0;
  RemovePlug(plug);
  // The pins after the removed one move down by one place, so the part has to count its positions
  // anew.
  NotifyParentChildChanged();
  return 0;
}

intptr_t CPlugin2::GetFontInfo(intptr_t object, const char16_t* style, std::int32_t* out) {
  CVisualOb* visual = KnownPanelObject(object);
  if (visual == nullptr || style == nullptr) return 0;
  SkinInfo* skin = visual->GetSkin();
  if (skin == nullptr) return 0;
  const std::u16string name = cplugin_cpp::ToLowerAscii(
      std::u16string(style, cplugin_cpp::BoundedLength(style, kMaxTextBytes)));
  const SkinFontInfo* info = nullptr;
  for (std::size_t i = 0; i < skin->StyleCount(); ++i) {
    // The name asked for has been put in lower case, so a category matches only when it is stored
    // that way.
    if (skin->StyleAt(i).category == name) {
      info = &skin->StyleAt(i);
      break;
    }
  }
  if (info == nullptr) return 0;
  // A null pointer asks for the handle alone. Otherwise there must be room for five 32-bit
  // integers.
  if (out != nullptr) {
    out[0] = info->size;
    out[1] = info->colour;
    out[2] = info->background;
    out[3] = static_cast<std::int32_t>(info->style);
    out[4] = info->GetCharSize().cy;
  }
  // One handle per style: asking again gives the same one.
  for (std::size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].first == info) return static_cast<intptr_t>(i + 1);
  }
  // The new handle is the size after adding: the first style asked for gets 1, the second 2.
  // Entries are not removed here, so handles given out earlier keep their meaning.
  fonts_.emplace_back(info, info->GetFont());
  return static_cast<intptr_t>(fonts_.size());
}

intptr_t CPlugin2::GetPinValue(intptr_t position, void* out) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  // A position without a pin is the one case that answers 1. A null buffer and a datatype that is
  // not a number answer 0 and write nothing.
  if (plug == nullptr) return 1;
  if (out == nullptr) return 0;
  const bool gui = cplugin_cpp::IsGuiPin(plug);
  switch (plug->GetDatatype()) {
    case DT_ENUM:
    case DT_BOOL:
    case DT_INT: {
      std::int32_t result = 0;
      std::u16string text;
      if (gui && cplugin_cpp::GuiValueText(plug, &text)) {
        result = WStringToInt(text);
      } else {
        result = WStringToInt(plug->GetValueText(), 10);
      }
      // Copied as bytes because the part's pointer has no type and its alignment is not known.
      // Enum, bool and int are all written as 4 bytes.
      std::memcpy(out, &result, sizeof result);
      return 0;
    }
    case DT_FLOAT: {
      float result = 0.0f;
      if (auto* v = gui ? cplugin_cpp::TypedValue<float, MetaData_ranged<float>>(plug) : nullptr) {
        result = v->GetValue();
      } else {
        result = static_cast<float>(StringToDouble(plug->GetValueText()));
      }
      std::memcpy(out, &result, sizeof result);
      return 0;
    }
    default:
      return 0;
  }
}

intptr_t CPlugin2::SetPinValue(intptr_t position, intptr_t integer, float number) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr) return 0;
  const int datatype = plug->GetDatatype();
  if (datatype != DT_ENUM && datatype != DT_BOOL && datatype != DT_INT && datatype != DT_FLOAT) {
    return 0;
  }
  // An integer beyond 32 bits is held at the nearest limit instead of wrapping: 5000000000 becomes
  // 2147483647.
  const std::u16string text =
      datatype == DT_FLOAT
          ? FloatToText(number, -1)
          : IntToText(static_cast<int>(std::clamp<intptr_t>(integer, INT32_MIN, INT32_MAX)));
  if (cplugin_cpp::IsGuiPin(plug)) {
    generic_control* sender = cplugin_cpp::SenderOf(plug);
    if (datatype == DT_FLOAT) {
      if (auto* v = cplugin_cpp::TypedValue<float, MetaData_ranged<float>>(plug)) {
        // A float goes in directly rather than through the text, so no digits can be lost on the
        // way.
        v->SetValue(number, sender);
        return 0;
      }
    } else if (cplugin_cpp::SetGuiValueText(plug, text)) {
      return 0;
    }
  }
  // Reached by pins that are not on the GUI side and by those without a typed value: the number
  // becomes the default text.
  plug->SetValueText(text);
  return 0;
}

intptr_t CPlugin2::SetPinList(intptr_t position, const char* text) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr || text == nullptr) return 0;
  const std::u16string list = cplugin_cpp::TextFromPart(plug, text);
  // The list belongs to the value's metadata: entries for an enum, a file extension for a text. A
  // pin without such a typed value, or of another datatype, ignores the request.
  if (plug->GetDatatype() == DT_ENUM) {
    if (auto* v = cplugin_cpp::TypedValue<short, MetaData_enum>(plug))
      v->GetMetaData()->SetEnumList(list);
  } else if (plug->GetDatatype() == DT_TEXT) {
    if (auto* v = cplugin_cpp::TypedValue<std::u16string, MetaData_filename>(plug)) {
      v->GetMetaData()->SetFileExtension(list);
    }
  }
  return 0;
}

intptr_t CPlugin2::GetPinList(intptr_t position, intptr_t capacity, char16_t* buffer) {
  IPlug* plug =
      position >= 0 && position < GetPlugCount() ? GetPlug(static_cast<int>(position)) : nullptr;
  if (plug == nullptr) return 0;
  const std::u16string list =
      plug->GetDatatype() == DT_ENUM ? plug->GetEnumList() : plug->GetFileExtension();
  // A capacity of 0 asks for the room needed, closing zero included: "a,b" answers 4. The part can
  // then call again with a buffer of that size.
  if (capacity == 0) return static_cast<intptr_t>(list.size()) + 1;
  cplugin_cpp::CopyToWideBuffer(list, buffer, capacity);
  return 0;
}

intptr_t CPlugin2::ResolveFileName(intptr_t capacity, char16_t* name) {
  if (name == nullptr || capacity <= 0) return 0;
  // The buffer is both input and output. The name is copied out first, and reading stops at the
  // capacity if there is no closing zero.
  std::u16string path(name, cplugin_cpp::BoundedLength(name, static_cast<std::size_t>(capacity)));
  std::replace(path.begin(), path.end(), u'\\', u'/');
  // A relative name is one of the plug-in's own files: its data folder holds them.
  if (!path.empty() && path[0] != u'/') {
    IDesignDocument* document = GetDocument();
    const std::u16string folder =
        document != nullptr ? document->GetPluginDataFolder() : std::u16string();
    // The folder is put in front as it is, with no separator added, so it has to end with its own.
    // Without a document or a folder the name stays relative.
    if (!folder.empty()) path = folder + path;
  }
  // The full path can be longer than the name that came in. It is cut to the capacity, and the
  // part is not told.
  cplugin_cpp::CopyToWideBuffer(path, name, capacity);
  return 0;
}

// Registration

CUG* CreatePluginDesignObject(Module_Info* type) { return new CPlugin(type); }
CUG* CreatePlugin2DesignObject(Module_Info* type) { return new CPlugin2(type); }

void RegisterOlderSdkDesignClasses(wv::ClassRegistry& classes) {
  classes.Register(CPlugin::RuntimeClass());
  classes.Register(CPlugin2::RuntimeClass());
}
