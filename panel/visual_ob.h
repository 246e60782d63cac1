// CVisualOb: the node of every display tree (the panel the editor shows and the structure view of
// a design). Controls, groups, frames, labels, module windows and the views are CVisualObs.
//
// A node knows its rectangle in its parent's content coordinates, its parent, the design object
// it stands for (its owner, which it observes), a flag word and a tab index. It reaches its
// children only through an iterator its class hands out (NewChildIterator), so every tree
// operation here works unchanged over a list of children or a single child. The order of the
// children is the stacking order: the first is the front-most.
//
// Coordinates: an object's local coordinates have their origin at its top-left corner; its
// content coordinates are local coordinates plus its scroll offset (GetScrollOffset); children's
// rectangles are in the parent's content coordinates.
//
// Process-wide state (the static members below: capture, focus, key listener, last click, last
// mouse point, menu target) is shared by every tree of the process, as one GUI thread's would be.
// Panel objects are used under the UI lock (panel/ui_lock.h): the window system's handlers hold
// it, and other entries (building a panel, the idle pass, destruction) take it.
//
// Painting and windows come with the two direct subclasses (CPaintObject, panel/paint_object.h;
// CWndOb, panel/wnd_ob.h), layouts with panel/groups.h, menus with panel/context_menu.h.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "document/notifier.h"
#include "engine/iterator.h"
#include "platform/gfx/geometry.h"
#include "platform/window/input.h"

namespace wv::gfx {
class DeviceContext;
}
namespace wv::win {
class Window;
}

class CDocOb;
class CWndOb;
class CWavoricViewBase;
class ContextMenuBuilder;
class IDesignDocument;
class IPanelDocument;
class SkinInfo;

// The flag word of a panel object.
enum VisualObFlags : std::uint32_t {
  VO_SELECTED = 0x1,
  VO_KEEP_WIDTH = 0x2,          // the width stored in the design object wins over the measured one
  VO_CENTER_H = 0x4,            // centred horizontally in its grid column
  VO_VISIBLE = 0x8,             // shown
  VO_FLEX_WIDTH = 0x10,         // fills its grid column, which absorbs extra width and may shrink
  VO_KEEP_HEIGHT = 0x20,        // as VO_KEEP_WIDTH for the height
  VO_READ_ONLY = 0x40,          // a control that ignores the user's input
  VO_OWNED = 0x100,             // deleted together with its parent
  VO_DRAGGABLE = 0x200,         // moved when its parent drags the selection
  VO_REDRAW_ON_SELECT = 0x400,  // a painted object redraws itself when its selection changes
  VO_FLEX_HEIGHT = 0x800,       // fills its grid row, which absorbs extra height and may shrink
  VO_NO_HIT_TEST = 0x1000,      // HitTest answers only the object's children, never the object
  VO_MENU_TO_PARENT = 0x2000,   // the context menu is built for the nearest ancestor without it
  VO_HAS_TOOLTIP = 0x4000,      // shows its hint as a tooltip
  VO_FOCUSABLE = 0x10000,       // accepts the keyboard focus
  VO_INVALIDATE_ON_MOVE = 0x40000,  // a window object repaints its whole window when moved
  VO_HINT_FROM_PARENT = 0x80000,    // GetHint answers the parent's hint
  VO_DIRECT_HOST = 0x100000,        // a container attaches its panel view to this host directly
  VO_SIZE_TO_CHILD = 0x200000,      // resizes itself to its content when a child's rect changes
};

class CVisualOb;

// Tree work: a walk over a panel object's children, or an operation that holds children across
// calls into them. Every child iterator is tree work for its life; an operation that walks a
// copy of the children, or keeps a child while it calls into others, makes one on its stack.
// While tree work runs on a thread, an object that ends itself there (WndControl::DeleteLater, a
// temporary editor losing the focus because a walk hid its window) stays in its parent's list,
// hidden and without window, and ends when the last tree work finishes
// (CVisualOb::EndAfterTreeWork): no walk ever finds its list changed or its current child freed
// under it. Per thread, so it costs a walk no lock; a tree is only ever used under the UI lock.
class PanelTreeWork {
 public:
  PanelTreeWork();
  // The last tree work of the thread ends the objects waiting for it.
  ~PanelTreeWork();
  PanelTreeWork(const PanelTreeWork&) = delete;
  PanelTreeWork& operator=(const PanelTreeWork&) = delete;

  // Whether tree work runs on this thread.
  static bool InProgress();
};

// The iterator over a panel object's children. Made on the heap by NewChildIterator and deleted
// by the caller. Beyond the walk: RemoveCurrent answers the current item, steps to the next and
// unlinks the item; Find positions on an item; InsertBefore puts an item before the current one
// (at the head when there is none), InsertAfter after it (at the tail when there is none).
class it_visual_ob : public GenericIterator<CVisualOb*> {
 public:
  virtual CVisualOb* RemoveCurrent() = 0;
  virtual bool Find(CVisualOb* item) = 0;
  virtual void AddHead(CVisualOb* item) = 0;
  virtual void AddTail(CVisualOb* item) = 0;
  virtual void InsertBefore(CVisualOb* item) = 0;
  virtual void InsertAfter(CVisualOb* item) = 0;
  virtual void Last() = 0;
  virtual void Prev() = 0;

 private:
  PanelTreeWork work_;  // a walk is tree work while its iterator lives
};

// Over a list the container object owns.
class it_visual_ob_list final : public it_visual_ob {
 public:
  explicit it_visual_ob_list(std::list<CVisualOb*>& list) : list_(list), at_(list.end()) {}
  void First() override { at_ = list_.begin(); }
  void Next() override;
  bool IsDone() override { return at_ == list_.end(); }
  CVisualOb* CurrentItem() override { return at_ != list_.end() ? *at_ : nullptr; }
  CVisualOb* RemoveCurrent() override;
  bool Find(CVisualOb* item) override;
  void AddHead(CVisualOb* item) override { list_.push_front(item); }
  void AddTail(CVisualOb* item) override { list_.push_back(item); }
  void InsertBefore(CVisualOb* item) override;
  void InsertAfter(CVisualOb* item) override;
  void Last() override;
  void Prev() override;

 private:
  std::list<CVisualOb*>& list_;
  std::list<CVisualOb*>::iterator at_;  // end(): done
};

// Over one child pointer of its owner: First and Last set a has-current mark, Next and Prev
// clear it; done when the pointer is null or the mark is clear. Adding sets the pointer,
// RemoveCurrent clears it, the inserts do nothing.
class it_visual_ob_single final : public it_visual_ob {
 public:
  explicit it_visual_ob_single(CVisualOb*& child) : child_(child) {}
  void First() override { current_ = true; }
  void Next() override { current_ = false; }
  bool IsDone() override { return child_ == nullptr || !current_; }
  CVisualOb* CurrentItem() override { return IsDone() ? nullptr : child_; }
  CVisualOb* RemoveCurrent() override;
  bool Find(CVisualOb* item) override;
  void AddHead(CVisualOb* item) override { child_ = item; }
  void AddTail(CVisualOb* item) override { child_ = item; }
  void InsertBefore(CVisualOb*) override {}
  void InsertAfter(CVisualOb*) override {}
  void Last() override { current_ = true; }
  void Prev() override { current_ = false; }

 private:
  CVisualOb*& child_;
  bool current_ = false;
};

// Over nothing: always done; modifying does nothing.
class it_visual_ob_list_empty final : public it_visual_ob {
 public:
  void First() override {}
  void Next() override {}
  bool IsDone() override { return true; }
  CVisualOb* CurrentItem() override { return nullptr; }
  CVisualOb* RemoveCurrent() override { return nullptr; }
  bool Find(CVisualOb*) override { return false; }
  void AddHead(CVisualOb*) override {}
  void AddTail(CVisualOb*) override {}
  void InsertBefore(CVisualOb*) override {}
  void InsertAfter(CVisualOb*) override {}
  void Last() override {}
  void Prev() override {}
};

class CVisualOb : public Notifiable {
 public:
  // Zero rect, no parent, flags 0, tab index -1. The owner is stored; a subclass that stands for
  // it subscribes to its notifier itself.
  explicit CVisualOb(CDocOb* owner = nullptr);
  // Clears the process-wide statics that point at this object (focus, key listener, capture,
  // menu target) and its entries in the menu builder; the Notifiable part leaves every notifier.
  ~CVisualOb() override;
  CVisualOb(const CVisualOb&) = delete;
  CVisualOb& operator=(const CVisualOb&) = delete;

  // Codes 8 (going away: stop observing; the owner going deletes this object through its
  // parent), 9 (selection), 51 and 55 (bring children owned by `data` to front, send to back,
  // keeping their relative order). Codes outside 8..55 are ignored.
  void OnNotify(Notifier* sender, int code, void* data) override;

  virtual wv::gfx::POINT GetScrollOffset() { return {}; }
  // A hook no class of the framework uses.
  virtual void ReservedHook(void*) {}
  virtual std::u16string GetHint();
  // The snap grid of this object as a parent.
  virtual int GetGridSize() { return 1; }
  // The parent's; the root view answers its skin. Null when detached.
  virtual SkinInfo* GetSkin();
  virtual it_visual_ob* NewChildIterator() { return new it_visual_ob_list_empty(); }
  // The window that owns menus shown for this object: the parent's; the root view answers its
  // own window. Null when detached.
  virtual wv::win::Window* GetHostWnd();
  virtual void KeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
  virtual void KeyUp(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
  virtual void KeyChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {}
  // A point of this object's content coordinates on the screen (see LocalToScreen in the .cpp).
  virtual wv::gfx::POINT LocalToScreen(int x, int y);
  // Asks the parent to capture (up to the window object, which takes the real capture), then
  // becomes the capture holder.
  virtual void SetMouseCapture();
  virtual bool AcceptsFocus() { return TestFlags(VO_FOCUSABLE); }
  virtual bool WantsMouseClicks() { return false; }
  virtual void OnLoseFocus();
  // Moves `child` back so that at least 8 px of it stay over the client area.
  virtual void KeepChildInside(CVisualOb* child);
  // The deepest, front-most object under a point of this object's local coordinates; null
  // when none. `hit` becomes true when an object answers.
  virtual CVisualOb* HitTest(int x, int y, bool* hit);
  // The parent's view kind; the views answer VIEW_PANEL or VIEW_STRUCTURE. 0 when detached.
  virtual int GetViewFlags();
  // Moves the object by `delta`, its horizontal centre and top edge snapped to the parent's grid.
  virtual void MoveSnapped(const wv::gfx::POINT& delta);
  virtual void AcceptDrop(CVisualOb* source) {}
  virtual void DropSelectionAt(int x, int y);
  virtual void OnChildClicked(CVisualOb* child, bool take_focus);
  virtual void OnChildReleased(CVisualOb* child);
  virtual void LButtonDown(unsigned flags, int x, int y) { DoLButtonDown(flags, x, y); }
  virtual void LButtonUp(unsigned flags, int x, int y) { DoLButtonUp(flags, x, y); }
  virtual void MouseMove(unsigned flags, int x, int y) { DoMouseMove(flags, x, y); }
  virtual void LButtonDblClk(unsigned flags, int x, int y) {}
  // The wheel over the object at (x, y) of its content coordinates: `delta` is +-120 a notch,
  // positive away from the user. Answers whether it was taken; an object that answers false
  // leaves it to its parent, and a scrolling window scrolls when nobody takes it.
  virtual bool MouseWheel(unsigned flags, int delta, int x, int y) { return false; }
  virtual void InvalidateAll(bool erase) = 0;
  virtual void Draw(wv::gfx::DeviceContext& dc) = 0;
  virtual void BringToFront();
  virtual void SendToBack();
  virtual void PropagateFront();
  virtual void PropagateBack();
  virtual void TakeFocus();
  // Text typed into the object and not yet committed is committed now (the text editors; nothing
  // for other objects).
  virtual void CommitTyping() {}
  virtual CDocOb* GetOwner() { return owner_; }
  virtual void SetOwner(CDocOb* owner) { owner_ = owner; }
  // A query no class of the framework overrides.
  virtual bool ReservedQuery() { return true; }
  virtual void Select(bool state);
  virtual bool IsSelected() { return TestFlags(VO_SELECTED); }
  // Each object adds its entries and passes the call, with the same point, to its parent.
  virtual void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y);
  // The owner handles ids below 35300 and above 38300 (CDocOb::OnMenuCommand); other ids, and
  // every id of an object without owner, go to the parent with the point mapped into it.
  virtual void OnContextMenuCommand(int id, int x, int y);
  // Entries of an object that passes its context menu to its parent (VO_MENU_TO_PARENT), added
  // before the menu target's own, at the point in this object's coordinates.
  virtual void AddOwnContextMenuItems(ContextMenuBuilder* builder, int x, int y) {}
  // The editor lost the keyboard while this object was the key listener.
  virtual void OnKeyboardLost() {}
  // The capture this object holds is cancelled (CWndOb::CancelMouseCapture): a button-up at
  // (0, 0) unless the object says otherwise.
  virtual void OnMouseCaptureCancelled() { LButtonUp(0, 0, 0); }
  virtual void OnMoved(const wv::gfx::POINT& delta);
  virtual void Hide();
  virtual void Show();
  // Stores a rect that differs and tells the parent OnChildRectChanged.
  virtual void SetRect(const wv::gfx::RECT& rect);
  virtual wv::gfx::RECT GetRect() { return rect_; }
  // The object's own area in its local coordinates.
  virtual wv::gfx::RECT GetClientArea() = 0;
  virtual int GetLayer() { return 100; }
  virtual bool ContainsPoint(const wv::gfx::POINT& point);
  virtual void InvalidateArea(const wv::gfx::RECT& area) {}
  virtual wv::gfx::SIZE GetMinimumSize() { return {10, 10}; }
  // Lays out or sizes the object for the available size and stores the result; 20000 x 20000
  // asks for the size the object wants. The base measures its children and answers 0 x 0.
  virtual wv::gfx::SIZE Measure(int available_width, int available_height);
  virtual wv::gfx::SIZE GetMeasuredSize() { return measured_; }
  // Inserts the child before the first child of a lower layer (behind its own layer).
  virtual void AddChild(CVisualOb* child);
  virtual void RemoveChild(CVisualOb* child);
  virtual void OnChildRectChanged(CVisualOb* child);

  std::uint32_t GetFlags() const { return flags_; }
  bool TestFlags(std::uint32_t mask) const { return (flags_ & mask) != 0; }
  // Sets (on) or clears the bits; answers whether the word was unchanged.
  bool SetFlags(std::uint32_t mask, bool on);
  CVisualOb* GetParent() const { return parent_; }
  void SetParent(CVisualOb* parent) { parent_ = parent; }
  bool IsVisible() const { return TestFlags(VO_VISIBLE); }
  int GetTabIndex() const { return tab_index_; }
  void SetTabIndex(int index) { tab_index_ = index; }

  void AddOwnedChild(CVisualOb* child);
  // Hides the child, deletes its owned children, removes and deletes it (as tree work: a
  // temporary editor the hiding ends stays linked until the child is gone).
  void DeleteChild(CVisualOb* child);
  void DeleteOwnedChildren();
  void MoveChildToFront(CVisualOb* child);
  void MoveChildToBack(CVisualOb* child);
  void MoveBy(const wv::gfx::POINT& delta);
  void GrowBy(const wv::gfx::POINT& delta);
  void NotifyParentClicked();
  void DoLButtonDown(unsigned flags, int x, int y);
  void DoLButtonUp(unsigned flags, int x, int y);
  void DoMouseMove(unsigned flags, int x, int y);
  void DoChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags);
  void DragSelection(const wv::gfx::POINT& delta);
  void MoveFocusInTabOrder(bool forward);
  // Draws the visible children whose rect the context can show, back-most first, each with the
  // viewport origin moved to its top-left.
  void DrawChildren(wv::gfx::DeviceContext& dc);
  // A point of this object's content coordinates in the target's.
  void MapPointTo(CVisualOb* target, wv::gfx::POINT* point);
  // The rect in the client coordinates of the nearest window ancestor.
  wv::gfx::RECT GetRectInWindow();
  // The nearest ancestor (not this object) that is a window object.
  CWndOb* FindWndOb();
  // The root of the tree as the editor's view, or null when the root is something else.
  CWavoricViewBase* FindRootView();
  // The document of the first object, from this one upwards, that has an owner.
  IDesignDocument* GetDocument();
  // What the panel asks of the document and the application (panel/panel_document.h): the
  // document found by GetDocument seen through that interface, or null.
  IPanelDocument* GetPanelDocument();
  // The owner's message handle, or -1 without owner.
  int GetOwnerHandle();
  // Right and bottom of the union of the children's rects.
  wv::gfx::SIZE GetChildrenExtent();
  wv::gfx::SIZE ClampMeasuredSize(int w, int h, int max_w, int max_h, int min_w, int min_h);
  // Ends this object (EndNow) once no tree work runs on this thread: at once when none runs,
  // else when the last finishes. Meanwhile it stays where it is and IsEnding answers true; its
  // parent may still delete it, which takes it off the wait. A second call does nothing. The
  // caller must not touch the object afterwards.
  void EndAfterTreeWork();
  bool IsEnding() const { return ending_; }

  // A popup menu of the items of an enumeration text, "%d:%s" (1-based position, text), with
  // ids 34928 upward (128 entries at most), owned by GetHostWnd; this object becomes the menu
  // target. (x, y) is a screen point.
  void TrackEnumPopupMenu(int x, int y, const std::u16string& enum_list);
  // The popup menu TrackEnumPopupMenu shows (the caller destroys it); 0 when none could be made.
  static std::uint32_t BuildEnumMenu(const std::u16string& enum_list);

  // An object that used the key-down routed to it, or its character, says so (a button pressed
  // by the space bar, a knob turned by an arrow, a note played from the computer keyboard): in a
  // host's editor a key no object used goes on to the host (wv::win::MarkKeyUsed).
  static void MarkKeyUsed() { wv::win::MarkKeyUsed(); }
  // Tells the key listener, when there is one, that the editor lost the keyboard: keys held now
  // send no key-up to it.
  static void TellListenerKeyboardLost() {
    if (s_keyboardListener != nullptr) s_keyboardListener->OnKeyboardLost();
  }

  static CVisualOb* GetMouseCapture() { return s_mouseCapture; }
  // Clears the capture holder and releases the window system's capture.
  static void ReleaseMouseCapture();

  // Process-wide state, under the UI lock.
  static CVisualOb* s_mouseCapture;
  static CVisualOb* s_keyboardFocus;
  static CVisualOb* s_keyboardListener;  // hears the keys the focus object does not take
  static std::uint32_t s_lastClickTime;  // ms of the last single click
  static wv::gfx::POINT s_lastMousePoint;
  static CVisualOb* s_menuTarget;  // receives the command of the open context or enum menu

  // The commands an enumeration popup can carry: 34928 + n for item n.
  static constexpr int kEnumMenuFirstId = 34928;
  static constexpr int kEnumMenuMaxItems = 128;

 protected:
  // How an object ends itself (EndAfterTreeWork), with no tree work running: it leaves its
  // parent and is deleted. A window object whose window is still ending lets the window system
  // delete it instead (WndControl).
  virtual void EndNow();

  wv::gfx::SIZE measured_;
  wv::gfx::RECT rect_;
  CDocOb* owner_ = nullptr;
  std::uint32_t flags_ = 0;
  CVisualOb* parent_ = nullptr;
  int tab_index_ = -1;

 private:
  friend class PanelTreeWork;  // ends the waiting objects

  // Takes this object out of this thread's objects waiting for the tree work to end.
  void LeaveWait();

  bool ending_ = false;   // EndAfterTreeWork was called
  bool waiting_ = false;  // among this thread's objects waiting for the tree work to end
  CVisualOb* next_waiting_ = nullptr;  // the next of them
};
