#include "tests/support/panel_bench.h"

#include <algorithm>

#include "platform/gfx/device_context.h"
#include "platform/gfx/system_tables.h"
#include "tests/support/gfx_probes.h"

namespace wvtest {

namespace panel_bench_cpp {
namespace {

std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

}  // namespace
}  // namespace panel_bench_cpp

void FakeDesignObject::OnMenuCommand(int view_kind, int command_id) {
  if (log_ != nullptr)
    log_->push_back(name_ + ":menu " + std::to_string(command_id) + " view " +
                    std::to_string(view_kind));
}

// The entry is written before the base call, so it precedes whatever observers log in response.
void FakeDesignObject::SetSelected(bool selected, bool exclusive) {
  if (log_ != nullptr) log_->push_back(name_ + ":select " + (selected ? "1" : "0"));
  CDocOb::SetSelected(selected, exclusive);
}

void FakeDesignObject::Log(const std::string& text) {
  if (log_ != nullptr) log_->push_back(name_ + ":" + text);
}

void FakeDesignObject::CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) {
  Log("title visual");
  if (title_visual) title_visual(view, pin_owners);
}

void FakeContainer::SetScrollPosition(int view_kind, int x, int y) {
  Log("scroll " + std::to_string(view_kind) + " " + panel_bench_cpp::Point(x, y));
  scroll[view_kind] = ViewPoint{x, y};
}

void FakeContainer::SetAutoSizePanel(bool on) {
  Log(std::string("auto size ") + (on ? "1" : "0"));
  auto_size = on;
}

void FakeContainer::LinkPanelPinsToParameters(std::map<int, HasGuiPins*>* fresh,
                                              std::map<int, HasGuiPins*>* shown) {
  // A null map counts as empty: two nulls give "link 0 of 0".
  Log("link " + std::to_string(fresh != nullptr ? fresh->size() : 0) + " of " +
      std::to_string(shown != nullptr ? shown->size() : 0));
}

// The parent is set before the child enters the list. Duplicates are not checked, so adding a
// child twice lists it twice.
void FakeContainer::Add(CDocOb* child) {
  child->SetParent(this);
  children_.push_back(child);
}

// ProbeObject

ProbeObject::ProbeObject(std::string name, std::vector<std::string>* log, wv::gfx::COLORREF colour,
                         CDocOb* owner)
    : CPaintObject(owner), colour(colour), name_(std::move(name)), log_(log) {}

void ProbeObject::Log(const std::string& text) {
  if (log_ != nullptr) log_->push_back(name_ + ":" + text);
}

void ProbeObject::Paint(wv::gfx::DeviceContext& dc) {
  wv::gfx::RECT clip;
  dc.GetClipBox(&clip);
  // Clip and origin are recorded whether or not `paint` is set, so both lists grow together and
  // one index describes the same Paint in each.
  paint_clips.push_back(clip);
  paint_origins.push_back(dc.GetViewportOrg());
  if (log_paint) Log("paint");
  if (paint) dc.FillRect(GetClientArea(), wv::gfx::Brush(colour));
}

wv::gfx::SIZE ProbeObject::Measure(int available_width, int available_height) {
  if (measure) {
    // This answer is kept exactly as given; the available size does not limit it as it limits
    // `wanted`.
    measured_ = measure(available_width, available_height);
    return measured_;
  }
  return ClampMeasuredSize(wanted.cx, wanted.cy, available_width, available_height, 0, 0);
}

void ProbeObject::InvalidateArea(const wv::gfx::RECT& area) {
  invalidated.push_back(area);
  CPaintObject::InvalidateArea(area);
}

void ProbeObject::OnLButtonDown(unsigned flags, int x, int y) {
  Log("down " + panel_bench_cpp::Point(x, y));
  if (capture_on_down) {
    SetMouseCapture();
    // The press position goes into a static shared by all visual objects, so it outlives this
    // probe until something overwrites it or ResetPanelStatics clears it.
    s_lastMousePoint = wv::gfx::POINT{x, y};
  }
  CPaintObject::OnLButtonDown(flags, x, y);
}

void ProbeObject::OnLButtonUp(unsigned flags, int x, int y) {
  Log("up " + panel_bench_cpp::Point(x, y));
  CPaintObject::OnLButtonUp(flags, x, y);
}

void ProbeObject::OnMouseMove(unsigned flags, int x, int y) {
  Log("move " + panel_bench_cpp::Point(x, y));
  CPaintObject::OnMouseMove(flags, x, y);
}

// Unlike the other mouse handlers, this one does not call the base class.
void ProbeObject::OnLButtonDblClk(unsigned flags, int x, int y) {
  Log("dblclk " + panel_bench_cpp::Point(x, y));
}

void ProbeObject::OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  Log("key " + std::to_string(nChar));
  if (uses_space && nChar == ' ') MarkKeyUsed();
  CPaintObject::OnKeyDown(nChar, nRepCnt, nFlags);
}

void ProbeObject::OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) {
  Log("char " + std::to_string(nChar));
  CPaintObject::OnChar(nChar, nRepCnt, nFlags);
}

void ProbeObject::TakeFocus() {
  // Only a real change is logged: a repeated call, or one after which the focus is elsewhere, adds
  // no entry.
  const bool had = s_keyboardFocus == this;
  CPaintObject::TakeFocus();
  if (!had && s_keyboardFocus == this) Log("focus");
}

void ProbeObject::OnLoseFocus() {
  Log("losefocus");
  CPaintObject::OnLoseFocus();
}

void ProbeObject::OnChildReleased(CVisualOb* child) {
  Log("released");
  CPaintObject::OnChildReleased(child);
}

void ProbeObject::OnContextMenuCommand(int id, int x, int y) {
  Log("command " + std::to_string(id) + " at " + panel_bench_cpp::Point(x, y));
  CPaintObject::OnContextMenuCommand(id, x, y);
}

void ProbeObject::AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) {
  Log("menu items at " + panel_bench_cpp::Point(x, y));
  if (menu_items) menu_items(builder, x, y);
  CPaintObject::AddContextMenuItems(builder, x, y);
}

void ProbeObject::OnMoved(const wv::gfx::POINT& delta) {
  Log("moved " + panel_bench_cpp::Point(delta.x, delta.y));
  CPaintObject::OnMoved(delta);
}

void ProbeObject::AcceptDrop(CVisualOb*) { Log("drop"); }

// ProbeWindowObject

ProbeWindowObject::ProbeWindowObject(std::string name, std::vector<std::string>* log)
    : name_(std::move(name)), log_(log) {}

// Both steps belong in this body: once it ends the `children` list is destroyed, and base
// destructors no longer reach this class's NewChildIterator.
ProbeWindowObject::~ProbeWindowObject() {
  DeleteOwnedChildren();
  DestroyWindow();
}

void ProbeWindowObject::Show() {
  // Without a live host window, or when Create fails, `windows_made` stays as it is and the base
  // Show still runs; a later Show tries again.
  if (!IsWindow()) {
    CWndOb* host = FindWndOb();
    wv::win::Window* parent_window = host != nullptr ? host->LiveWnd() : nullptr;
    if (parent_window != nullptr &&
        Create(*parent_window, wv::win::WS_VISIBLE, GetRectInWindow())) {
      ++windows_made;
    }
  }
  CWndOb::Show();
}

void ProbeWindowObject::OnPaint(wv::gfx::DeviceContext& dc) {
  // The shift must precede the tiling: with scroll (0, 30), a child at content y 50 lands at
  // window y 20.
  dc.OffsetViewportOrg(-scroll.x, -scroll.y);
  PaintTiled(dc);
}

void ProbeWindowObject::OnLoseFocus() {
  if (log_ != nullptr) log_->push_back(name_ + ":losefocus");
  CWndOb::OnLoseFocus();
}

void ProbeWindowObject::TakeFocus() {
  const bool had = s_keyboardFocus == this;
  CWndOb::TakeFocus();
  if (!had && log_ != nullptr) log_->push_back(name_ + ":focus");
}

void ResetPanelStatics() {
  // These are plain assignments that call nothing on the old objects, so a probe that held the
  // focus logs no "losefocus".
  CVisualOb::s_mouseCapture = nullptr;
  CVisualOb::s_keyboardFocus = nullptr;
  CVisualOb::s_keyboardListener = nullptr;
  CVisualOb::s_lastClickTime = 0;
  CVisualOb::s_lastMousePoint = wv::gfx::POINT{};
  CVisualOb::s_menuTarget = nullptr;
  ContextMenuBuilder::Instance().Clear();
}

// PanelBench

PanelBench::PanelBench(wv::gfx::SIZE size, int view_kind)
    : size(size), screen(wv::gfx::SIZE{size.cx + 100, size.cy + 100}), view(view_kind) {
  wv::win::SetClock(&clock);
  ResetPanelStatics();
  // The position (50, 40) is repeated in At and Snapshot; change all three together.
  top = wv::win::TopLevel::OpenHeadless(screen, wv::gfx::POINT{50, 40}, size);
  view.SetOwner(&root_owner);
  view.SetRect(wv::gfx::RECT{0, 0, size.cx, size.cy});
  // The view owns the background, and the destructor deletes it through DeleteOwnedChildren.
  background = new ProbeObject("background", &log, wv::gfx::GetSysColor(wv::gfx::COLOR_WINDOW));
  background->wanted = size;
  view.AddOwnedChild(background);
}

PanelBench::~PanelBench() {
  // Children are deleted while the top-level still exists. The statics are cleared after that, so
  // they cannot keep pointing at deleted objects, and the clock is removed last because it is a
  // member of this bench.
  wv::win::EndMenu();
  view.Hide();
  view.DeleteOwnedChildren();
  top.reset();
  ResetPanelStatics();
  wv::win::SetClock(nullptr);
}

void PanelBench::Open() {
  view.Open(*top);
  screen.Pump();
}

ProbeObject* PanelBench::AddProbe(const std::string& name, const wv::gfx::RECT& rect,
                                  wv::gfx::COLORREF colour, CDocOb* owner) {
  auto* probe = new ProbeObject(name, &log, colour, owner);
  probe->wanted = wv::gfx::SIZE{rect.Width(), rect.Height()};
  background->AddOwnedChild(probe);
  probe->SetRect(rect);
  // While the background is hidden the probe is only attached, not shown.
  if (background->IsVisible()) probe->Show();
  return probe;
}

wv::gfx::Surface PanelBench::Snapshot() const {
  const wv::gfx::Surface whole = screen.Snapshot();
  wv::gfx::Surface part(size.cx, size.cy);
  // Row 0 of the part starts at screen pixel (50, 40). The screen is 100 larger each way, so the
  // copy stays inside it.
  for (int y = 0; y < size.cy; ++y) std::copy_n(whole.Row(y + 40) + 50, size.cx, part.Row(y));
  return part;
}

wv::gfx::Surface RenderDirect(CVisualOb& parent, wv::gfx::SIZE size, wv::gfx::COLORREF background) {
  wv::gfx::Surface surface(size.cx, size.cy);
  surface.Fill(wv::gfx::ToPixel(background));
  wv::gfx::DeviceContext dc(&surface);
  parent.DrawChildren(dc);
  return surface;
}

wv::gfx::Surface RenderTiled(CWndOb& window, wv::gfx::SIZE size, const wv::gfx::RECT& clip,
                             wv::gfx::COLORREF background) {
  wv::gfx::Surface surface(size.cx, size.cy);
  // The fill comes before the clip is set, so pixels outside `clip` keep the background colour
  // unless painting escapes the clip.
  surface.Fill(wv::gfx::ToPixel(background));
  wv::gfx::DeviceContext dc(&surface);
  dc.IntersectClipRect(clip);
  window.PaintTiled(dc);
  return surface;
}

std::string WritePanelPng(const wv::gfx::Surface& surface, const std::string& name) {
  return WriteSurfacePngIn(surface, "panel", name);
}

}  // namespace wvtest
