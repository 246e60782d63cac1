/*
 * Puts a drawer (hasOwnerDrawn) on a panel through one of two hosts: CMyOwnerDrawn, a window of
 * its own, or CMyOwnerDrawn2, painted as part of its parent. The hosts pass painting, mouse,
 * keyboard, show and hide events to the drawer and add the panel's usual handling.
 * MakeOwnerDrawnHost picks the form and attaches the host to the notifier of the drawer's owner.
 * When that owner announces its end, the host drops both pointers and lives on without a drawer,
 * which is why the forwarding calls test for null.
 */
#include "panel/owner_drawn.h"

#include <memory>

#include "document/doc_ob.h"
#include "document/owner_drawn.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace panel_owner_drawn_cpp {
namespace {

constexpr int kRepaintCode = 28;
constexpr std::uint32_t kHostFlags = VO_FLEX_WIDTH | VO_FLEX_HEIGHT | VO_MENU_TO_PARENT;

// The second call clears the keep flags when keep_size is false, so the argument decides them
// either way.
void SetHostFlags(CVisualOb* object, bool keep_size) {
  object->SetFlags(kHostFlags, true);
  object->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, keep_size);
}

// 100 x 100 stands when there is no drawer, or when the drawer leaves the size untouched.
wv::gfx::SIZE PanelSize(hasOwnerDrawn* drawer) {
  wv::gfx::SIZE size{100, 100};
  if (drawer != nullptr) drawer->GetPanelSize(&size);
  return size;
}

// The constructors only remember the owner; MakeOwnerDrawnHost attaches later. A host built
// without it was never attached, hence the test before Detach.
void LeaveOwner(Notifier* owner, Notifiable* object) {
  if (owner != nullptr && owner->IsAttached(object)) owner->Detach(object);
}

Notifier* OwnerOf(hasOwnerDrawn* drawer) {
  return drawer != nullptr ? drawer->GetOwnerNotifier() : nullptr;
}

}  // namespace
}  // namespace panel_owner_drawn_cpp

// CMyOwnerDrawn

CMyOwnerDrawn::CMyOwnerDrawn(hasOwnerDrawn* drawer, bool keep_size)
    : drawer_(drawer), owner_notifier_(panel_owner_drawn_cpp::OwnerOf(drawer)) {
  panel_owner_drawn_cpp::SetHostFlags(this, keep_size);
}

CMyOwnerDrawn::~CMyOwnerDrawn() { DetachFromOwner(); }

// The drawer hears of the end first, while the host still holds its links. Clearing both pointers
// makes a second call do nothing, so the destructor may follow an earlier explicit call.
void CMyOwnerDrawn::DetachFromOwner() {
  if (drawer_ != nullptr) drawer_->OnPanelDestroyed(this);
  panel_owner_drawn_cpp::LeaveOwner(owner_notifier_, this);
  owner_notifier_ = nullptr;
  drawer_ = nullptr;
}

void CMyOwnerDrawn::OnNotify(Notifier* sender, int code, void* data) {
  if (code == panel_owner_drawn_cpp::kRepaintCode) {
    // Before the window exists there is nothing to invalidate. The code ends here and does not
    // reach the base class.
    if (wv::win::Window* window = LiveWnd()) window->InvalidateRect(nullptr, true);
    return;
  }
  if (code == kDocObGoingAway && sender == owner_notifier_) {
    // The drawer is a part of the module that goes (and may be gone already): nothing may call
    // it any more.
    drawer_ = nullptr;
    // With both pointers null, DetachFromOwner later calls neither the drawer nor the notifier.
    owner_notifier_ = nullptr;
  }
  CControlClient::OnNotify(sender, code, data);
}

void CMyOwnerDrawn::KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (drawer_ != nullptr) drawer_->OnKeyDown(this, nChar, nRepCnt, nFlags);
  CVisualOb::KeyDown(nChar, nRepCnt, nFlags);
}

void CMyOwnerDrawn::KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (drawer_ != nullptr) drawer_->OnKeyUp(this, nChar, nRepCnt, nFlags);
  CVisualOb::KeyUp(nChar, nRepCnt, nFlags);
}

// The drawer is told before the window is hidden; in Show it is told last, once the host is shown.
void CMyOwnerDrawn::Hide() {
  if (drawer_ != nullptr) drawer_->OnHide(this);
  CWndOb::Hide();
}

void CMyOwnerDrawn::Show() {
  // The window is made on the first Show that finds an ancestor with a live window. Without one
  // the host is still marked shown and the drawer told, and a later Show tries again.
  if (!IsWindow()) {
    CWndOb* host = FindWndOb();
    wv::win::Window* parent = host != nullptr ? host->LiveWnd() : nullptr;
    if (parent != nullptr) Create(*parent, kStyle, GetRectInWindow(), wv::gfx::Brush(kBackground));
  }
  CVisualOb::Show();
  if (drawer_ != nullptr) drawer_->OnShow(this);
}

wv::gfx::SIZE CMyOwnerDrawn::Measure(int available_width, int available_height) {
  // The drawer alone decides the wanted size; the available room matters only to the clamping.
  const wv::gfx::SIZE size = panel_owner_drawn_cpp::PanelSize(drawer_);
  return ClampMeasuredSize(size.cx, size.cy, available_width, available_height, 1, 1);
}

void CMyOwnerDrawn::AddOwnContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  if (drawer_ != nullptr) drawer_->AddContextMenuItems(this, builder, x, y);
}

void CMyOwnerDrawn::OnKeyboardLost() {
  if (drawer_ != nullptr) drawer_->OnKeyboardLost(this);
}

void CMyOwnerDrawn::OnMouseCaptureCancelled() {
  if (drawer_ != nullptr) drawer_->OnCaptureLost(this);
  CControlClient::OnMouseCaptureCancelled();
}

// The drawer's hint wins; an empty one falls back to the control's own.
std::u16string CMyOwnerDrawn::GetHint() {
  std::u16string hint = drawer_ != nullptr ? drawer_->GetHint(this) : std::u16string();
  return hint.empty() ? CControlClient::GetHint() : hint;
}

void CMyOwnerDrawn::OnPaint(wv::gfx::DeviceContext& dc) {
  // The background first, whether or not the window system erased: a repaint of the panel
  // behind the window (a label changing beside it) reaches the window without an erase.
  wv::gfx::RECT area;
  // Only the clip box is filled, so a partial repaint leaves the rest of the window as it was.
  // Without a drawer the plain background remains.
  dc.GetClipBox(&area);
  dc.FillRect(area, wv::gfx::Brush(kBackground));
  if (drawer_ != nullptr) drawer_->Paint(this, dc);
}

// The drawer sees the press before the panel's own click handling, and the release likewise. Moves
// go to the drawer alone.
void CMyOwnerDrawn::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  if (drawer_ != nullptr) drawer_->OnLButtonDown(this, flags, point.x, point.y);
  DoLButtonDown(flags, point.x, point.y);
}

void CMyOwnerDrawn::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  if (drawer_ != nullptr) drawer_->OnLButtonUp(this, flags, point.x, point.y);
  DoLButtonUp(flags, point.x, point.y);
}

void CMyOwnerDrawn::OnMouseMove(unsigned flags, wv::gfx::POINT point) {
  if (drawer_ != nullptr) drawer_->OnMouseMove(this, flags, point.x, point.y);
}

// Window key messages enter here and go on to KeyDown, which calls the drawer. KeyDown must not
// call back, or the two would recurse without end.
void CMyOwnerDrawn::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
  KeyDown(key, repeat, flags);
}

void CMyOwnerDrawn::OnKeyUp(unsigned key, unsigned repeat, unsigned flags) {
  KeyUp(key, repeat, flags);
}

void CMyOwnerDrawn::OnKillFocus(wv::win::Window* new_focus) {
  // Focus moving to another window under the same top-level window changes nothing here. Only when
  // it leaves for another top-level window, or for none (null, tested first), are the capture
  // cancelled and the listener told.
  if (new_focus == nullptr || new_focus->GetTopLevel() != GetTopLevel()) {
    CancelMouseCapture();
    CVisualOb::TellListenerKeyboardLost();
  }
}

bool CMyOwnerDrawn::AcceptsFocus() {
  // A host whose window already has the focus keeps accepting it, whatever the base class answers.
  return CControlClient::AcceptsFocus() || (IsWindow() && wv::win::Window::GetFocus() == this);
}

bool CMyOwnerDrawn::OnTakesTypedInput() {
  return drawer_ != nullptr && drawer_->TakesTypedInput(this);
}

// CMyOwnerDrawn2

CMyOwnerDrawn2::CMyOwnerDrawn2(hasOwnerDrawn* drawer, bool keep_size)
    : drawer_(drawer), owner_notifier_(panel_owner_drawn_cpp::OwnerOf(drawer)) {
  panel_owner_drawn_cpp::SetHostFlags(this, keep_size);
}

// Same order as DetachFromOwner: the drawer first, then the notifier. Both steps are skipped if
// the owner has already gone.
CMyOwnerDrawn2::~CMyOwnerDrawn2() {
  if (drawer_ != nullptr) drawer_->OnPanelDestroyed(this);
  panel_owner_drawn_cpp::LeaveOwner(owner_notifier_, this);
}

void CMyOwnerDrawn2::OnNotify(Notifier* sender, int code, void* data) {
  if (code == panel_owner_drawn_cpp::kRepaintCode) {
    // This form has no window of its own, so the repaint goes through the panel object's
    // invalidation.
    InvalidateAll(false);
    return;
  }
  if (code == kDocObGoingAway && sender == owner_notifier_) {
    drawer_ = nullptr;
    owner_notifier_ = nullptr;
  }
  CPaintObject::OnNotify(sender, code, data);
}

// The direction is the reverse of the window form: KeyDown leads to OnKeyDown, which calls the
// drawer and then the base class. KeyUp does the same.
void CMyOwnerDrawn2::KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  OnKeyDown(nChar, nRepCnt, nFlags);
}

void CMyOwnerDrawn2::KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  OnKeyUp(nChar, nRepCnt, nFlags);
}

void CMyOwnerDrawn2::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (drawer_ != nullptr) drawer_->OnKeyDown(this, nChar, nRepCnt, nFlags);
  CVisualOb::KeyDown(nChar, nRepCnt, nFlags);
}

void CMyOwnerDrawn2::OnKeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (drawer_ != nullptr) drawer_->OnKeyUp(this, nChar, nRepCnt, nFlags);
  CVisualOb::KeyUp(nChar, nRepCnt, nFlags);
}

void CMyOwnerDrawn2::Hide() {
  if (drawer_ != nullptr) drawer_->OnHide(this);
  CPaintObject::Hide();
}

void CMyOwnerDrawn2::Show() {
  CPaintObject::Show();
  if (drawer_ != nullptr) drawer_->OnShow(this);
}

wv::gfx::SIZE CMyOwnerDrawn2::Measure(int available_width, int available_height) {
  const wv::gfx::SIZE size = panel_owner_drawn_cpp::PanelSize(drawer_);
  return ClampMeasuredSize(size.cx, size.cy, available_width, available_height, 1, 1);
}

void CMyOwnerDrawn2::AddOwnContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  if (drawer_ != nullptr) drawer_->AddContextMenuItems(this, builder, x, y);
}

void CMyOwnerDrawn2::OnKeyboardLost() {
  if (drawer_ != nullptr) drawer_->OnKeyboardLost(this);
}

std::u16string CMyOwnerDrawn2::GetHint() {
  std::u16string hint = drawer_ != nullptr ? drawer_->GetHint(this) : std::u16string();
  return hint.empty() ? CPaintObject::GetHint() : hint;
}

void CMyOwnerDrawn2::Paint(wv::gfx::DeviceContext& dc) {
  // Nothing is filled first, unlike in the window form: where the drawer paints nothing, what was
  // drawn beneath stays visible.
  if (drawer_ != nullptr) drawer_->Paint(this, dc);
}

void CMyOwnerDrawn2::OnLButtonDown(unsigned flags, int x, int y) {
  if (drawer_ != nullptr) drawer_->OnLButtonDown(this, flags, x, y);
  DoLButtonDown(flags, x, y);
}

void CMyOwnerDrawn2::OnLButtonUp(unsigned flags, int x, int y) {
  if (drawer_ != nullptr) drawer_->OnLButtonUp(this, flags, x, y);
  DoLButtonUp(flags, x, y);
}

void CMyOwnerDrawn2::OnMouseMove(unsigned flags, int x, int y) {
  if (drawer_ != nullptr) drawer_->OnMouseMove(this, flags, x, y);
}

// The makers and the hooks

CVisualOb* MakeOwnerDrawnHost(hasOwnerDrawn* drawer, bool keep_size) {
  if (drawer == nullptr) return nullptr;
  CVisualOb* object = nullptr;
  if (drawer->IsWindowForm()) {
    object = new CMyOwnerDrawn(drawer, keep_size);
  } else {
    object = new CMyOwnerDrawn2(drawer, keep_size);
  }
  object->SetFlags(VO_INVALIDATE_ON_MOVE, true);
  // Attaching brings the host the repaint and going-away codes. The design object becomes its
  // owner only if the notifier is a CDocOb; CMyView_base finds the child to delete or rebuild by
  // that owner.
  if (Notifier* owner = drawer->GetOwnerNotifier()) {
    owner->Attach(object);
    if (auto* design = dynamic_cast<CDocOb*>(owner)) object->SetOwner(design);
  }
  return object;
}

CVisualOb* CreateOwnerDrawnHost(hasOwnerDrawn* drawer, CVisualOb* parent, int) {
  if (drawer == nullptr || parent == nullptr) return nullptr;
  // The host takes its keep-size setting from the parent's flags. It joins the parent before
  // OnPanelCreated, so the drawer is told about a host already in its place.
  CVisualOb* object = MakeOwnerDrawnHost(drawer, parent->TestFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT));
  parent->AddOwnedChild(object);
  drawer->OnPanelCreated(object);
  return object;
}

namespace panel_owner_drawn_cpp {
namespace {

std::function<void()> SelectTextStyle(CVisualOb* visual, wv::gfx::DeviceContext& dc,
                                      std::u16string_view style, int alignment) {
  // std::function needs a copyable callable, so the selector is shared: copies of the returned
  // function restore through the same one. The device context is held by reference and must
  // outlive that function.
  auto selector = std::make_shared<SkinFontSelector>(
      visual != nullptr ? visual->GetSkin() : nullptr, dc, style, alignment);
  return [selector, &dc] { selector->Restore(dc); };
}

void TrackEnumMenu(CVisualOb* visual, int x, int y, const std::u16string& list) {
  if (visual == nullptr) return;
  // The point arrives in the visual's coordinates, while the menu is placed in screen coordinates.
  const wv::gfx::POINT screen = visual->LocalToScreen(x, y);
  visual->TrackEnumPopupMenu(screen.x, screen.y, list);
}

}  // namespace
}  // namespace panel_owner_drawn_cpp

// The two helpers above have internal linkage, so other code reaches them through these hooks.
// make_host is the variant that also adds the host to its parent and informs the drawer, not the
// bare MakeOwnerDrawnHost.
void InstallOwnerDrawnPanelHooks() {
  OwnerDrawnPanelHooks hooks;
  hooks.make_host = &CreateOwnerDrawnHost;
  hooks.select_text_style = &panel_owner_drawn_cpp::SelectTextStyle;
  hooks.track_enum_menu = &panel_owner_drawn_cpp::TrackEnumMenu;
  SetOwnerDrawnPanelHooks(hooks);
}
