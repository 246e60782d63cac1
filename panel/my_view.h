// The painted objects that show the contents of a container design object:
//
// - CMyView_base: observes a container and keeps its own list of children in step with the
//   container's design objects: one that is added builds its visuals here (code 17), one that is
//   removed loses them (18), one that is replaced is rebuilt in the same stacking place (7), and
//   a skin change shows everything again (20).
// - CMyView: the panel of a container in the editor: the skin's image "background" (tiled or
//   once), the banner text when there is none, the snap grid, and the "About..." menu entry.
//
// The container is reached only through the virtual operations of CDocOb (CreateTitleVisual,
// SetRect, SetScrollPosition, LinkPanelPinsToParameters, GetSkinName), so any design object that
// answers them can stand behind a view.
//
// Under the UI lock, like every panel object; GUI thread.
#pragma once

#include <list>
#include <map>
#include <string>

#include "panel/anim_bitmap.h"
#include "panel/paint_object.h"

class HasGuiPins;
class IPanelDocument;

// The map of GUI-pin owners by design-object handle that visuals are collected into.
using PinOwnerMap = std::map<int, HasGuiPins*>;

class CMyView_base : public CPaintObject {
 public:
  // No owner; observes `container` when it is not null.
  explicit CMyView_base(CDocOb* container);
  // Stops observing the container. The children are deleted by their owners or through
  // DeleteOwnedChildren, not here.
  ~CMyView_base() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children_); }
  // 8 when the application's snap-to-grid option is on, else 1.
  int GetGridSize() override;
  // With `take_focus`: the child takes the focus when it accepts it, else this object does. The
  // click climbs no further.
  void OnChildClicked(CVisualOb* child, bool take_focus) override;
  // The release stops here.
  void OnChildReleased(CVisualOb* child) override {}
  // LayoutChildren, then shown.
  void Show() override;
  // The container's notifications (see the .cpp); code 8 from the container also forgets it.
  void OnNotify(Notifier* sender, int code, void* data) override;

  // Every child, last to first: an empty rect gets the size the child wants at its top-left;
  // otherwise the child is measured with its rect's size and takes the measured width when that
  // is larger or when it lacks VO_KEEP_WIDTH (the height likewise with VO_KEEP_HEIGHT).
  void LayoutChildren();

  CDocOb* GetContainer() const { return container_; }

 protected:
  // What the application answers about the document; null when the view reaches none.
  IPanelDocument* FindPanelDocument();
  // The design object builds its visuals here; the new ones are laid out and shown (code 17).
  void AddVisualsOf(CDocOb* object);

  CDocOb* container_ = nullptr;
  std::list<CVisualOb*> children_;
};

// The nearest CMyView_base from `start` upwards (`start` included), or null.
CMyView_base* FindMyViewBase(CVisualOb* start);

class CMyView : public CMyView_base {
 public:
  static constexpr int kAboutCommand = 34923;
  static constexpr const char16_t* kBanner = u"Version 1.1 beta. Use with caution.";

  // No background; flags VO_FOCUSABLE, VO_FLEX_WIDTH, VO_FLEX_HEIGHT, VO_OWNED.
  explicit CMyView(CDocOb* container);
  ~CMyView() override;

  // The skin the container names, in a panel view; otherwise (and when the container names
  // none) the parent's.
  SkinInfo* GetSkin() override;
  bool WantsMouseClicks() override { return true; }
  // Every child measured with 20000 x 20000; the view itself wants 6000 x 6000.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // LoadBackground, then CMyView_base::Show.
  void Show() override;
  void Paint(wv::gfx::DeviceContext& dc) override;
  // The parent's entries, then "About..." (34923, group 200) when the document has an about
  // text.
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  // 34923 shows the document's about box, owned by the nearest window ancestor's window.
  void OnContextMenuCommand(int id, int x, int y) override;
  // 13 (data: a wv::gfx::POINT) stores the scroll position of the view's kind in the container;
  // 20 reloads the background first; then as CMyView_base.
  void OnNotify(Notifier* sender, int code, void* data) override;

  // In a panel view: the skin's image "background" replaces the one held (null when the skin
  // has none) and makes its drawing surface.
  void LoadBackground();
  // The background image as held now (LoadBackground sets it; a caller may hand one directly).
  CAnimBitmap* GetBackground() const { return background_.get(); }
  void SetBackground(AnimBitmapPtr image) { background_ = std::move(image); }

 private:
  AnimBitmapPtr background_;
};
