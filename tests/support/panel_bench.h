// The panel bench: what tests of panel objects need around them, without a shell.
//
// - FakePanelDocument: the document and application as panel objects see them (IDesignDocument
//   and IPanelDocument): counts of SetModified, about boxes and engine toggles, the snap option,
//   the about text and a menu command router.
// - FakeDesignObject: a design object with one stored rect per view kind that logs the menu
//   commands and selections that reach it; FakeContainer holds such objects and tells its
//   observers (51, 55, ...).
// - ProbeObject: a painted object that fills its client area with a colour and logs, as
//   "name:event", what reaches it (clicks, double clicks, focus, keys, commands, moves), with the
//   clip boxes it painted in and the areas its children asked it to repaint.
// - ProbeWindowObject: a window object that makes its window under its nearest window ancestor
//   when shown, paints its children tiled, routes its window's input and may scroll.
// - PanelBench: a headless screen with a top-level, a fake clock and a root view
//   (CWavoricViewBase, VIEW_PANEL) owned by a fake design object of the fake document, whose one
//   child is a background object filling it.
// - FakeParameter: a design parameter with its value text, datatype and enum list as fields.
// - Rendering: a tree drawn directly or through PaintTiled into a surface, written as a PNG into
//   the build tree's test-output/panel folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_ob.h"
#include "document/generic_parameter.h"
#include "document/iterators.h"
#include "panel/context_menu.h"
#include "panel/paint_object.h"
#include "panel/panel_document.h"
#include "panel/view_base.h"
#include "panel/wnd_ob.h"
#include "platform/gfx/color.h"
#include "platform/gfx/surface.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "platform/window/top_level.h"
#include "platform/window/window.h"

namespace wvtest {

class PanelClock : public wv::win::Clock {
 public:
  std::uint32_t Milliseconds() override { return now; }
  std::uint32_t now = 500000;
};

class FakePanelDocument : public IDesignDocument, public IPanelDocument {
 public:
  void SetModified(bool modified) override {
    ++modified_calls;
    this->modified = modified;
  }
  void ShowPatchList(CDocOb*, int, const std::u16string&, int) override {}
  IHandleRegistry* GetHandleRegistry() override { return nullptr; }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}

  bool GetSnapToGrid() override { return snap; }
  std::u16string GetAboutText() override { return about_text; }
  void ShowAboutBox(wv::win::Window*) override { ++about_boxes; }
  MenuCommandRouter& GetMenuCommandRouter() override { return router; }
  wv::gfx::SIZE GetDefaultSize() override { return {1000, 1000}; }
  // Kept in `file_dialogs` for the test to answer.
  void ShowFileDialog(bool open, std::u16string_view extension, std::u16string_view path,
                      FileDialogDone done) override {
    file_dialogs.push_back(
        {open, std::u16string(extension), std::u16string(path), std::move(done)});
  }
  struct FileDialog {
    bool open;
    std::u16string extension;
    std::u16string path;
    FileDialogDone done;
  };
  std::vector<FileDialog> file_dialogs;

  int modified_calls = 0;
  bool modified = false;
  bool snap = false;
  std::u16string about_text;
  int about_boxes = 0;
  MenuCommandRouter router;
};

class FakeDesignObject : public CDocOb {
 public:
  explicit FakeDesignObject(std::string name, std::vector<std::string>* log = nullptr,
                            FakePanelDocument* document = nullptr)
      : name_(std::move(name)), log_(log), document_(document) {}

  IDesignDocument* GetDocument() override {
    return document_ != nullptr ? document_ : CDocOb::GetDocument();
  }
  ViewRect GetRect(int view_kind) override { return rects[view_kind]; }
  void SetRect(int view_kind, const ViewRect& rect) override { rects[view_kind] = rect; }
  // "name:menu ID view KIND"
  void OnMenuCommand(int view_kind, int command_id) override;
  // "name:select 0|1", then the design object's own handling (which tells code 9).
  void SetSelected(bool selected, bool exclusive) override;
  // "name:open".
  void Open() override { Log("open"); }

  // "name:title visual", then `title_visual` when set.
  void CreateTitleVisual(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;

  const std::string& name() const { return name_; }
  std::map<int, ViewRect> rects;
  // Builds the object's visuals into a view and records their pin owners.
  std::function<void(CVisualOb*, std::map<int, HasGuiPins*>*)> title_visual;

 protected:
  void Log(const std::string& text);

 private:
  std::string name_;
  std::vector<std::string>* log_;
  FakePanelDocument* document_;
};

class FakeContainer : public FakeDesignObject, public IDocObContainer {
 public:
  using FakeDesignObject::FakeDesignObject;
  // Adopts the child (not owned) as a child design object.
  void Add(CDocOb* child);
  const std::vector<CDocOb*>& GetChildList() override { return children_; }

  // What the panel views ask of a container: logged as "name:scroll KIND X,Y", "name:auto size
  // 0|1" and "name:link N of M" (fresh and shown pin owners), and recorded.
  void SetScrollPosition(int view_kind, int x, int y) override;
  void SetAutoSizePanel(bool on) override;
  void LinkPanelPinsToParameters(std::map<int, HasGuiPins*>* fresh,
                                 std::map<int, HasGuiPins*>* shown) override;
  std::u16string GetSkinName() override { return skin_name; }

  std::map<int, ViewPoint> scroll;
  bool auto_size = false;
  std::u16string skin_name;

 private:
  std::vector<CDocOb*> children_;
};

class ProbeObject : public CPaintObject {
 public:
  ProbeObject(std::string name, std::vector<std::string>* log, wv::gfx::COLORREF colour = 0,
              CDocOb* owner = nullptr);

  int GetLayer() override { return layer; }
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children); }
  void Paint(wv::gfx::DeviceContext& dc) override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void InvalidateArea(const wv::gfx::RECT& area) override;
  std::u16string GetHint() override {
    ++hint_requests;
    return hint.empty() ? CPaintObject::GetHint() : hint;
  }
  int GetGridSize() override { return grid; }
  bool WantsMouseClicks() override { return wants_clicks; }

  void OnLButtonDown(unsigned flags, int x, int y) override;
  void OnLButtonUp(unsigned flags, int x, int y) override;
  void OnMouseMove(unsigned flags, int x, int y) override;
  void OnLButtonDblClk(unsigned flags, int x, int y) override;
  void OnKeyDown(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void OnChar(unsigned nChar, unsigned nRepCnt, unsigned nFlags) override;
  void TakeFocus() override;
  void OnLoseFocus() override;
  void OnChildReleased(CVisualOb* child) override;
  void OnContextMenuCommand(int id, int x, int y) override;
  void AddContextMenuItems(ContextMenuBuilder* builder, int x, int y) override;
  void OnMoved(const wv::gfx::POINT& delta) override;
  void AcceptDrop(CVisualOb* source) override;

  const std::string& name() const { return name_; }

  std::list<CVisualOb*> children;
  int layer = 100;
  int grid = 1;
  bool wants_clicks = false;
  bool capture_on_down = false;  // takes the mouse capture on a button-down (as a control)
  bool uses_space = false;       // uses the space's key-down (as a button pressed by space)
  std::u16string hint;
  wv::gfx::COLORREF colour;
  bool paint = true;
  bool log_paint = false;  // "name:paint" on every Paint
  int hint_requests = 0;
  wv::gfx::SIZE wanted{10, 10};  // what Measure answers, clamped to the available size
  // What Measure answers instead, when set.
  std::function<wv::gfx::SIZE(int, int)> measure;
  // Entries this object adds to a context menu before passing the call on.
  std::function<void(ContextMenuBuilder*, int, int)> menu_items;
  // Per Paint: the clip box and the viewport origin of the context.
  std::vector<wv::gfx::RECT> paint_clips;
  std::vector<wv::gfx::POINT> paint_origins;
  std::vector<wv::gfx::RECT> invalidated;

 private:
  void Log(const std::string& text);

  std::string name_;
  std::vector<std::string>* log_;
};

class ProbeWindowObject : public wv::win::Window, public CWndOb {
 public:
  ProbeWindowObject(std::string name, std::vector<std::string>* log);
  ~ProbeWindowObject() override;

  it_visual_ob* NewChildIterator() override { return new it_visual_ob_list(children); }
  wv::gfx::POINT GetScrollOffset() override { return scroll; }
  // Makes the window (a child of the nearest window ancestor's, at GetRectInWindow), then shows
  // the children.
  void Show() override;
  void OnLoseFocus() override;
  void TakeFocus() override;

  std::list<CVisualOb*> children;
  wv::gfx::POINT scroll;
  int windows_made = 0;

 protected:
  // The contents are painted at their content coordinates: the viewport moves by minus the
  // scroll offset.
  void OnPaint(wv::gfx::DeviceContext& dc) override;
  void OnLButtonDown(unsigned flags, wv::gfx::POINT point) override {
    RouteLButtonDown(flags, point.x, point.y);
  }
  void OnLButtonUp(unsigned flags, wv::gfx::POINT point) override {
    RouteLButtonUp(flags, point.x, point.y);
  }
  void OnMouseMove(unsigned flags, wv::gfx::POINT point) override {
    RouteMouseMove(flags, point.x, point.y);
  }
  void OnKeyDown(unsigned key, unsigned repeat, unsigned flags) override {
    RouteKeyDown(key, repeat, flags);
  }
  void OnKillFocus(wv::win::Window*) override { CancelMouseCapture(); }

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// A design parameter whose value text, datatype and enum list are fields (value texts are set
// as they are given).
class FakeParameter final : public generic_parameter {
 public:
  std::u16string GetReservedText() override { return {}; }
  bool IsStoredPerProgram() override { return true; }
  bool IsNameEditable() override { return false; }
  bool IsValueEditable() override { return true; }
  std::u16string GetValueText() override { return value; }
  void SetValueFromText(const std::u16string& text) override { value = text; }
  std::u16string GetName() override { return u"P"; }
  void SetName(const std::u16string&) override {}
  int GetDatatype() override { return datatype; }
  std::u16string GetEnumList() override { return enum_list; }
  std::u16string GetHint() override { return {}; }
  std::u16string GetReservedText2() override { return {}; }
  bool ReservedQuery26() override { return false; }

  std::u16string value;
  int datatype = 0;
  std::u16string enum_list;
};

// Resets the process-wide statics of panel objects (tests start from a clean state).
void ResetPanelStatics();

class PanelBench {
 public:
  // A screen of `size` + 100 each way with a top-level of `size` at (50, 40); the root view (of
  // `view_kind`: the panel, or the structure view 256) fills it; its child, `background`, fills
  // the view in the window colour.
  explicit PanelBench(wv::gfx::SIZE size = {400, 300}, int view_kind = VIEW_PANEL);
  ~PanelBench();
  PanelBench(const PanelBench&) = delete;
  PanelBench& operator=(const PanelBench&) = delete;

  // Opens the view (its window, the layout, Show) and pumps once.
  void Open();
  void Pump() { screen.Pump(); }
  // A screen point from a client point of the view.
  wv::gfx::POINT At(int x, int y) const { return {x + 50, y + 40}; }
  // Adds a probe to the background (owned by it) at `rect`.
  ProbeObject* AddProbe(const std::string& name, const wv::gfx::RECT& rect,
                        wv::gfx::COLORREF colour = 0, CDocOb* owner = nullptr);
  // The top-level's pixels as they are on the screen.
  wv::gfx::Surface Snapshot() const;

  PanelClock clock;
  std::vector<std::string> log;
  FakePanelDocument document;
  FakeDesignObject root_owner{"root", &log, &document};
  wv::gfx::SIZE size;
  wv::win::HeadlessScreen screen;
  std::unique_ptr<wv::win::TopLevel> top;
  CWavoricViewBase view;
  ProbeObject* background = nullptr;
};

// The children of `parent` drawn straight into a surface of `size` over `background` (no tiles).
wv::gfx::Surface RenderDirect(CVisualOb& parent, wv::gfx::SIZE size, wv::gfx::COLORREF background);
// The same through the window object's tiled painting, with the context clipped to `clip`.
wv::gfx::Surface RenderTiled(CWndOb& window, wv::gfx::SIZE size, const wv::gfx::RECT& clip,
                             wv::gfx::COLORREF background);
// Writes the surface as a PNG into test-output/panel; answers the path.
std::string WritePanelPng(const wv::gfx::Surface& surface, const std::string& name);

}  // namespace wvtest
