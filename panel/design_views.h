// The panel layer's side of the design objects' view operations (document/design_views.h): how a
// container fills a view of the editor with panel objects and joins their GUI pins to the
// modules' GUI plugs, to patch parameters, to the pins of other panel objects and to the value
// features of older-SDK pins.
//
// The panel objects it makes beside frames and groups (the container's view object, the
// scrolling window, the patch automator's panel side, the container's own panel, the title
// labels, the structure view's module window, the program selector) come from DesignViewParts:
// this folder's classes by default, the controls' where the controls bring them, test doubles in
// tests. A part left empty is not made: the operation goes on without it (no scrolling window
// puts the container's view object straight into the decorator, no automator leaves parameter
// plugs unbound, no label leaves the title group empty).
//
// GUI thread only, under the UI lock like every panel object.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "document/design_views.h"
#include "document/doc_ob.h"

class CPatchManager;
class GuiPatchAutomator;
class IGuiHost;

struct DesignViewParts {
  // The root object of a container's view (its children are what the container's children
  // make). Empty: a loose group owned by the container.
  std::function<CVisualOb*(CContainer& container)> container_view;
  // Wraps `content` in a scrolling window scrolled to `position` for the view kind; answers the
  // window, or null to leave `content` unwrapped.
  std::function<CVisualOb*(CContainer& container, int view_kind, ViewPoint position,
                           CVisualOb* content)>
      scroll_window;
  // The patch automator's panel side for a patch manager (which may be null); null: none made.
  std::function<CVisualOb*(CPatchManager* manager)> automation_decorator;
  // The same for any other host of parameters (a hosted plug-in's); null: none made.
  std::function<CVisualOb*(IGuiHost* host)> host_decorator;
  // The automator of the nearest automation decorator above `object`; null when none.
  std::function<GuiPatchAutomator*(CVisualOb* object)> find_automator;
  // A nested container's own panel at its panel position, with its auto-size value bound to the
  // container's flag. Empty: a loose group at that position.
  std::function<CVisualOb*(CContainer& container, ViewPoint position)> container_panel;
  // A transparent label holding `text` (a module that hides its title on the panel).
  std::function<CVisualOb*(const std::u16string& text)> blank_label;
  // The title of `module` in a view of `view_kind`, observing the module (code 10 renames it).
  std::function<CVisualOb*(CUG& module, int view_kind)> title;
  // The module's window in the structure view, at `rect`.
  std::function<CVisualOb*(CUG& module, const ViewRect& rect)> structure_frame;
  // The program selector of a container holding a patch automator, in the structure view.
  std::function<CVisualOb*(CContainer& container)> program_selector;
};

class PanelDesignViews final : public IDesignViews {
 public:
  // Module type flag of a panel object that stands beside the whole panel, not in a frame.
  static constexpr int kBesidePanel = 0x4000;
  // View bit of a view that takes the panel without a scrolling window.
  static constexpr int kViewWithoutScrolling = 0x100000;
  // View flags of a module's title group and of the group that puts a panel object beside the
  // whole panel.
  static constexpr int kTitleGroupFlags = 0x81100;
  static constexpr int kBesideGroupFlags = 0x200000;
  // The frame border bits a frame takes from its title group.
  static constexpr int kBorderBits = 0x22;
  // The view flag of a container's own panel.
  static constexpr int kContainerPanelFlag = 4;

  DesignViewParts& Parts() { return parts_; }

  void CreateTitleVisual(CUG& module, CVisualOb* view, PinOwnerMap* owners) override;
  void CreateGuiPins(CUG& module, CVisualOb* view_object, CVisualOb* panel_object,
                     PinOwnerMap* owners) override;
  void CreatePanelGui(CUG2& module, CVisualOb* view, PinOwnerMap* owners) override;
  void OpenEditor(CContainer& container, CVisualOb* view) override;
  void CreateContainerTitleVisual(CContainer& container, CVisualOb* view,
                                  PinOwnerMap* owners) override;
  void CreateContainerPanelGui(CContainer& container, CVisualOb* view_object,
                               PinOwnerMap* owners) override;
  void LinkPanelPinsToParameters(CContainer& container, SnowflakeRegistry* registry,
                                 const PinOwnerMap& fresh, const PinOwnerMap& root) override;
  // The decorator (host_decorator; without one the stack goes straight into the view), a
  // vertical stack, and in it the program selector (CPatchSelDecorator, bound as
  // BindHostedProgramSelector says) and a scrolling window sized to `content`.
  void OpenHostedEditor(CUG& module, IGuiHost* host, CVisualOb* view, CVisualOb* content) override;

 private:
  DesignViewParts parts_;
};

// A store of hosted parameters answers the five program controls of the patch automator at
// handles 10000 to 10004, in this order.
inline constexpr int kFirstHostedProgramControl = 10000;
inline constexpr std::u16string_view kHostedProgramControls[] = {
    u"Program", u"ProgramName", u"ProgramNamesList", u"MidiChannelIn", u"PatchCommands"};
// Binds the program selector's pins that the "WV Patch Automator" type marks host-connected to
// those handles through `automator` (the field their notes name, else the value); other pins and
// names stay unbound.
void BindHostedProgramSelector(GuiPatchAutomator& automator, HasGuiPins& selector);

// The parts of this folder's classes: CMyView, ScrollDecorator, PatchAutomationDecorator_ui and
// FindPatchAutomator, control_group_auto_size, CMyTextLabel (transparent, centred) and CUGWndTitle
// (observing its module), the program selector (the container's owner-drawn window,
// panel/owner_drawn.h). The structure view's module window comes with the controls.
DesignViewParts StandardDesignViewParts();
// The process-wide instance, installed as the design objects' IDesignViews (idempotent); the
// first call gives it the standard parts.
PanelDesignViews& InstallPanelDesignViews();
