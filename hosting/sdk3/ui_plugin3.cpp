/*
 * Connects the GUI object of an SDK3 module to the panel, either by letting it paint on the
 * panel's surface or by giving it a native child window. CreateSdk3PanelHost builds the panel
 * object first, passes its host interface to the module's factory, then attaches the interfaces of
 * the new instance. From then on panel events reach the module through Sdk3PanelHost or the
 * graphics interface under Guard, and the module calls back through the two host interfaces.
 * Initialise is called from Show, so Attach must have run before it. Pointers to module interfaces
 * may be null, and the methods check them before use.
 */
#include "hosting/sdk3/ui_plugin3.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "document/container.h"
#include "document/doc_ob.h"
#include "document/ug.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/sdk3_call.h"
#include "hosting/wvm_canvas_host.h"
#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"
#include "platform/window/native_child.h"

namespace ui_plugin3_cpp {
namespace {

constexpr char16_t kPanelHostId[] = u"Wavoric";
constexpr int kFirstModuleEntry = 41301;
constexpr int kLastModuleEntry = 41799;
// Texts a module hands over are read up to this many characters.
constexpr std::size_t kMaxPanelText = 4096;

// Views the module's text without copying it, so the result lasts only as long as the module's
// buffer. Null gives an empty view. Text with no terminator among its first 4096 characters is cut
// there, and nothing beyond is read.
std::u16string_view PanelText(const char16_t* text) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length < kMaxPanelText && text[length] != u'\0') ++length;
  return {text, length};
}

}  // namespace
}  // namespace ui_plugin3_cpp

// --- What both hosts share.

Sdk3PanelHost::Sdk3PanelHost(CVisualOb& panel, HasGuiPins& pins, Module_Info3* info)
    : panel_(panel), pins_(pins), info_(info) {}

// The members are cleared before either Release, so a call the module makes back into this host
// meanwhile finds no interface to use. Each Release has its own Guard: an exception from the
// graphics part does not keep the GUI part from being released.
Sdk3PanelHost::~Sdk3PanelHost() {
  gmpi::IMpUnknown* graphics = graphics_unknown_;
  gmpi::IMpGuiModule* gui = gui_;
  graphics_unknown_ = nullptr;
  graphics_ = nullptr;
  gui_ = nullptr;
  if (graphics != nullptr) Guard([&] { graphics->Release(); });
  if (gui != nullptr) Guard([&] { gui->Release(); });
}

// The two interfaces are asked for separately, so an instance that offers only one is still
// attached with that one. The returned pointer decides, not the result code. Each pointer kept
// here is a reference that the destructor releases; the caller's own reference stays the caller's.
void Sdk3PanelHost::Attach(gmpi::IMpUnknown* instance, const gmpi::Identifier& graphics_iid) {
  if (instance == nullptr) return;
  void* gui = nullptr;
  void* graphics = nullptr;
  if (Guard([&] { instance->QueryInterface(gmpi::MP_IID_GUI_MODULE, &gui); }) && gui != nullptr) {
    gui_ = static_cast<gmpi::IMpGuiModule*>(gui);
  }
  if (Guard([&] { instance->QueryInterface(graphics_iid, &graphics); }) && graphics != nullptr) {
    graphics_ = graphics;
    // The address is taken over as it stands, so this relies on the graphics interface starting
    // with its IMpUnknown part. The untyped copy in graphics_ is what the panel object casts to
    // its own graphics interface.
    graphics_unknown_ = static_cast<gmpi::IMpUnknown*>(graphics);
  }
}

void Sdk3PanelHost::SetGraphicsHost(gmpi::IMpUnknown* host, const gmpi::Identifier* iid1,
                                    const gmpi::Identifier* iid2) {
  // Only the pointers are stored, so the host and both identifiers must outlive this object. A
  // null identifier is simply not offered.
  graphics_host_ = host;
  graphics_iid1_ = iid1;
  graphics_iid2_ = iid2;
}

// No reference is counted for the answer, as AddRef and Release of these hosts do nothing: the
// pointer is good for as long as the panel object lives. An unknown identifier clears the caller's
// pointer.
int32_t Sdk3PanelHost::QueryInterface(const gmpi::Identifier& iid, void** object) {
  if (object == nullptr) return gmpi::MP_NOSUPPORT;
  if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_UI_HOST) {
    *object = static_cast<gmpi::IMpUserInterfaceHost*>(this);
    return gmpi::MP_OK;
  }
  if (graphics_host_ != nullptr && ((graphics_iid1_ != nullptr && iid == *graphics_iid1_) ||
                                    (graphics_iid2_ != nullptr && iid == *graphics_iid2_))) {
    *object = graphics_host_;
    return gmpi::MP_OK;
  }
  *object = nullptr;
  return gmpi::MP_NOSUPPORT;
}

void Sdk3PanelHost::Initialise() {
  if (gui_ != nullptr) Guard([&] { gui_->Initialise(); });
}

// The result says whether the code was the SDK message, not whether the module got it. False lets
// the caller pass the notification to its base class; a message from another sender, or one with
// bad data, is still taken here and dropped.
bool Sdk3PanelHost::OnSdkNotify(Notifier* sender, int code, void* data) {
  if (code != kDocObSdkMessage) return false;
  // Only the owner design object speaks for the run-time part.
  auto* owner = panel_.GetOwner();
  if (gui_ == nullptr || data == nullptr || owner == nullptr ||
      sender != static_cast<Notifier*>(owner))
    return true;
  const auto* message = static_cast<const SdkMessage*>(data);
  // A message of 0 bytes may come with a null pointer; a positive count may not.
  if (message->byte_count < 0 || (message->byte_count > 0 && message->bytes == nullptr))
    return true;
  Guard([&] { gui_->ReceiveMessageFromDsp(message->value, message->byte_count, message->bytes); });
  return true;
}

// The builder is held only while the module's call runs, because AddContextMenuItem needs it.
// Guard swallows an exception, so the pointer is cleared in that case too, and an entry offered at
// a later time fails instead of reaching an old builder.
void Sdk3PanelHost::AddContextMenuItems(ContextMenuBuilder* builder) {
  if (gui_ == nullptr || builder == nullptr) return;
  menu_builder_ = builder;
  Guard([&] { gui_->AddContextMenuItems(); });
  menu_builder_ = nullptr;
}

// Takes every id of the module range, even when no GUI is attached, so that such an id does not go
// on to the base class. Id 41303 reaches the module as 2, the index it gave to AddContextMenuItem.
bool Sdk3PanelHost::OnContextMenuCommand(int id) {
  if (id < ui_plugin3_cpp::kFirstModuleEntry || id > ui_plugin3_cpp::kLastModuleEntry) return false;
  if (gui_ != nullptr)
    Guard([&] { gui_->OnContextMenuCommand(id - ui_plugin3_cpp::kFirstModuleEntry); });
  return true;
}

// The voice goes unchanged to the pin and the module. The raw value is a buffer this method must
// free, so the pointer handed to the module is valid only during its SetPin.
void Sdk3PanelHost::OnGuiPinUpdate(int pin_id, int voice) {
  GuiPin* pin = pins_.FindPin(pin_id);
  if (pin == nullptr || gui_ == nullptr) return;
  void* data = nullptr;
  int size = 0;
  pin->GetValueRaw(&data, &size, voice);
  // Guard returns even when the module throws, so the buffer is freed in any case and OnPinChanged
  // still follows.
  Guard([&] { gui_->SetPin(pin_id, voice, size, data); });
  std::free(data);
  Guard([&] { gui_->OnPinChanged(pin_id, voice); });
}

// Answers 0 when the module's pin agrees in both datatype and direction with what info_ holds,
// else -1 after a message box. A missing info_ or an unknown pin counts as a mismatch.
int Sdk3PanelHost::PinCheck(int pin_id, int direction, int datatype) {
  const InterfaceObject* pin = info_ != nullptr ? info_->FindGuiPin(pin_id) : nullptr;
  if (pin != nullptr && pin->GetDatatype() == datatype && pin->GetDirection() == direction)
    return 0;
  wv::ShowMessage(wv::FormatWide("SDK3 Module '%s'. pin %d : XML file don't match InitPin()",
                                 info_ != nullptr ? info_->GetName() : std::u16string(), pin_id),
                  wv::kMbIconError);
  return -1;
}

// The caller's handle is set to 0 first, so each failure leaves it at 0. Both output pointers may
// be null; the style is looked up and its handle recorded all the same.
int32_t Sdk3PanelHost::GetFontInfo(const char16_t* style, gmpi::MpFontInfo* info, intptr_t* font) {
  if (font != nullptr) *font = 0;
  SkinInfo* skin = panel_.GetSkin();
  if (skin == nullptr) return gmpi::MP_FAIL;
  std::u16string name(ui_plugin3_cpp::PanelText(style));
  // Only A to Z are changed: "Knob_Text" is looked up as "knob_text", while letters outside ASCII
  // stay as they are.
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  const SkinFontInfo* found = skin->GetFontInfo(name);
  if (found == nullptr) return gmpi::MP_FAIL;
  if (info != nullptr) {
    info->size = found->size;
    info->colour = found->colour;
    info->background_colour = found->background;
    info->style = static_cast<int32_t>(found->style);
    info->character_height = found->GetCharSize().cy;
  }
  // The handle is the address of the skin's entry. Recording it in fonts_ is what makes
  // FontOfHandle accept it later.
  const auto handle = reinterpret_cast<intptr_t>(found);
  fonts_.insert(handle);
  if (font != nullptr) *font = handle;
  return gmpi::MP_OK;
}

// The set is asked before the number is turned into a pointer, so a value that GetFontInfo never
// gave out yields null and is not dereferenced.
const void* Sdk3PanelHost::FontOfHandle(intptr_t font) const {
  return fonts_.count(font) != 0 ? reinterpret_cast<const void*>(font) : nullptr;
}

// The module's way of writing a pin, the reverse of OnGuiPinUpdate. Null data is accepted only
// together with size 0.
int32_t Sdk3PanelHost::SetPin(int32_t pin_id, int32_t size, const void* data, int32_t voice) {
  GuiPin* pin = pins_.FindPin(pin_id);
  if (pin == nullptr || size < 0 || (size > 0 && data == nullptr)) return gmpi::MP_FAIL;
  pin->SetValueRaw(data, size, voice);
  return gmpi::MP_OK;
}

// Packs the message and offers it to the containers above the owner, starting with the nearest.
// The size limit is tested first, so an oversized message can be reported even when there is no
// owner; TakeLimitReport decides whether the box appears.
int32_t Sdk3PanelHost::SendMessageToDsp(int32_t id, int32_t size, const void* data) {
  CDocOb* owner = panel_.GetOwner();
  if (size > sdk3::kMaxValueBytes) {
    if (info_ != nullptr && info_->TakeLimitReport(sdk3::kLimitMessageToDsp)) {
      wv::ShowMessage(wv::FormatWide("Module %s sent a message of %d bytes to its run-time part: "
                                     "refused (at most %d bytes).",
                                     info_->GetId(), size, sdk3::kMaxValueBytes),
                      wv::kMbIconError);
    }
    return gmpi::MP_FAIL;
  }
  if (owner == nullptr || size < 0 || (size > 0 && data == nullptr)) return gmpi::MP_FAIL;
  // The payload is the id in bytes 0 to 3, the size in bytes 4 to 7 and the data from byte 8, with
  // both numbers in the machine's byte order. A message of 5 bytes therefore makes a payload of
  // 13.
  std::vector<std::uint8_t> payload(8 + static_cast<std::size_t>(size));
  std::memcpy(payload.data(), &id, 4);
  std::memcpy(payload.data() + 4, &size, 4);
  if (size > 0) std::memcpy(payload.data() + 8, data, static_cast<std::size_t>(size));
  // The nearest container with a running engine carries it; without one it is dropped.
  for (CDocOb* at = owner->GetParent(); at != nullptr; at = at->GetParent()) {
    // The walk goes on past containers that are no patch memory root and past roots that answer
    // false.
    if (auto* root = dynamic_cast<IPatchMemoryRoot*>(at)) {
      if (root->SendToDsp(owner->GetHandle(), "sdk", payload.data(),
                          static_cast<int>(payload.size())))
        return gmpi::MP_OK;
    }
  }
  // The module gets MP_OK for a dropped message as well, so this result does not tell it that the
  // message arrived.
  return gmpi::MP_OK;
}

int32_t Sdk3PanelHost::GetHandle(int32_t* handle) {
  CDocOb* owner = panel_.GetOwner();
  if (handle != nullptr) *handle = owner != nullptr ? owner->GetHandle() : -1;
  return gmpi::MP_OK;
}

int32_t Sdk3PanelHost::GetHostId(int32_t capacity, char16_t* buffer) {
  sdk3::CopyToModule(ui_plugin3_cpp::kPanelHostId, capacity, buffer);
  return gmpi::MP_OK;
}

int32_t Sdk3PanelHost::GetHostVersion(int32_t* version) {
  if (version != nullptr) *version = gmpi::kHostVersion;
  return gmpi::MP_OK;
}

int32_t Sdk3PanelHost::ReservedQuery(int32_t* value) {
  if (value != nullptr) *value = 0;
  return gmpi::MP_OK;
}

// Falls back to the name as given when there is no panel document or the document finds nothing.
// The result is MP_OK either way, so it does not tell the module that the file exists.
int32_t Sdk3PanelHost::ResolveFilename(const char16_t* short_name, int32_t capacity,
                                       char16_t* buffer) {
  const std::u16string_view name = ui_plugin3_cpp::PanelText(short_name);
  std::u16string resolved(name);
  if (IPanelDocument* document = panel_.GetPanelDocument()) {
    const std::u16string located = document->LocateDesignFile(name);
    if (!located.empty()) resolved = located;
  }
  sdk3::CopyToModule(resolved, capacity, buffer);
  return gmpi::MP_OK;
}

// Works only while AddContextMenuItems is running, as there is no builder at other times. An index
// outside 0 to 498 is refused because its id would lie outside the range that OnContextMenuCommand
// gives back to the module.
int32_t Sdk3PanelHost::AddContextMenuItem(const char16_t* text, int32_t index) {
  if (menu_builder_ == nullptr || index < 0 ||
      index > ui_plugin3_cpp::kLastModuleEntry - ui_plugin3_cpp::kFirstModuleEntry)
    return gmpi::MP_FAIL;
  menu_builder_->AddItem(&panel_, ui_plugin3_cpp::kFirstModuleEntry + index,
                         ui_plugin3_cpp::PanelText(text), 100, kMenuItem);
  return gmpi::MP_OK;
}

int32_t Sdk3PanelHost::GetPinCount(int32_t* count) {
  if (count != nullptr)
    *count = info_ != nullptr ? static_cast<int32_t>(info_->gui_pins().size()) : 0;
  return gmpi::MP_OK;
}

// --- The painted form.

ui_plugin3::ui_plugin3(Module_Info3* info) : Sdk3PanelObject(info) {
  // Set in the constructor, before the factory makes the instance, so the module can already ask
  // for the graphics host while it is being created.
  host_.SetGraphicsHost(&graphics_host_, &gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED, nullptr);
}

ui_plugin3::~ui_plugin3() {
  // The mouse capture is shared by the panel objects, so it must not go on naming one that is
  // being destroyed.
  if (CVisualOb::GetMouseCapture() == this) CVisualOb::ReleaseMouseCapture();
}

void ui_plugin3::Attach(gmpi::IMpUnknown* instance) {
  host_.Attach(instance, gmpi::MP_IID_GUI_GRAPHICS_COMPOSITED);
}

// Initialise goes out on every Show, not just the first, and comes before OnShow.
void ui_plugin3::Show() {
  CPaintObject::Show();
  host_.Initialise();
  if (auto* graphics = Graphics()) host_.Guard([&] { graphics->OnShow(); });
}

void ui_plugin3::Hide() {
  CPaintObject::Hide();
  if (auto* graphics = Graphics()) host_.Guard([&] { graphics->OnHide(); });
}

void ui_plugin3::SetRect(const wv::gfx::RECT& rect) {
  CPaintObject::SetRect(rect);
  if (auto* graphics = Graphics()) {
    // The order here is top, bottom, left, right. A panel from (10, 20) to (110, 70) is passed as
    // 20, 70, 10, 110.
    const gmpi::MpArrangeRect arranged{rect.top, rect.bottom, rect.left, rect.right};
    host_.Guard([&] { graphics->Arrange(&arranged); });
  }
}

void ui_plugin3::Paint(wv::gfx::DeviceContext& dc) {
  auto* graphics = Graphics();
  if (graphics == nullptr) return;
  // The clip (with everything else the module may change) is saved and put back after.
  const int saved = dc.SaveDC();
  // The module paints in coordinates of its own, with (0, 0) at the panel's top left corner, and
  // cannot draw outside the panel's size.
  dc.IntersectClipRect(0, 0, rect_.Width(), rect_.Height());
  WvmCanvasHost canvas(
      dc, rect_.Width(), rect_.Height(), [this](intptr_t handle) -> std::optional<wv::gfx::Font> {
        const auto* style = static_cast<const SkinFontInfo*>(host_.FontOfHandle(handle));
        if (style == nullptr) return std::nullopt;
        return style->GetFont();
      });
  // The canvas lives only until this method returns, so its table is good just for this call. An
  // exception ends in Guard, which lets RestoreDC run regardless.
  host_.Guard([&] { graphics->Paint(canvas.Table()); });
  dc.RestoreDC(saved);
}

void ui_plugin3::OnLButtonDown(unsigned flags, int x, int y) {
  NotifyParentClicked();
  if (auto* graphics = Graphics()) {
    host_.Guard([&] { graphics->OnMouseDown(static_cast<int32_t>(flags), x, y); });
  }
}

void ui_plugin3::OnMouseMove(unsigned flags, int x, int y) {
  if (auto* graphics = Graphics()) {
    host_.Guard([&] { graphics->OnMouseMove(static_cast<int32_t>(flags), x, y); });
  }
}

void ui_plugin3::OnLButtonUp(unsigned flags, int x, int y) {
  if (auto* graphics = Graphics()) {
    host_.Guard([&] { graphics->OnMouseUp(static_cast<int32_t>(flags), x, y); });
  }
}

int32_t ui_plugin3::GraphicsHostImpl::SetCapture() {
  owner_->SetMouseCapture();
  return gmpi::MP_OK;
}

int32_t ui_plugin3::GraphicsHostImpl::GetCapture(int32_t* captured) {
  if (captured != nullptr) *captured = CVisualOb::GetMouseCapture() == owner_ ? 1 : 0;
  return gmpi::MP_OK;
}

int32_t ui_plugin3::GraphicsHostImpl::ReleaseCapture() {
  // The capture is released only when this panel holds it, so a module cannot take it from another
  // panel object. The module gets MP_OK in both cases.
  if (CVisualOb::GetMouseCapture() == owner_) CVisualOb::ReleaseMouseCapture();
  return gmpi::MP_OK;
}

// A null rectangle repaints the whole panel, any other just the given area.
int32_t ui_plugin3::GraphicsHostImpl::Invalidate(const gmpi::MpRect* rect) {
  if (rect == nullptr) {
    owner_->InvalidateAll(false);
  } else {
    owner_->InvalidateArea(wv::gfx::RECT{rect->left, rect->top, rect->right, rect->bottom});
  }
  return gmpi::MP_OK;
}

// Overwrites the caller's point, replacing panel coordinates with screen coordinates.
int32_t ui_plugin3::GraphicsHostImpl::MapPointToView(gmpi::MpPoint* point) {
  if (point == nullptr) return gmpi::MP_FAIL;
  const wv::gfx::POINT screen = owner_->LocalToScreen(point->x, point->y);
  point->x = screen.x;
  point->y = screen.y;
  return gmpi::MP_OK;
}

// --- The window form.

ui_plugin3_hwnd::ui_plugin3_hwnd(Module_Info3* info) : Sdk3PanelObject(info) {
  // Both identifiers lead to the same graphics host object.
  host_.SetGraphicsHost(&graphics_host_, &gmpi::MP_IID_GRAPHICS_HOST_WINDOW,
                        &gmpi::MP_IID_GRAPHICS_HOST_WINDOW_OLD);
}

ui_plugin3_hwnd::~ui_plugin3_hwnd() {
  // The module's window lives inside the native child: it closes while that exists.
  if (module_window_ != 0) {
    if (auto* graphics = Graphics()) host_.Guard([&] { graphics->CloseWindow(); });
    module_window_ = 0;
  }
  native_.reset();
}

void ui_plugin3_hwnd::Attach(gmpi::IMpUnknown* instance) {
  host_.Attach(instance, gmpi::MP_IID_GUI_GRAPHICS_WINDOW);
}

void ui_plugin3_hwnd::ArrangeInWindow() {
  auto* graphics = Graphics();
  if (graphics == nullptr) return;
  const wv::gfx::RECT r = GetRectInWindow();
  const gmpi::MpArrangeRect arranged{r.top, r.bottom, r.left, r.right};
  host_.Guard([&] { graphics->Arrange(&arranged); });
}

// Builds whatever is still lacking: the window, the native child inside it, then the module's own
// window. A later Show reuses the first two and reopens the module's window that Hide closed.
void ui_plugin3_hwnd::Show() {
  if (!IsWindow()) {
    CWndOb* parent_object = FindWndOb();
    wv::win::Window* parent = parent_object != nullptr ? parent_object->LiveWnd() : nullptr;
    // Without a live enclosing window nothing is shown or initialised; a later Show starts again
    // from here.
    if (parent == nullptr || !Create(*parent, 0, GetRectInWindow())) return;
  }
  if (native_ == nullptr) {
    native_ = wv::win::NativeChild::Create(*this);
  } else {
    native_->Follow(*this);
  }
  CVisualOb::Show();
  ShowWindow(wv::win::SW_SHOW);
  if (native_ != nullptr) native_->Sync();
  host_.Initialise();
  auto* graphics = Graphics();
  // A module window that is already open must not be opened a second time.
  if (graphics == nullptr || native_ == nullptr || module_window_ != 0) return;
  // The module learns its rectangle before it opens its window.
  ArrangeInWindow();
  intptr_t child = 0;
  const auto parent_id = static_cast<intptr_t>(native_->Id());
  // If the module throws, module_window_ stays 0: Hide and the destructor then skip CloseWindow,
  // and the next Show tries again.
  if (host_.Guard([&] { graphics->OpenWindow(parent_id, &child); })) module_window_ = child;
}

void ui_plugin3_hwnd::Hide() {
  if (!IsVisible()) return;
  CVisualOb::Hide();
  ShowWindow(wv::win::SW_HIDE);
  if (native_ != nullptr) native_->Sync();
  if (module_window_ != 0) {
    // Cleared before the call, so nothing that runs during CloseWindow, nor the destructor later,
    // closes the same window again.
    module_window_ = 0;
    if (auto* graphics = Graphics()) host_.Guard([&] { graphics->CloseWindow(); });
  }
}

void ui_plugin3_hwnd::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  NotifyParentClicked();
  CControlClient::OnLButtonDown(flags, point);
}

void ui_plugin3_hwnd::SetRect(const wv::gfx::RECT& rect) {
  CControlClient::SetRect(rect);
  // While hidden the module is not told of a new rectangle; Show passes the current one before it
  // opens the window.
  if (IsVisible()) ArrangeInWindow();
}

// --- Creation.

namespace ui_plugin3_cpp {
namespace {
void ShowGuiInstanceFailure() {
  wv::ShowMessage(
      u"Fail to instansiate module GUI class. check RegisterPlugin() matches XML file module id",
      wv::kMbIconError);
}
}  // namespace
}  // namespace ui_plugin3_cpp

// Uses up the caller's factory reference, whether or not an instance is made. The caller owns the
// returned panel object; null means that the failure has already been shown in a message box.
CVisualOb* CreateSdk3PanelHost(Module_Info3& info, gmpi::IMpFactory* factory) {
  if (factory == nullptr) {
    ui_plugin3_cpp::ShowGuiInstanceFailure();
    return nullptr;
  }
  // Only "HWND" makes the window host; any other stored value paints.
  std::unique_ptr<CVisualOb> panel;
  // These three point into the object that panel owns, and just one of painted and windowed is
  // set.
  gmpi::IMpUnknown* host = nullptr;
  ui_plugin3* painted = nullptr;
  ui_plugin3_hwnd* windowed = nullptr;
  if (info.GetGraphicsApi() == kSdk3GraphicsWindow) {
    windowed = new ui_plugin3_hwnd(&info);
    panel.reset(windowed);
    host = &windowed->Host();
  } else {
    painted = new ui_plugin3(&info);
    panel.reset(painted);
    host = &painted->Host();
  }
  void* instance = nullptr;
  const std::u16string id = info.GetId();
  const bool created = sdk3::CallModule(
      [&] { return factory->CreateInstance(id.c_str(), gmpi::MP_SUB_TYPE_GUI, host, &instance); });
  // Released before the result is looked at, so the success and failure paths both give the
  // factory back.
  sdk3::CallModuleIgnoringResult([&] { return factory->Release(); });
  if (!created || instance == nullptr) {
    ui_plugin3_cpp::ShowGuiInstanceFailure();
    // The children are deleted while the panel object is still whole; the unique_ptr then destroys
    // the object itself.
    panel->DeleteOwnedChildren();
    return nullptr;
  }
  auto* unknown = static_cast<gmpi::IMpUnknown*>(instance);
  if (painted != nullptr) painted->Attach(unknown);
  if (windowed != nullptr) windowed->Attach(unknown);
  // Attach has taken references of its own by now, so the one from CreateInstance can go.
  sdk3::CallModuleIgnoringResult([&] { return unknown->Release(); });
  return panel.release();
}
