// How design objects fill the views of the editor: the panel view (kind 128, the controls the
// user plays) and the structure view (kind 256, the modules as windows with their titles).
//
// The operations are virtual operations of the design objects (CDocOb::OpenEditor and
// CreateTitleVisual, CUG::CreateGuiPins and CreatePanelGui, and the container's overrides with
// CContainer::LinkPanelPinsToParameters). Carrying them out means making panel objects, which live
// in a layer above this one, so each design object hands its operation to IDesignViews, which the
// panel layer installs (InstallPanelDesignViews, panel/design_views.h). Without one installed the
// operations make nothing.
//
// GUI thread only (the editor opens its views there).
#pragma once

#include <map>

class CContainer;
class CUG;
class CUG2;
class CVisualOb;
class HasGuiPins;
class IGuiHost;
class SnowflakeRegistry;

// A map from a design object's handle to the GUI pins of the panel object that carries that
// object's GUI pins; it does not own its values.
using PinOwnerMap = std::map<int, HasGuiPins*>;

class IDesignViews {
 public:
  virtual ~IDesignViews() = default;
  // A module asked to appear in a view.
  virtual void CreateTitleVisual(CUG& module, CVisualOb* view, PinOwnerMap* owners) = 0;
  // Joins a panel object's GUI pins to the module's GUI plugs and to patch parameters.
  virtual void CreateGuiPins(CUG& module, CVisualOb* view_object, CVisualOb* panel_object,
                             PinOwnerMap* owners) = 0;
  // The panel object a CUG2's module type makes.
  virtual void CreatePanelGui(CUG2& module, CVisualOb* view, PinOwnerMap* owners) = 0;
  // Fills a view of the container (the editor opening it).
  virtual void OpenEditor(CContainer& container, CVisualOb* view) = 0;
  // A container inside a view, and its own panel.
  virtual void CreateContainerTitleVisual(CContainer& container, CVisualOb* view,
                                          PinOwnerMap* owners) = 0;
  virtual void CreateContainerPanelGui(CContainer& container, CVisualOb* view_object,
                                       PinOwnerMap* owners) = 0;
  // A module that hosts another program's panel (a hosted plug-in) fills a view with it: a
  // decorator whose automator is a client of `host`, holding a stack, holding a scrolling window
  // around `content` (which the scrolling window then owns; with nothing built, it is deleted).
  virtual void OpenHostedEditor(CUG& module, IGuiHost* host, CVisualOb* view,
                                CVisualOb* content) = 0;
  // Joins the GUI pins of newly made panel objects (`fresh`) across the design's wires; `root`
  // holds every pin owner shown in the editor view. Modules are found through `registry`.
  virtual void LinkPanelPinsToParameters(CContainer& container, SnowflakeRegistry* registry,
                                         const PinOwnerMap& fresh, const PinOwnerMap& root) = 0;
};

// The process-wide implementation (not owned); null uninstalls.
void SetDesignViews(IDesignViews* views);
IDesignViews* GetDesignViews();
