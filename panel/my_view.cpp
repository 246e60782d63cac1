#include "panel/my_view.h"

#include <memory>
#include <vector>

#include "document/doc_ob.h"
#include "panel/context_menu.h"
#include "panel/panel_document.h"
#include "panel/skin.h"
#include "panel/view_base.h"
#include "panel/wnd_ob.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"

namespace my_view_cpp {
namespace {

// Asking a child for the size it wants.
constexpr int kUnboundedSize = 20000;
constexpr int kSnapGrid = 8;

ViewRect ToViewRect(const wv::gfx::RECT& r) { return ViewRect{r.left, r.top, r.right, r.bottom}; }

// The largest multiple of `step` (> 0) that is not above `value`: where a tile row or column
// covering `value` starts, also for values left of or above 0.
int FloorMultiple(int value, int step) {
  const int remainder = value % step;
  return remainder < 0 ? value - remainder - step : value - remainder;
}

// Whether `object` is `view` or lies below it.
bool HeldInView(const CVisualOb* view, CVisualOb* object) {
  for (CVisualOb* o = object; o != nullptr; o = o->GetParent())
    if (o == view) return true;
  return false;
}

}  // namespace
}  // namespace my_view_cpp

// CMyView_base

CMyView_base::CMyView_base(CDocOb* container) : container_(container) {
  if (container_ != nullptr) container_->Attach(this);
}

CMyView_base::~CMyView_base() {
  if (container_ != nullptr) container_->Detach(this);
}

IPanelDocument* CMyView_base::FindPanelDocument() {
  if (IPanelDocument* document = GetPanelDocument()) return document;
  return container_ != nullptr ? dynamic_cast<IPanelDocument*>(container_->GetDocument()) : nullptr;
}

int CMyView_base::GetGridSize() {
  IPanelDocument* document = FindPanelDocument();
  return document != nullptr && document->GetSnapToGrid() ? my_view_cpp::kSnapGrid : 1;
}

void CMyView_base::OnChildClicked(CVisualOb* child, bool take_focus) {
  if (!take_focus) return;
  if (child->AcceptsFocus()) {
    child->TakeFocus();
  } else {
    TakeFocus();
  }
}

void CMyView_base::Show() {
  LayoutChildren();
  CPaintObject::Show();
}

void CMyView_base::LayoutChildren() {
  const std::vector<CVisualOb*> children(children_.rbegin(), children_.rend());
  for (CVisualOb* child : children) {
    wv::gfx::RECT r = child->GetRect();
    if (r.IsEmpty()) {
      const wv::gfx::SIZE wanted =
          child->Measure(my_view_cpp::kUnboundedSize, my_view_cpp::kUnboundedSize);
      r.right = r.left + wanted.cx;
      r.bottom = r.top + wanted.cy;
    } else {
      const wv::gfx::SIZE measured = child->Measure(r.Width(), r.Height());
      // A width the user gave survives only while it is at least the measured one.
      if (measured.cx > r.Width() || !child->TestFlags(VO_KEEP_WIDTH))
        r.right = r.left + measured.cx;
      if (measured.cy > r.Height() || !child->TestFlags(VO_KEEP_HEIGHT))
        r.bottom = r.top + measured.cy;
    }
    child->SetRect(r);
  }
}

void CMyView_base::AddVisualsOf(CDocOb* object) {
  if (object == nullptr) return;
  PinOwnerMap pins;
  object->CreateTitleVisual(this, &pins);
  PinOwnerMap* shown = &pins;
  if (CWavoricViewBase* root = FindRootView()) {
    root->PinOwners().insert(pins.begin(), pins.end());
    shown = &root->PinOwners();
  }
  if (container_ != nullptr) container_->LinkPanelPinsToParameters(&pins, shown);
  if (!IsVisible()) return;
  std::vector<CVisualOb*> fresh;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (!(*it)->IsVisible()) fresh.push_back(*it);
  const int view_kind = GetViewFlags();
  for (CVisualOb* child : fresh) {
    const wv::gfx::SIZE wanted =
        child->Measure(my_view_cpp::kUnboundedSize, my_view_cpp::kUnboundedSize);
    wv::gfx::RECT r = child->GetRect();
    const bool unplaced = r.IsEmpty();
    r.right = r.left + wanted.cx;
    r.bottom = r.top + wanted.cy;
    if (unplaced) object->SetRect(view_kind, my_view_cpp::ToViewRect(r));
    child->SetRect(r);
    child->Show();
  }
}

void CMyView_base::OnNotify(Notifier* sender, int code, void* data) {
  auto* object = static_cast<CDocOb*>(data);
  // The cases below hold children (and a copy of the list) while they hide, delete and rebuild
  // others: a temporary editor these end stays in the list until they are done.
  PanelTreeWork work;
  switch (code) {
    case kDocObChildAdded:
      if (container_ != nullptr && sender == static_cast<Notifier*>(container_))
        AddVisualsOf(object);
      return;
    case 18:
      for (CVisualOb* child : children_) {
        if (child->GetOwner() == object) {
          DeleteChild(child);
          return;
        }
      }
      return;
    case kDocObChildChanged: {
      // Rebuilt in the old visual's stacking place: right behind the child in front of it.
      CVisualOb* in_front = nullptr;
      bool found = false;
      for (CVisualOb* child : children_) {
        if (child->GetOwner() == object) {
          found = true;
          DeleteChild(child);
          break;
        }
        in_front = child;
      }
      AddVisualsOf(object);
      if (!found || in_front == nullptr) return;
      CVisualOb* rebuilt = nullptr;
      for (CVisualOb* child : children_)
        if (child->GetOwner() == object) rebuilt = child;
      if (rebuilt == nullptr) return;
      std::unique_ptr<it_visual_ob> it(NewChildIterator());
      if (!it->Find(rebuilt)) return;
      it->RemoveCurrent();
      if (it->Find(in_front)) {
        it->InsertAfter(rebuilt);
      } else {
        it->AddTail(rebuilt);
      }
      return;
    }
    case kDocObSkinChanged: {
      const std::vector<CVisualOb*> children(children_.begin(), children_.end());
      for (CVisualOb* child : children) {
        if (!child->IsVisible()) continue;
        child->Hide();
        child->Show();
      }
      InvalidateAll(false);
      return;
    }
    case kDocObProgramChanging: {
      // The editor holding the keyboard in this view commits what it holds, and a drag held in
      // this view ends as its release ends it, before the program they began in is left: the
      // new program is untouched. The focus and the capture may be another editor's (another
      // instance's).
      auto* focus = dynamic_cast<CVisualOb*>(wv::win::Window::GetFocus());
      if (focus != nullptr && my_view_cpp::HeldInView(this, focus)) focus->CommitTyping();
      CVisualOb* dragged = my_view_cpp::HeldInView(this, s_mouseCapture) ? s_mouseCapture : nullptr;
      if (dragged != nullptr) dragged->OnMouseCaptureCancelled();
      // A window control's own drag (a track bar's thumb) holds only the window's capture.
      auto* control = dynamic_cast<CVisualOb*>(wv::win::Window::GetCapture());
      if (control != nullptr && control != dragged && my_view_cpp::HeldInView(this, control))
        control->OnMouseCaptureCancelled();
      return;
    }
    case kDocObGoingAway:
      if (container_ != nullptr && sender == static_cast<Notifier*>(container_))
        container_ = nullptr;
      CPaintObject::OnNotify(sender, code, data);
      return;
    default:
      CPaintObject::OnNotify(sender, code, data);
      return;
  }
}

CMyView_base* FindMyViewBase(CVisualOb* start) {
  for (CVisualOb* o = start; o != nullptr; o = o->GetParent())
    if (auto* view = dynamic_cast<CMyView_base*>(o)) return view;
  return nullptr;
}

// CMyView

CMyView::CMyView(CDocOb* container) : CMyView_base(container) {
  flags_ |= VO_FOCUSABLE | VO_FLEX_WIDTH | VO_FLEX_HEIGHT | VO_OWNED;
}

CMyView::~CMyView() = default;

SkinInfo* CMyView::GetSkin() {
  if (container_ != nullptr && GetViewFlags() == VIEW_PANEL) {
    const std::u16string name = container_->GetSkinName();
    if (!name.empty()) return SkinManager::Instance().GetSkin(name);
  }
  return CMyView_base::GetSkin();
}

wv::gfx::SIZE CMyView::Measure(int, int) {
  for (CVisualOb* child : children_)
    child->Measure(my_view_cpp::kUnboundedSize, my_view_cpp::kUnboundedSize);
  measured_ = wv::gfx::SIZE{6000, 6000};
  return measured_;
}

void CMyView::Show() {
  LoadBackground();
  CMyView_base::Show();
}

void CMyView::LoadBackground() {
  if (GetViewFlags() != VIEW_PANEL) return;
  SkinInfo* skin = GetSkin();
  // A design without a background image is not an error: the window colour shows.
  background_ = skin != nullptr ? skin->GetBitmap(u"background", 0, SkinInfo::Missing::kQuiet)
                                : AnimBitmapPtr();
  if (background_) background_->CreateGdiBitmap();
}

void CMyView::Paint(wv::gfx::DeviceContext& dc) {
  if (!IsVisible()) return;
  CAnimBitmap* image = background_.get();
  const int bw = image != nullptr ? image->Width() : 0;
  const int bh = image != nullptr ? image->Height() : 0;
  const wv::gfx::Surface* bitmap = bw > 0 && bh > 0 ? image->CreateGdiBitmap() : nullptr;
  // An image without pixels (0 wide or high) is not drawn: the view shows as without one.
  if (bitmap == nullptr) {
    CWndOb::FillOffscreenWithWindowColor(dc);
    dc.ExtTextOut(0, 24, 0, nullptr, kBanner);
    return;
  }
  wv::gfx::DeviceContext source(const_cast<wv::gfx::Surface*>(bitmap));
  wv::gfx::RECT clip;
  dc.GetClipBox(&clip);
  if (image->response_mode == 0) {
    // Tiles on the image's grid: the first row and column start at or left of (above) the clip.
    for (int x = my_view_cpp::FloorMultiple(clip.left, bw); x < clip.right; x += bw)
      for (int y = my_view_cpp::FloorMultiple(clip.top, bh); y < clip.bottom; y += bh)
        dc.BitBlt(x, y, bw, bh, source, 0, 0);
    return;
  }
  dc.BitBlt(0, 0, bw, bh, source, 0, 0);
  const wv::gfx::Brush window = wv::gfx::GetSysColorBrush(wv::gfx::COLOR_WINDOW);
  if (bh < clip.bottom) dc.FillRect(wv::gfx::RECT{clip.left, bh, clip.right, clip.bottom}, window);
  if (bw < clip.right) dc.FillRect(wv::gfx::RECT{bw, 0, clip.right, bh}, window);
}

void CMyView::AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  CMyView_base::AddContextMenuItems(builder, x, y);
  IPanelDocument* document = FindPanelDocument();
  if (builder != nullptr && document != nullptr && !document->GetAboutText().empty())
    builder->AddItemWithId(this, kAboutCommand, u"About...", 200);
}

void CMyView::OnContextMenuCommand(int id, int x, int y) {
  if (id != kAboutCommand) {
    CMyView_base::OnContextMenuCommand(id, x, y);
    return;
  }
  if (IPanelDocument* document = FindPanelDocument()) {
    CWndOb* window = FindWndOb();
    document->ShowAboutBox(window != nullptr ? window->LiveWnd() : nullptr);
  }
}

void CMyView::OnNotify(Notifier* sender, int code, void* data) {
  if (code == 13) {
    if (container_ != nullptr && data != nullptr) {
      const auto* point = static_cast<const wv::gfx::POINT*>(data);
      container_->SetScrollPosition(GetViewFlags(), point->x, point->y);
    }
    return;
  }
  if (code == kDocObSkinChanged) LoadBackground();
  CMyView_base::OnNotify(sender, code, data);
}
