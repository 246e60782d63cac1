/*
 * Gives panel objects their common behaviour: child order, hit testing, selection, dragging,
 * focus, menus and deletion. Children are listed front to back, so HitTest walks forwards and
 * DrawChildren backwards. Requests climb through parent_, while work on children goes through
 * iterators from NewChildIterator. Capture, focus, key listener and menu target are statics shared
 * by all objects, and the destructor clears those that point to its object. Deletion through
 * EndAfterTreeWork waits until this thread's last PanelTreeWork ends.
 */
#include "panel/visual_ob.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "document/doc_ob.h"
#include "engine/enum_list.h"
#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "panel/ui_lock.h"
#include "panel/view_base.h"
#include "panel/wnd_ob.h"
#include "platform/text/numbers.h"
#include "platform/window/input.h"
#include "platform/window/menu.h"
#include "platform/window/window.h"

CVisualOb* CVisualOb::s_mouseCapture = nullptr;
CVisualOb* CVisualOb::s_keyboardFocus = nullptr;
CVisualOb* CVisualOb::s_keyboardListener = nullptr;
// Shared by all objects, so two quick clicks on different objects also count as a double click,
// delivered to the second.
std::uint32_t CVisualOb::s_lastClickTime = 0;
wv::gfx::POINT CVisualOb::s_lastMousePoint;
CVisualOb* CVisualOb::s_menuTarget = nullptr;

namespace visual_ob_cpp {
namespace {

// Ids at or above this never take part in tab travel.
constexpr int kTabIndexLimit = 9999999;
// A child dropped outside its parent comes back until this many pixels of it lie over the
// parent's client area.
constexpr int kKeepInside = 8;
// A button-down within this many ms of the last single click is a double click.
constexpr std::uint32_t kDoubleClickMs = 200;

using ChildIterator = std::unique_ptr<it_visual_ob>;

// This thread's tree work (PanelTreeWork): how many run, the objects waiting for the last to
// end (a list through the objects, first come first), and whether they are being ended now
// (ending one runs tree work of its own). Plain pointers: nothing to allocate or destroy.
thread_local int t_tree_work = 0;
// Keeps a PanelTreeWork that ends inside EndNow from starting a second loop over the list.
thread_local bool t_ending_waiting = false;
// Both ends are null when nothing waits; the tail pointer allows appending without a walk.
thread_local CVisualOb* t_first_waiting = nullptr;
thread_local CVisualOb* t_last_waiting = nullptr;

}  // namespace
}  // namespace visual_ob_cpp

// Tree work

PanelTreeWork::PanelTreeWork() { ++visual_ob_cpp::t_tree_work; }

// Only the outermost work of the thread ends the waiting objects. Objects queued while that loop
// runs are picked up by the same loop, because it reads the front anew each time.
PanelTreeWork::~PanelTreeWork() {
  if (--visual_ob_cpp::t_tree_work > 0 || visual_ob_cpp::t_ending_waiting) return;
  visual_ob_cpp::t_ending_waiting = true;
  // One at a time from the front: ending one may queue or delete others.
  while (visual_ob_cpp::t_first_waiting != nullptr) {
    CVisualOb* object = visual_ob_cpp::t_first_waiting;
    // Unlinked first, because EndNow deletes the object and the list must not lead to it
    // afterwards.
    object->LeaveWait();
    object->EndNow();
  }
  visual_ob_cpp::t_ending_waiting = false;
}

bool PanelTreeWork::InProgress() { return visual_ob_cpp::t_tree_work > 0; }

// Iterators

void it_visual_ob_list::Next() {
  if (at_ != list_.end()) ++at_;
}

CVisualOb* it_visual_ob_list::RemoveCurrent() {
  if (at_ == list_.end()) return nullptr;
  CVisualOb* item = *at_;
  // The position moves to the item after the removed one, so a walk can go on from there.
  at_ = list_.erase(at_);
  return item;
}

bool it_visual_ob_list::Find(CVisualOb* item) {
  for (at_ = list_.begin(); at_ != list_.end(); ++at_)
    if (*at_ == item) return true;
  // The position is now the end, where RemoveCurrent gives null and an insertion goes to one end
  // of the list.
  return false;
}

void it_visual_ob_list::InsertBefore(CVisualOb* item) {
  // At the end position the item goes to the head, not the tail; that is why AddChild calls
  // AddTail when its search runs out.
  if (at_ == list_.end()) {
    list_.push_front(item);
  } else {
    list_.insert(at_, item);
  }
}

void it_visual_ob_list::InsertAfter(CVisualOb* item) {
  // The counterpart of InsertBefore: without a current item the new one goes to the tail.
  if (at_ == list_.end()) {
    list_.push_back(item);
  } else {
    list_.insert(std::next(at_), item);
  }
}

void it_visual_ob_list::Last() { at_ = list_.empty() ? list_.end() : std::prev(list_.end()); }

void it_visual_ob_list::Prev() {
  if (at_ == list_.end()) return;
  // Stepping back from the first item gives the end position, which is what stops loops that run
  // from Last with Prev.
  at_ = at_ == list_.begin() ? list_.end() : std::prev(at_);
}

CVisualOb* it_visual_ob_single::RemoveCurrent() {
  if (IsDone()) return nullptr;
  CVisualOb* item = child_;
  child_ = nullptr;
  return item;
}

bool it_visual_ob_single::Find(CVisualOb* item) {
  current_ = item != nullptr && item == child_;
  return current_;
}

// CVisualOb

CVisualOb::CVisualOb(CDocOb* owner) : owner_(owner) {}

CVisualOb::~CVisualOb() {
  // The statics and the menu builder are shared, so they are changed under the lock. It is
  // recursive, so a deletion that runs inside another one on the same thread does not block.
  wv::panel::UiLock lock;
  if (s_keyboardFocus == this) s_keyboardFocus = nullptr;
  if (s_keyboardListener == this) s_keyboardListener = nullptr;
  if (s_mouseCapture == this) s_mouseCapture = nullptr;
  // An idle pass may rebuild the panel while a menu is open: its command must find no target.
  if (s_menuTarget == this) s_menuTarget = nullptr;
  ContextMenuBuilder::Instance().ForgetTarget(this);
  // An object deleted by another route while it waits must leave the list, or the last
  // PanelTreeWork would end it a second time.
  if (waiting_) LeaveWait();
}

// Code 8 means the sender is going away, 9 sets the selection from whether data is null, and 51
// and 55 raise or lower the visible children whose owner is data. Other codes are ignored.
void CVisualOb::OnNotify(Notifier* sender, int code, void* data) {
  if (code < 8 || code > 55) return;
  switch (code) {
    case 8: {
      if (sender != nullptr) sender->Detach(this);
      if (owner_ != nullptr && sender == static_cast<Notifier*>(owner_)) {
        // Cleared before the deletion so that none of the calls made by it reach the departing
        // owner. An object without a parent lives on, ownerless.
        owner_ = nullptr;
        // Gone with its owner; nothing of this object may be touched after this call.
        if (parent_ != nullptr) parent_->DeleteChild(this);
      }
      return;
    }
    case 9:
      Select(data != nullptr);
      return;
    case 51:
    case 55: {
      // Collected back to front first; raised back-most first, lowered front-most first, so the
      // moved children keep their order among themselves.
      std::vector<CVisualOb*> moving;
      {
        // The iterator's scope ends before the moves below, which change the same list through
        // iterators of their own.
        visual_ob_cpp::ChildIterator it(NewChildIterator());
        for (it->Last(); !it->IsDone(); it->Prev()) {
          CVisualOb* child = it->CurrentItem();
          if (child->IsVisible() && child->GetOwner() == static_cast<CDocOb*>(data))
            moving.push_back(child);
        }
      }
      if (code == 51) {
        // With children A, B, C from front to back, the list holds C, B, A; raising them in that
        // order leaves A in front again.
        for (CVisualOb* child : moving) child->BringToFront();
      } else {
        for (auto it = moving.rbegin(); it != moving.rend(); ++it) (*it)->SendToBack();
      }
      return;
    }
    default:
      return;
  }
}

std::u16string CVisualOb::GetHint() {
  if (TestFlags(VO_HINT_FROM_PARENT) && parent_ != nullptr) return parent_->GetHint();
  return {};
}

SkinInfo* CVisualOb::GetSkin() { return parent_ != nullptr ? parent_->GetSkin() : nullptr; }

wv::win::Window* CVisualOb::GetHostWnd() {
  return parent_ != nullptr ? parent_->GetHostWnd() : nullptr;
}

void CVisualOb::KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  // Without the second test a listener that uses this handler would call itself without end.
  if (s_keyboardListener != nullptr && s_keyboardListener != this)
    s_keyboardListener->KeyDown(nChar, nRepCnt, nFlags);
}

void CVisualOb::KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (s_keyboardListener != nullptr && s_keyboardListener != this)
    s_keyboardListener->KeyUp(nChar, nRepCnt, nFlags);
}

// (x, y) in content coordinates becomes (x + left - scroll x, y + top - scroll y) in the parent's
// content coordinates, and so on up; a window object ends the chain at the screen.
wv::gfx::POINT CVisualOb::LocalToScreen(int x, int y) {
  const wv::gfx::POINT scroll = GetScrollOffset();
  const wv::gfx::POINT point{x + rect_.left - scroll.x, y + rect_.top - scroll.y};
  return parent_ != nullptr ? parent_->LocalToScreen(point.x, point.y) : point;
}

void CVisualOb::SetMouseCapture() {
  // Each ancestor stores itself first and is then overwritten on the way back, so the object first
  // called ends up as the holder.
  if (parent_ != nullptr) parent_->SetMouseCapture();
  s_mouseCapture = this;
}

void CVisualOb::OnLoseFocus() {
  if (s_keyboardFocus == this) s_keyboardFocus = nullptr;
}

void CVisualOb::KeepChildInside(CVisualOb* child) {
  const wv::gfx::RECT client = GetClientArea();
  const wv::gfx::RECT r = child->GetRect();
  // One side at a time gives a shift: with a client area from 0 to 200 and a child at 210 to 250,
  // the second term is 210 - 200 + 8 = 18, so the child moves to 192 and 8 pixels show. A child
  // that shows enough gives 0.
  const int dx = std::max(0, client.left - r.right + visual_ob_cpp::kKeepInside) -
                 std::max(0, r.left - client.right + visual_ob_cpp::kKeepInside);
  const int dy = std::max(0, client.top - r.bottom + visual_ob_cpp::kKeepInside) -
                 std::max(0, r.top - client.bottom + visual_ob_cpp::kKeepInside);
  if (dx != 0 || dy != 0) child->SetRect(wv::gfx::Offset(r, dx, dy));
}

CVisualOb* CVisualOb::HitTest(int x, int y, bool* hit) {
  const wv::gfx::POINT scroll = GetScrollOffset();
  // The point comes in client coordinates, while the children's rects are in content coordinates,
  // hence the scroll offset.
  const int cx = x + scroll.x;
  const int cy = y + scroll.y;
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
      CVisualOb* child = it->CurrentItem();
      const wv::gfx::RECT r = child->GetRect();
      if (!r.Contains(cx, cy)) continue;
      // A child under the point may still answer null, in which case the objects behind it are
      // tried.
      if (CVisualOb* found = child->HitTest(cx - r.left, cy - r.top, hit)) return found;
    }
  }
  if (!TestFlags(VO_NO_HIT_TEST) && ContainsPoint(wv::gfx::POINT{x, y})) {
    // Written only on success, so a caller that reads it must set it to false beforehand.
    if (hit != nullptr) *hit = true;
    return this;
  }
  return nullptr;
}

int CVisualOb::GetViewFlags() { return parent_ != nullptr ? parent_->GetViewFlags() : 0; }

void CVisualOb::MoveSnapped(const wv::gfx::POINT& delta) {
  int grid = parent_ != nullptr ? parent_->GetGridSize() : 1;
  // Guards the divisions below against a grid of zero or less.
  if (grid < 1) grid = 1;
  const wv::gfx::RECT r = rect_;
  // Snapping applies to the horizontal centre and the top edge, so objects of different widths
  // line up by their centres.
  const int centre = (r.left + r.right) / 2;
  int x = centre + delta.x;
  int y = r.top + delta.y;
  // Division truncates toward zero: a negative target is moved down first so that it floors.
  if (x < 0) x += 1 - grid;
  if (y < 0) y += 1 - grid;
  // With a grid of 10, a centre at 47 moved by 5 aims at 52 and lands on 50, a shift of 3. An aim
  // of -3 was lowered to -12 above and lands on -10.
  x = x / grid * grid;
  y = y / grid * grid;
  const int dx = x - centre;
  const int dy = y - r.top;
  if (dx != 0 || dy != 0) SetRect(wv::gfx::Offset(r, dx, dy));
}

void CVisualOb::DropSelectionAt(int x, int y) {
  // Copied out first, since moving a child or accepting a drop can call back into this object and
  // change its child list.
  std::vector<CVisualOb*> children;
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) children.push_back(it->CurrentItem());
  }
  for (CVisualOb* child : children)
    if (child->IsSelected()) KeepChildInside(child);
  for (CVisualOb* child : children) {
    if (child->IsSelected()) continue;
    const wv::gfx::RECT r = child->GetRect();
    if (child->ContainsPoint(wv::gfx::POINT{x - r.left, y - r.top})) {
      // Only the frontmost unselected child under the point gets the drop. The selected ones are
      // skipped because they are what is being dropped.
      child->AcceptDrop(this);
      return;
    }
  }
}

void CVisualOb::OnChildClicked(CVisualOb* child, bool take_focus) {
  if (take_focus && child->AcceptsFocus()) {
    child->TakeFocus();
    // One object at most takes the focus per click; the click itself still climbs to the root,
    // which takes the focus if nobody below did.
    take_focus = false;
  }
  if (parent_ != nullptr) {
    parent_->OnChildClicked(this, take_focus);
  } else if (take_focus) {
    TakeFocus();
  }
}

void CVisualOb::OnChildReleased(CVisualOb* child) {
  if (parent_ != nullptr) parent_->OnChildReleased(this);
}

void CVisualOb::BringToFront() {
  if (parent_ != nullptr) parent_->MoveChildToFront(this);
  PropagateFront();
}

void CVisualOb::SendToBack() {
  if (parent_ != nullptr) parent_->MoveChildToBack(this);
  PropagateBack();
}

void CVisualOb::PropagateFront() {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) it->CurrentItem()->PropagateFront();
}

void CVisualOb::PropagateBack() {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) it->CurrentItem()->PropagateBack();
}

void CVisualOb::TakeFocus() {
  if (s_keyboardFocus == this) return;
  // The old holder is told while it still is the focus object. The new one is stored afterwards,
  // so it overrides whatever that call left behind.
  if (s_keyboardFocus != nullptr) s_keyboardFocus->OnLoseFocus();
  s_keyboardFocus = this;
}

void CVisualOb::Select(bool state) {
  // Also stops the echo when the owner's SetSelected reports back to this object with code 9.
  if (state == IsSelected()) return;
  SetFlags(VO_SELECTED, state);
  if (owner_ != nullptr) owner_->SetSelected(state, false);
}

void CVisualOb::AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  if (parent_ != nullptr) parent_->AddContextMenuItems(builder, x, y);
}

void CVisualOb::OnContextMenuCommand(int id, int x, int y) {
  // Ids 35300..38300 are panel commands that climb the tree; the rest are the design object's.
  if (owner_ != nullptr && (id < 35300 || id > 38300)) {
    owner_->OnMenuCommand(GetViewFlags(), id);
    return;
  }
  // Without an owner any id climbs, and a command that reaches the root unclaimed is dropped.
  if (parent_ == nullptr) return;
  wv::gfx::POINT point{x, y};
  MapPointTo(parent_, &point);
  parent_->OnContextMenuCommand(id, point.x, point.y);
}

void CVisualOb::OnMoved(const wv::gfx::POINT& delta) {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) it->CurrentItem()->OnMoved(delta);
}

void CVisualOb::Hide() {
  if (!IsVisible()) return;
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    // Children are hidden while this object still counts as visible; Show works the other way
    // round and sets its own flag before it reaches them.
    for (it->First(); !it->IsDone(); it->Next()) it->CurrentItem()->Hide();
  }
  SetFlags(VO_VISIBLE, false);
}

void CVisualOb::Show() {
  SetFlags(VO_VISIBLE, true);
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    CVisualOb* child = it->CurrentItem();
    if (!child->IsVisible()) child->Show();
  }
}

void CVisualOb::SetRect(const wv::gfx::RECT& rect) {
  // The early return also ends the chain of calls when a parent that sizes itself to its child
  // settles on the same rect.
  if (rect == rect_) return;
  rect_ = rect;
  if (parent_ != nullptr) parent_->OnChildRectChanged(this);
}

bool CVisualOb::ContainsPoint(const wv::gfx::POINT& point) {
  return GetClientArea().Contains(point.x, point.y);
}

wv::gfx::SIZE CVisualOb::Measure(int available_width, int available_height) {
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    for (it->Last(); !it->IsDone(); it->Prev())
      it->CurrentItem()->Measure(available_width, available_height);
  }
  measured_ = wv::gfx::SIZE{};
  return measured_;
}

void CVisualOb::AddChild(CVisualOb* child) {
  if (child == nullptr) return;
  const int layer = child->GetLayer();
  bool placed = false;
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
      // The list runs from the highest layer at the front to the lowest. A new child goes behind
      // those of its own layer: adding layer 3 to 5, 3, 1 puts it just before the 1.
      if (it->CurrentItem()->GetLayer() < layer) {
        it->InsertBefore(child);
        placed = true;
        break;
      }
    }
    if (!placed) it->AddTail(child);
  }
  child->SetParent(this);
}

void CVisualOb::RemoveChild(CVisualOb* child) {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  // An object that is not a child here is left alone, parent included. Removal does not delete, so
  // the caller keeps responsibility for the object.
  if (!it->Find(child)) return;
  it->RemoveCurrent();
  child->SetParent(nullptr);
}

void CVisualOb::OnChildRectChanged(CVisualOb* child) {
  if (!TestFlags(VO_SIZE_TO_CHILD)) return;
  const wv::gfx::RECT c = child->GetRect();
  // The top left corner stays and only the size follows the child. SetRect then tells this
  // object's own parent, so nested objects adjust in turn.
  const wv::gfx::RECT r{rect_.left, rect_.top, rect_.left + c.Width(), rect_.top + c.Height()};
  if (r != rect_) SetRect(r);
}

bool CVisualOb::SetFlags(std::uint32_t mask, bool on) {
  const std::uint32_t before = flags_;
  flags_ = on ? (flags_ | mask) : (flags_ & ~mask);
  // True means that the flags already were as asked, not that they changed.
  return flags_ == before;
}

void CVisualOb::AddOwnedChild(CVisualOb* child) {
  if (child == nullptr) return;
  // The flag is what makes DeleteOwnedChildren delete the child; those added with AddChild alone
  // are passed over.
  child->SetFlags(VO_OWNED, true);
  AddChild(child);
}

void CVisualOb::DeleteChild(CVisualOb* child) {
  if (child == nullptr) return;
  // The child is held across the calls below.
  PanelTreeWork work;
  // The order matters: the child is hidden while it can still reach its parents, its own children
  // go while its overrides still work, and it leaves the list before it is deleted, so that no
  // iterator meets a dead object.
  child->Hide();
  child->DeleteOwnedChildren();
  RemoveChild(child);
  delete child;
}

void CVisualOb::DeleteOwnedChildren() {
  // Each round searches with a fresh iterator, because a deletion changes the list and may take
  // other children with it. Each deleted child has left the list, so the search runs dry.
  for (;;) {
    CVisualOb* owned = nullptr;
    {
      visual_ob_cpp::ChildIterator it(NewChildIterator());
      for (it->First(); !it->IsDone(); it->Next()) {
        if (it->CurrentItem()->TestFlags(VO_OWNED)) {
          owned = it->CurrentItem();
          break;
        }
      }
    }
    if (owned == nullptr) return;
    DeleteChild(owned);
  }
}

void CVisualOb::MoveChildToFront(CVisualOb* child) {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  if (!it->Find(child)) return;
  it->RemoveCurrent();
  const int layer = child->GetLayer();
  for (it->First(); !it->IsDone(); it->Next()) {
    // Stops at the first child of the same or a lower layer: in 5, 3a, 3b, 1, raising 3b gives 5,
    // 3b, 3a, 1. A child never passes a higher layer.
    if (it->CurrentItem()->GetLayer() <= layer) {
      it->InsertBefore(child);
      return;
    }
  }
  it->AddTail(child);
}

void CVisualOb::MoveChildToBack(CVisualOb* child) {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  if (!it->Find(child)) return;
  it->RemoveCurrent();
  const int layer = child->GetLayer();
  for (it->Last(); !it->IsDone(); it->Prev()) {
    // Searches from the back for the same or a higher layer and goes behind it: in 5, 3a, 3b, 1,
    // lowering 3a gives 5, 3b, 3a, 1.
    if (it->CurrentItem()->GetLayer() >= layer) {
      it->InsertAfter(child);
      return;
    }
  }
  // Reached when the remaining children all have lower layers, so the front is the child's place.
  it->AddHead(child);
}

void CVisualOb::MoveBy(const wv::gfx::POINT& delta) {
  SetRect(wv::gfx::Offset(rect_, delta.x, delta.y));
}

void CVisualOb::GrowBy(const wv::gfx::POINT& delta) {
  wv::gfx::RECT r = rect_;
  // The rect never turns inside out: a width of 20 shrunk by 30 ends at 0.
  r.right = std::max(r.left, r.right + delta.x);
  r.bottom = std::max(r.top, r.bottom + delta.y);
  SetRect(r);
}

void CVisualOb::NotifyParentClicked() {
  if (parent_ != nullptr) parent_->OnChildClicked(this, true);
}

void CVisualOb::DoLButtonDown(unsigned flags, int x, int y) {
  const std::uint32_t now = wv::win::timeGetTime();
  // Measured from the last single click, wrap-safe; a double click records no time.
  if (now - s_lastClickTime < visual_ob_cpp::kDoubleClickMs) {
    // With clicks at 1000, 1150 and 1250 ms, the second is a double click and the third, 250 ms
    // after the recorded 1000, is single again.
    LButtonDblClk(flags, x, y);
    return;
  }
  s_lastClickTime = now;
  if (parent_ != nullptr) parent_->OnChildClicked(this, true);
}

void CVisualOb::DoLButtonUp(unsigned flags, int x, int y) {
  // Only the holder gives up the capture; a release that reaches another object leaves it in
  // place.
  if (s_mouseCapture == this) ReleaseMouseCapture();
  if (parent_ != nullptr) parent_->OnChildReleased(this);
}

// The contents a scrolling window scrolls during a drag (an auto-scroll tick replays the last
// move at the same point) moved under the mouse: the selection moves by that distance too.
void CVisualOb::DoMouseMove(unsigned flags, int x, int y) {
  // Moves without the capture are hovering, not dragging.
  if (s_mouseCapture != this) return;
  wv::gfx::POINT scrolled{};
  if (CWndOb* window = FindWndOb()) scrolled = window->ApplyPendingScroll();
  const wv::gfx::POINT delta{x - s_lastMousePoint.x - scrolled.x,
                             y - s_lastMousePoint.y - scrolled.y};
  if (delta.x == 0 && delta.y == 0) return;
  // The parent does the moving, so that all its selected children travel together and not just the
  // one under the mouse.
  if (parent_ != nullptr) parent_->DragSelection(delta);
}

void CVisualOb::DoChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  if (nChar == '\t') {
    MarkKeyUsed();
    // GetKeyState is negative while a key is down, so this is forward without Shift and backward
    // with it.
    MoveFocusInTabOrder(wv::win::GetKeyState(wv::win::VK_SHIFT) >= 0);
  } else if (nChar == '\r') {
    MarkKeyUsed();
    MoveFocusInTabOrder(true);
  }
}

void CVisualOb::DragSelection(const wv::gfx::POINT& delta) {
  std::vector<CVisualOb*> moving;
  {
    visual_ob_cpp::ChildIterator it(NewChildIterator());
    for (it->First(); !it->IsDone(); it->Next()) {
      CVisualOb* child = it->CurrentItem();
      if (child->IsSelected() && child->TestFlags(VO_DRAGGABLE)) moving.push_back(child);
    }
  }
  for (CVisualOb* child : moving) child->MoveSnapped(delta);
  if (IDesignDocument* document = GetDocument()) document->SetModified(true);
}

// Looks for the sibling with the next higher or lower tab index. With indices 1, 2 and 5, going
// forward from 2 reaches 5, and from 5 it wraps to 1. When the parent has a tab index of its own,
// travel goes on among the parent's siblings instead of wrapping.
void CVisualOb::MoveFocusInTabOrder(bool forward) {
  CVisualOb* x = this;
  while (x->parent_ != nullptr) {
    CVisualOb* parent = x->parent_;
    const int own = x->tab_index_;
    CVisualOb* candidate = nullptr;
    CVisualOb* wrap = nullptr;
    {
      visual_ob_cpp::ChildIterator it(parent->NewChildIterator());
      for (it->First(); !it->IsDone(); it->Next()) {
        CVisualOb* child = it->CurrentItem();
        const int index = child->tab_index_;
        // A negative index keeps an object out of tab travel, as does one at or above the limit.
        if (index < 0 || index >= visual_ob_cpp::kTabIndexLimit) continue;
        if (forward) {
          // The comparisons are strict, so a sibling with this object's own index is passed over,
          // and among equal candidates the frontmost wins.
          if (index > own && (candidate == nullptr || index < candidate->tab_index_))
            candidate = child;
          if (wrap == nullptr || index < wrap->tab_index_) wrap = child;
        } else {
          if (index < own && (candidate == nullptr || index > candidate->tab_index_))
            candidate = child;
          if (wrap == nullptr || index > wrap->tab_index_) wrap = child;
        }
      }
    }
    if (candidate != nullptr) {
      candidate->TakeFocus();
      return;
    }
    if (parent->tab_index_ >= 0) {
      x = parent;
      continue;
    }
    CWndOb* window = x->FindWndOb();
    if (wrap != nullptr) {
      // The wrap-around object already has the focus: the window takes it first, so that the
      // object regains it (and is told it lost it).
      if (wrap == s_keyboardFocus && window != nullptr) window->TakeFocus();
      wrap->TakeFocus();
    } else if (window != nullptr) {
      // No sibling takes part in tab travel, so the focus falls back to the enclosing window
      // object.
      window->TakeFocus();
    }
    return;
  }
}

void CVisualOb::DrawChildren(wv::gfx::DeviceContext& dc) {
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  // Back to front, so that the front objects are painted over the others.
  for (it->Last(); !it->IsDone(); it->Prev()) {
    CVisualOb* child = it->CurrentItem();
    if (!child->IsVisible()) continue;
    const wv::gfx::RECT r = child->GetRect();
    if (!dc.RectVisible(r)) continue;
    // The child draws with its own top left corner as (0, 0). The returned origin is put back
    // afterwards, or the shifts would add up from child to child.
    const wv::gfx::POINT origin = dc.OffsetViewportOrg(r.left, r.top);
    child->Draw(dc);
    dc.SetViewportOrg(origin.x, origin.y);
  }
}

void CVisualOb::MapPointTo(CVisualOb* target, wv::gfx::POINT* point) {
  if (target == nullptr || point == nullptr || target == this) return;
  const wv::gfx::POINT from = LocalToScreen(0, 0);
  const wv::gfx::POINT to = target->LocalToScreen(0, 0);
  // Goes by the distance between the two origins on the screen: with this object at (100, 50) and
  // the target at (20, 10), the point (5, 5) becomes (85, 45). The target may sit anywhere in the
  // tree.
  point->x += from.x - to.x;
  point->y += from.y - to.y;
}

wv::gfx::RECT CVisualOb::GetRectInWindow() {
  CWndOb* window = FindWndOb();
  if (window == nullptr || parent_ == nullptr) return rect_;
  wv::gfx::POINT origin{rect_.left, rect_.top};
  parent_->MapPointTo(window, &origin);
  // The mapped origin is in the window's content coordinates; taking off the scroll offset gives
  // the place inside the visible window.
  const wv::gfx::POINT scroll = window->GetScrollOffset();
  return wv::gfx::RECT{origin.x - scroll.x, origin.y - scroll.y,
                       origin.x - scroll.x + rect_.Width(), origin.y - scroll.y + rect_.Height()};
}

CWndOb* CVisualOb::FindWndOb() {
  // Starts at the parent, so a window object finds the window around it and not itself.
  for (CVisualOb* o = parent_; o != nullptr; o = o->parent_)
    if (auto* window = dynamic_cast<CWndOb*>(o)) return window;
  return nullptr;
}

CWavoricViewBase* CVisualOb::FindRootView() {
  CVisualOb* root = this;
  while (root->parent_ != nullptr) root = root->parent_;
  return dynamic_cast<CWavoricViewBase*>(root);
}

IDesignDocument* CVisualOb::GetDocument() {
  for (CVisualOb* o = this; o != nullptr; o = o->parent_)
    if (CDocOb* owner = o->GetOwner()) return owner->GetDocument();
  return nullptr;
}

IPanelDocument* CVisualOb::GetPanelDocument() {
  // Null when there is no document and also when the document does not offer the panel interface.
  return dynamic_cast<IPanelDocument*>(GetDocument());
}

int CVisualOb::GetOwnerHandle() { return owner_ != nullptr ? owner_->GetHandle() : -1; }

wv::gfx::SIZE CVisualOb::GetChildrenExtent() {
  wv::gfx::SIZE extent;
  bool first = true;
  visual_ob_cpp::ChildIterator it(NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    const wv::gfx::RECT r = it->CurrentItem()->GetRect();
    // The first child sets the extent outright, so children that lie wholly at negative
    // coordinates give a negative extent.
    extent.cx = first ? r.right : std::max(extent.cx, r.right);
    extent.cy = first ? r.bottom : std::max(extent.cy, r.bottom);
    first = false;
  }
  return extent;
}

wv::gfx::SIZE CVisualOb::ClampMeasuredSize(int w, int h, int max_w, int max_h, int min_w,
                                           int min_h) {
  w = w > max_w ? max_w : w;
  // The minimum is applied last and wins a conflict: 50 with a maximum of 30 and a minimum of 40
  // gives 40.
  w = w < min_w ? min_w : w;
  h = h > max_h ? max_h : h;
  h = h < min_h ? min_h : h;
  measured_ = wv::gfx::SIZE{w, h};
  return measured_;
}

std::uint32_t CVisualOb::BuildEnumMenu(const std::u16string& enum_list) {
  wv::panel::UiLock lock;
  const wv::win::HMENU menu = wv::win::CreatePopupMenu();
  // Zero tells the caller that there is no menu; any other handle is the caller's to destroy, as
  // TrackEnumPopupMenu does.
  if (menu == 0) return 0;
  // The views route 128 enumeration ids (34928..35055); a longer list is cut there, which also
  // keeps a range of millions from building a menu without end.
  it_enum_list items(enum_list);
  int n = 0;
  for (items.First(); !items.IsDone() && n < kEnumMenuMaxItems; items.Next(), ++n) {
    // Ids count from 0 and labels from 1, so the third item has the first id plus 2 and a label
    // that starts with "3:".
    wv::win::AppendMenu(menu, wv::win::MF_STRING, static_cast<std::uintptr_t>(kEnumMenuFirstId + n),
                        wv::FormatWide("%d:%s", n + 1, items.CurrentItem()->text));
  }
  return menu;
}

void CVisualOb::TrackEnumPopupMenu(int x, int y, const std::u16string& enum_list) {
  wv::panel::UiLock lock;
  const wv::win::HMENU menu = BuildEnumMenu(enum_list);
  if (menu == 0) return;
  // Set before the menu is shown, because the command dispatch reads it to find who gets the
  // chosen id.
  s_menuTarget = this;
  // The window system shows a copy, so the menu can go at once.
  wv::win::TrackPopupMenu(menu, wv::win::TPM_RIGHTBUTTON, x, y, GetHostWnd());
  wv::win::DestroyMenu(menu);
}

void CVisualOb::EndAfterTreeWork() {
  // A repeated request is ignored, so the object is neither queued nor deleted twice.
  if (ending_) return;
  ending_ = true;
  if (PanelTreeWork::InProgress()) {
    // Joins the end of the queue, through the last object's link or, when nothing waits, through
    // the head pointer.
    waiting_ = true;
    (visual_ob_cpp::t_last_waiting != nullptr ? visual_ob_cpp::t_last_waiting->next_waiting_
                                              : visual_ob_cpp::t_first_waiting) = this;
    visual_ob_cpp::t_last_waiting = this;
    return;
  }
  EndNow();
}

// The list has links in one direction only, so the walk finds the predecessor: taking B out of A,
// B, C links A to C. It must run on the thread that queued the object, since the list is
// thread-local.
void CVisualOb::LeaveWait() {
  CVisualOb* previous = nullptr;
  for (CVisualOb* o = visual_ob_cpp::t_first_waiting; o != nullptr;
       previous = o, o = o->next_waiting_) {
    if (o != this) continue;
    (previous != nullptr ? previous->next_waiting_ : visual_ob_cpp::t_first_waiting) =
        next_waiting_;
    // Taking out the last object moves the tail back to its predecessor, or to null when it was
    // the only one.
    if (visual_ob_cpp::t_last_waiting == this) visual_ob_cpp::t_last_waiting = previous;
    break;
  }
  next_waiting_ = nullptr;
  waiting_ = false;
}

void CVisualOb::EndNow() {
  // Detached first, so that the parent's list keeps no pointer to the deleted object. Callers must
  // not touch the object after this method.
  if (parent_ != nullptr) parent_->RemoveChild(this);
  delete this;
}

void CVisualOb::ReleaseMouseCapture() {
  // Cleared first, so that a handler run by the window's release already finds no holder.
  s_mouseCapture = nullptr;
  wv::win::Window::ReleaseCapture();
}
