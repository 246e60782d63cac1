/*
 * Builds the trees of panel objects that show modules and containers in panel and structure views,
 * then joins their pins to parameters and to each other. An editor grows from the outside in:
 * decorator, scroll window, content, then the frame, title, panel object and pins of the
 * container's children. Modules with pins are noted in an owner map on the way, and wires are
 * followed through that map only once the children exist. The building blocks come from a table of
 * callbacks; where one is unset, a plain group stands in or the step is left out.
 */
#include "panel/design_views.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "document/container.h"
#include "document/iterators.h"
#include "document/owner_drawn.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/interface_object.h"
#include "engine/module_registry.h"
#include "engine/unique_snowflake.h"
#include "panel/automation_decorator.h"
#include "panel/control_group.h"
#include "panel/groups.h"
#include "panel/module_title.h"
#include "panel/my_view.h"
#include "panel/owner_drawn.h"
#include "panel/scroll_decorator.h"
#include "panel/text_label.h"
#include "panel/view_base.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "values/gui_adapters.h"
#include "values/gui_array_pin.h"

namespace panel_design_views_cpp {
namespace {

wv::gfx::RECT ToRect(const ViewRect& r) { return wv::gfx::RECT{r.left, r.top, r.right, r.bottom}; }

// One shared bit is enough; `bits` need not all be on, and a `bits` of 0 gives false.
bool HasBit(int word, int bits) { return (word & bits) != 0; }

// Copies the bits of `mask` that are on in `from` onto `to`.
void TakeFlags(CVisualOb* to, const CVisualOb* from, std::uint32_t mask) {
  // Flags are only added: a bit that is off in `from` keeps whatever state it has on `to`.
  const std::uint32_t on = from->GetFlags() & mask;
  if (on != 0) to->SetFlags(on, true);
}

// The plugs a module joins to a panel object: GUI plugs that are neither spare nor I/O plugs.
std::vector<IPlug*> GuiPlugs(CUG& module) {
  std::vector<IPlug*> plugs;
  for (int i = 0; i < module.GetPlugCount(); ++i) {
    IPlug* plug = module.GetPlug(i);
    if (plug != nullptr && plug->IsGuiPlug() && !plug->IsSpare() && !plug->IsIoPlug()) {
      plugs.push_back(plug);
    }
  }
  return plugs;
}

// The text must be exactly "1"; any other text, and a missing plug, count as off.
bool ValueIsOne(IPlug* plug) { return plug != nullptr && plug->GetDefaultValue() == u"1"; }
bool HasLines(IPlug* plug) { return plug != nullptr && plug->GetLineCount() > 0; }

// Container plugs taken by position: 0 "Controls on Parent" (output), 2 "Controls on Parent"
// (input). A container read with fewer plugs has none there (GetPlug answers null).
constexpr int kControlsOnParentOut = 0;
constexpr int kControlsOnParentIn = 2;

// A wire counts as much as the value, because a wired pin can switch the contents on later. With
// an input default of "0" and one line on the output plug the answer is still true, and the panel
// object that owns those pins gets built.
bool ShowsPanelOnParent(CContainer& container) {
  IPlug* in = container.GetPlug(kControlsOnParentIn);
  IPlug* out = container.GetPlug(kControlsOnParentOut);
  return ValueIsOne(in) || HasLines(in) || HasLines(out);
}

bool ShowsPanelOnModule(CContainer& container) {
  // Found by name here, not by position; a container without such a plug gives false from both
  // tests.
  IPlug* plug = container.FindPlugByName(u"Controls on Module");
  return ValueIsOne(plug) || HasLines(plug);
}

// A value adapter just made: its interface, its own value and the call that ends its linking (an
// adapter that gained no observer would never be told to go).
template <typename Base>
struct Made {
  // In a filled record both pointers are the same object seen through two of its bases. An empty
  // record, with a null `adapter`, means the datatype has no adapter, and callers must test for
  // that before they use the rest.
  Base* adapter = nullptr;
  generic_feature* value = nullptr;
  std::function<void()> end_linking;
};

template <typename Base, typename Adapter>
Made<Base> Make() {
  auto* adapter = new Adapter();
  // The closure keeps the concrete adapter type, so callers can end the linking without knowing
  // the datatype. Nothing here owns the new object; it lives on through the connections made to
  // it.
  return {adapter, adapter, [adapter] { adapter->EndLinking(); }};
}

// The adapter of one of the five datatypes a link can carry; other datatypes have none.
template <typename Base, template <typename, typename> class Adapter>
Made<Base> MakeAdapter(int datatype) {
  switch (datatype) {
    case DT_ENUM:
      return Make<Base, Adapter<short, MetaData_enum>>();
    case DT_TEXT:
      return Make<Base, Adapter<std::u16string, MetaData_filename>>();
    case DT_BOOL:
      return Make<Base, Adapter<bool, MetaData_none>>();
    case DT_FLOAT:
      return Make<Base, Adapter<float, MetaData_ranged<float>>>();
    case DT_INT:
      return Make<Base, Adapter<int, MetaData_none>>();
    default:
      return {};
  }
}

// Output GUI plug of a panel object -> older-SDK inputs without a panel object: the input's value
// feature watches a splitter (shared by every output wired to it) that watches the pin.
void LinkOutput(IPlug* plug, GuiPin* pin, const PinOwnerMap& root) {
  // A pin that is not a value feature cannot be observed, so its wires are skipped.
  auto* source = dynamic_cast<generic_feature*>(pin);
  if (source == nullptr) return;
  it_plug_destinations it(plug);
  for (it.First(); !it.IsDone(); it.Next()) {
    IPlug* destination = it.CurrentItem();
    CUG* module = destination->GetOwner();
    // A destination that has a panel object is left out here, since a wire between two panel
    // objects is joined from its input side in LinkInput.
    if (module != nullptr && root.count(module->GetHandle()) != 0) continue;
    generic_control* feature = destination->GetGuiFeature();
    if (feature == nullptr) continue;
    in_gui_splitter_base* splitter = nullptr;
    // With two panel outputs wired to one input, the first pass makes the splitter and connects
    // the feature to it; the second finds it here and only adds its own pin. A feature connected
    // to something else gives null and goes on to get a new splitter.
    if (feature->IsConnected()) {
      splitter = dynamic_cast<in_gui_splitter_base*>(feature->GetFeature());
    }
    if (splitter != nullptr) {
      splitter->AddOutput(source);
      continue;
    }
    Made<in_gui_splitter_base> made =
        MakeAdapter<in_gui_splitter_base, in_gui_splitter>(destination->GetDatatype());
    if (made.adapter == nullptr) continue;
    // The feature is connected before the linking ends, so the adapter already has its observer
    // when `end_linking` runs.
    feature->ConnectTo(made.value);
    made.adapter->AddOutput(source);
    made.end_linking();
  }
}

// Input GUI plug of a panel object -> the output it is wired to: another panel object's pin is
// observed directly; an older-SDK value is observed through a converter.
void LinkInput(IPlug* plug, GuiPin* pin, const PinOwnerMap& root) {
  auto* input = dynamic_cast<generic_control*>(pin);
  if (input == nullptr) return;
  it_plug_destinations it(plug);
  for (it.First(); !it.IsDone(); it.Next()) {
    IPlug* destination = it.CurrentItem();
    CUG* module = destination->GetOwner();
    // A destination without a module is treated like one that has no panel object.
    auto owner = module != nullptr ? root.find(module->GetHandle()) : root.end();
    if (owner != root.end()) {
      auto* other = dynamic_cast<generic_feature*>(owner->second->FindPin(destination->GetId()));
      if (other != nullptr) input->ConnectTo(other);
      // This also skips the converter when the other object lacks the pin: a module in the map is
      // reached through its panel pin or not at all.
      continue;
    }
    generic_feature* value = destination->GetGuiValue();
    if (value == nullptr) continue;
    // The adapter is chosen by the datatype of the output at the far end, not by that of this
    // input.
    Made<in_gui_converter_base> made =
        MakeAdapter<in_gui_converter_base, in_gui_converter>(destination->GetDatatype());
    if (made.adapter == nullptr) continue;
    // The chain is value, converter, input: the converter's control watches the older value, and
    // the input watches the converter. Both joins come before the linking ends.
    made.adapter->GetControl()->ConnectTo(value);
    input->ConnectTo(made.value);
    made.end_linking();
  }
}

}  // namespace
}  // namespace panel_design_views_cpp

// Hangs each part in the tree before filling it, ending with the module's own panel object, which
// goes into the innermost part made: title group, else frame, else the view itself. Parts belong
// to their parent as soon as they are added.
void PanelDesignViews::CreateTitleVisual(CUG& module, CVisualOb* view, PinOwnerMap* owners) {
  if (view == nullptr) return;
  const int kind = view->GetViewFlags();
  const int flags = module.GetModuleFlags();
  // A module is built only in the kinds of view its flags name; for one with just the structure
  // flag, a panel view gets nothing.
  if (!panel_design_views_cpp::HasBit(flags, kind & (VIEW_PANEL | VIEW_STRUCTURE))) return;
  Module_Info* info = module.GetModuleInfo();
  CVisualOb* frame = nullptr;
  bool title_group = false;
  bool show_title = false;
  if (panel_design_views_cpp::HasBit(kind, VIEW_PANEL)) {
    // Modules that sit beside the panel get no frame, because CreatePanelGui regroups them with
    // the whole view. Those without a GUI have nothing to frame.
    if (info != nullptr && !info->HasNoGui() &&
        !panel_design_views_cpp::HasBit(flags, kBesidePanel)) {
      frame = new control_frame_grab(&module,
                                     panel_design_views_cpp::ToRect(module.GetRect(VIEW_PANEL)));
      // The plug's presence decides on the title group, its value only on what the group holds:
      // the title for "1", otherwise a blank label.
      if (IPlug* plug = module.FindPlugByName(u"Show Title On Panel")) {
        title_group = true;
        show_title = panel_design_views_cpp::ValueIsOne(plug);
      }
    }
  } else if (parts_.structure_frame) {
    frame = parts_.structure_frame(module, module.GetRect(VIEW_STRUCTURE));
    // In a structure view the title follows the frame: no frame, no group and no title.
    title_group = show_title = frame != nullptr;
  }
  if (frame != nullptr) view->AddOwnedChild(frame);
  CGroupStack* group = nullptr;
  if (frame != nullptr && title_group) {
    group = new CGroupStack();
    group->SetSpacing(0, 0);
    group->SetFlags(kTitleGroupFlags, true);
    frame->AddOwnedChild(group);
    CVisualOb* label = nullptr;
    if (!show_title) {
      if (parts_.blank_label) label = parts_.blank_label(u"   ");
    } else if (parts_.title) {
      label = parts_.title(module, kind);
    }
    if (label != nullptr) group->AddOwnedChild(label);
  }
  CVisualOb* target = group != nullptr   ? static_cast<CVisualOb*>(group)
                      : frame != nullptr ? frame
                                         : view;
  module.CreatePanelGui(target, owners);
  if (frame != nullptr) {
    // CreatePanelGui copied the panel object's border bits to its target, the group, so they are
    // passed on one level to the frame. This has to follow that call; without a group the frame
    // was itself the target.
    if (group != nullptr) panel_design_views_cpp::TakeFlags(frame, group, kBorderBits);
    if (module.IsSelected()) frame->Select(true);
  }
}

// Works in two passes over the module's GUI plugs: the first makes the pins the panel object
// lacks, the second binds each pin to a parameter or host control, or gives it a default. An
// object without pins is left alone and gets no owner entry.
void PanelDesignViews::CreateGuiPins(CUG& module, CVisualOb* view_object, CVisualOb* panel_object,
                                     PinOwnerMap* owners) {
  auto* pins = dynamic_cast<HasGuiPins*>(panel_object);
  if (pins == nullptr) return;
  // The entry is what lets later linking find this object from the module's handle.
  if (owners != nullptr) (*owners)[module.GetHandle()] = pins;
  const std::vector<IPlug*> plugs = panel_design_views_cpp::GuiPlugs(module);
  for (IPlug* plug : plugs) {
    const int id = plug->GetId();
    // Pins the object built itself are kept; only the missing ones are made from the plug's
    // datatype.
    if (pins->FindPin(id) != nullptr) continue;
    ClassFactory* factory = GetGuiPinFactory(plug->GetDatatype());
    if (factory == nullptr) continue;
    // The pin is held here until the object accepts it, so one of the wrong type or one refused by
    // RegisterPin is deleted on `continue`. After acceptance the release leaves it to the object.
    std::unique_ptr<IGuiPin> made(factory->Create(plug->GetDirection(), false));
    auto* pin = dynamic_cast<GuiPin*>(made.get());
    if (pin == nullptr || !pins->RegisterPin(id, pin, true)) continue;
    (void)made.release();
    pin->AddUpdateDelegate(new GuiPinUpdateDelegate_C(pins, id));
  }
  GuiPatchAutomator* automator =
      parts_.find_automator ? parts_.find_automator(view_object) : nullptr;
  // Does nothing without a parameter or an automator, which leaves the pin with the value it has.
  auto bind = [&](IGuiHostParameter* parameter, IPlug* plug, GuiPin* pin) {
    int handle = -1;
    if (parameter == nullptr || automator == nullptr) return;
    parameter->GetHandle(&handle);
    automator->ConnectGuiPin(handle, plug->GetParameterField(), pin, plug->IsPolyphonic());
  };
  for (IPlug* plug : plugs) {
    GuiPin* pin = pins->FindPin(plug->GetId());
    if (pin == nullptr) continue;
    // The order of the cases sets the priority: a parameter plug is bound as a parameter even if
    // it is host-connected too, and neither kind takes the default value here.
    if (plug->IsParameter()) {
      IModuleProgramMemory* memory = module.GetProgramMemory();
      bind(memory != nullptr ? memory->FindModuleParameter(&module, plug->GetParameterId())
                             : nullptr,
           plug, pin);
    } else if (plug->IsHostConnected()) {
      std::u16string name = plug->GetHostConnectName();
      // A plug with no host control name of its own uses the plug name to look the control up.
      if (name.empty()) name = plug->GetName();
      CPatchManager* manager = module.GetPatchManager();
      bind(manager != nullptr ? manager->GetHostControlParameter(name, false) : nullptr, plug, pin);
    } else if (pin->GetDirection() == DR_IN && !plug->HasActiveLine()) {
      pin->SetValueFromText(plug->GetDefaultValue());
    }
  }
}

// Makes the module's panel object and puts it into `view`, or into a new group side by side with
// the enclosing view when the module's flags ask for that. Pins are made only after the object has
// its place in the tree.
void PanelDesignViews::CreatePanelGui(CUG2& module, CVisualOb* view, PinOwnerMap* owners) {
  Module_Info* info = module.GetModuleInfo();
  if (info == nullptr || view == nullptr) return;
  CVisualOb* object = info->CreateGuiObject();
  if (object == nullptr) return;
  CVisualOb* beside = nullptr;
  if (panel_design_views_cpp::HasBit(module.GetModuleFlags(), kBesidePanel) &&
      panel_design_views_cpp::HasBit(view->GetViewFlags(), VIEW_PANEL)) {
    beside = FindMyViewBase(view);
    // When the view found sits in a scroll window, the window is what moves, so the new object
    // stays outside the scrolled area. A scroll window without a parent is not taken, as there
    // would be nowhere to put the group.
    if (beside != nullptr && dynamic_cast<ScrollDecorator*>(beside->GetParent()) != nullptr &&
        beside->GetParent()->GetParent() != nullptr) {
      beside = beside->GetParent();
    }
  }
  if (beside != nullptr && beside->GetParent() != nullptr) {
    CVisualOb* parent = beside->GetParent();
    // Detached first, because the same object goes into the new group below and must not have two
    // parents.
    parent->RemoveChild(beside);
    auto* group = new CGroup();
    group->SetSpacing(0, 0);
    group->SetFlags(kBesideGroupFlags, true);
    parent->AddOwnedChild(group);
    // AddItem is used here instead of AddOwnedChild, so the ownership flag is set by hand.
    object->SetFlags(VO_OWNED, true);
    // The panel object takes position 0, 0 and the old view 1, 0.
    group->AddItem(object, 0, 0);
    group->AddItem(beside, 1, 0);
  } else {
    view->AddOwnedChild(object);
    // Lets CreateTitleVisual pick the border bits up from the group afterwards.
    if (!info->HasNoGui()) panel_design_views_cpp::TakeFlags(view, object, kBorderBits);
  }
  module.CreateGuiPins(view, object, owners);
  module.Attach(object);
  object->SetOwner(&module);
}

// Nests view, automation decorator, scroll window and content in that order; a layer whose
// callback is unset or answers null is skipped, and its child goes into the layer outside it.
void PanelDesignViews::OpenEditor(CContainer& container, CVisualOb* view) {
  if (view == nullptr) return;
  const int kind = view->GetViewFlags();
  CVisualOb* decorator = parts_.automation_decorator
                             ? parts_.automation_decorator(container.GetPatchManager())
                             : nullptr;
  if (decorator != nullptr) {
    view->AddOwnedChild(decorator);
  } else {
    decorator = view;
  }
  CVisualOb* content = nullptr;
  if (parts_.container_view) content = parts_.container_view(container);
  // The fallback group needs its owner set here; the callback is given the container and sees to
  // that itself.
  if (content == nullptr) {
    content = new GroupLoose();
    content->SetOwner(&container);
  }
  CVisualOb* outer = content;
  if (!panel_design_views_cpp::HasBit(kind, kViewWithoutScrolling) && parts_.scroll_window) {
    const ViewPoint position = container.GetScrollPosition(kind & (VIEW_PANEL | VIEW_STRUCTURE));
    if (CVisualOb* scroll = parts_.scroll_window(container, kind, position, content)) {
      outer = scroll;
    }
  }
  // The content joins the tree before any child is built, so the automator lookups made for the
  // children's pins start from an object already below the decorator.
  decorator->AddOwnedChild(outer);

  // Collects the pin owners made by this call alone, so that only their wires are linked at the
  // end.
  PinOwnerMap fresh;
  it_doc_ob it(&container);
  for (it.First(); !it.IsDone(); it.Next()) {
    if (CDocOb* child = it.CurrentItem()) child->CreateTitleVisual(content, &fresh);
  }
  // The root view's map also holds owners from editors opened earlier, so new pins can be linked
  // to theirs. Inserting leaves the entry of a handle already present unchanged; without a root
  // view the fresh map serves as both.
  CWavoricViewBase* root_view = view->FindRootView();
  PinOwnerMap* root = root_view != nullptr ? &root_view->PinOwners() : &fresh;
  if (root != &fresh) root->insert(fresh.begin(), fresh.end());
  // Runs after the loop because a wire needs the pins at both of its ends.
  container.LinkPanelPinsToParameters(&fresh, root);
}

// Walks the pins declared by the registered type, not those of `selector`, and pairs them by id.
// Nothing is bound when the type is not registered.
void BindHostedProgramSelector(GuiPatchAutomator& automator, HasGuiPins& selector) {
  const Module_Info* type = GetModuleDatabase().FindModule(u"WV Patch Automator");
  if (type == nullptr) return;
  for (const auto& [id, pin] : type->gui_pins()) {
    if (pin == nullptr || (pin->GetFlags() & IO_HOST_CONTROL) == 0) continue;
    const auto named = std::find(std::begin(kHostedProgramControls),
                                 std::end(kHostedProgramControls), pin->GetNameRef());
    // Host controls whose names are not in the hosted list are passed over.
    if (named == std::end(kHostedProgramControls)) continue;
    // The handle follows from the place in the name list: the third name, at index 2, gets
    // kFirstHostedProgramControl + 2. Reordering the list therefore changes which control each
    // name drives.
    const int handle =
        kFirstHostedProgramControl + static_cast<int>(named - std::begin(kHostedProgramControls));
    // The pin's notes pick the field: the enum list, the short name, else the value.
    automator.ConnectGuiPin(handle, pin->GetParameterFieldId(), selector.FindPin(id), false);
  }
}

// Takes ownership of `content` in every case: it is deleted when there is no view, otherwise it
// ends up in the scroll window. The program selector is built even when there is no content.
void PanelDesignViews::OpenHostedEditor(CUG& module, IGuiHost* host, CVisualOb* view,
                                        CVisualOb* content) {
  if (view == nullptr) {
    delete content;
    return;
  }
  CVisualOb* decorator = parts_.host_decorator ? parts_.host_decorator(host) : nullptr;
  if (decorator != nullptr) {
    decorator->SetOwner(&module);
    view->AddOwnedChild(decorator);
  } else {
    decorator = view;
  }
  auto* stack = new CGroupStack();
  stack->SetSpacing(0, 0);
  decorator->AddOwnedChild(stack);
  auto* selector = new CPatchSelDecorator();
  stack->AddOwnedChild(selector);
  // The stack is already under the decorator here, so the lookup starts inside the tree it has to
  // search.
  if (GuiPatchAutomator* automator =
          parts_.find_automator ? parts_.find_automator(stack) : nullptr) {
    BindHostedProgramSelector(*automator, *selector);
  }
  if (content == nullptr) return;
  auto* scroll = new ScrollDecorator();
  scroll->SetMeasuringMode(ScrollDecorator::kMeasureSizeToContent);
  scroll->AddOwnedChild(content);
  stack->AddOwnedChild(scroll);
}

// In any view but a panel view a container is built like other modules. In a panel view it gets a
// frame without a title, and only when its contents may show there; otherwise not even the frame
// is made.
void PanelDesignViews::CreateContainerTitleVisual(CContainer& container, CVisualOb* view,
                                                  PinOwnerMap* owners) {
  if (view == nullptr) return;
  if (!panel_design_views_cpp::HasBit(view->GetViewFlags(), VIEW_PANEL)) {
    CreateTitleVisual(container, view, owners);
    return;
  }
  if (!panel_design_views_cpp::ShowsPanelOnParent(container)) return;
  auto* frame = new control_frame_grab(
      &container, panel_design_views_cpp::ToRect(container.GetRect(VIEW_PANEL)));
  view->AddOwnedChild(frame);
  container.CreatePanelGui(frame, owners);
  if (container.IsSelected()) frame->Select(true);
}

// The kind of view picks the rule: a panel view asks whether the controls show on the parent, a
// structure view whether they show on the module.
void PanelDesignViews::CreateContainerPanelGui(CContainer& container, CVisualOb* view_object,
                                               PinOwnerMap* owners) {
  if (view_object == nullptr) return;
  const int kind = view_object->GetViewFlags();
  bool shown = false;
  if (panel_design_views_cpp::HasBit(kind, VIEW_PANEL)) {
    shown = panel_design_views_cpp::ShowsPanelOnParent(container);
  } else if (panel_design_views_cpp::HasBit(kind, VIEW_STRUCTURE)) {
    // The program selector does not depend on `shown`: a container with a patch automator has it
    // in a structure view even while its controls stay hidden.
    if (container.ContainsPatchAutomator() && parts_.program_selector) {
      view_object->AddOwnedChild(parts_.program_selector(container));
    }
    shown = panel_design_views_cpp::ShowsPanelOnModule(container);
  }
  if (shown) {
    CVisualOb* group = nullptr;
    const ViewPoint position = container.GetPanelPosition();
    if (parts_.container_panel) group = parts_.container_panel(container, position);
    if (group == nullptr) {
      group = new GroupLoose();
      group->SetOwner(&container);
      const wv::gfx::RECT rect = panel_design_views_cpp::ToRect(container.GetRect(VIEW_PANEL));
      // Takes the position from the stored panel position and only the size from the panel rect:
      // position (10, 20) with a 300 by 200 rect gives (10, 20, 310, 220).
      group->SetRect(wv::gfx::RECT{position.x, position.y, position.x + rect.Width(),
                                   position.y + rect.Height()});
    }
    group->SetFlags(kContainerPanelFlag, true);
    CVisualOb* outer = group;
    // Only a container with a patch manager of its own gets another decorator; without one the
    // group goes straight into the view object.
    if (CPatchManager* manager = container.GetOwnPatchManager()) {
      if (parts_.automation_decorator) {
        if (CVisualOb* decorator = parts_.automation_decorator(manager)) {
          decorator->AddOwnedChild(group);
          outer = decorator;
        }
      }
    }
    // Attached before pins and children are made, as in OpenEditor, so that their automator
    // lookups can start from a connected tree.
    view_object->AddOwnedChild(outer);
    container.CreateGuiPins(view_object, group, owners);
    it_doc_ob it(&container);
    for (it.First(); !it.IsDone(); it.Next()) {
      // The children share the caller's owner map, so pins of nested containers are linked in the
      // same final pass.
      if (CDocOb* child = it.CurrentItem()) child->CreateTitleVisual(group, owners);
    }
  }
  bool hide_spare = container.HidesSparePlugs();
  // Sent whether or not anything was shown. The pointer is to a local variable, so it is valid
  // only during the call.
  container.Notify(kDocObSparePlugsShown, &hide_spare);
}

// Only modules in `fresh` have their wires followed, while `root` is used to tell which far ends
// have a panel object. Passing all of `root` as `fresh` would link the older pins a second time.
void PanelDesignViews::LinkPanelPinsToParameters(CContainer&, SnowflakeRegistry* registry,
                                                 const PinOwnerMap& fresh,
                                                 const PinOwnerMap& root) {
  if (registry == nullptr) return;
  for (const auto& [handle, owner] : fresh) {
    // A handle that no longer leads to a module is skipped.
    auto* module = dynamic_cast<CUG*>(registry->Lookup(handle));
    if (module == nullptr || owner == nullptr) continue;
    for (int i = 0; i < module->GetPlugCount(); ++i) {
      IPlug* plug = module->GetPlug(i);
      if (plug == nullptr || !plug->IsGuiPlug() || plug->IsIoPlug()) continue;
      GuiPin* pin = owner->FindPin(plug->GetId());
      if (pin == nullptr) continue;
      if (plug->GetDirection() == DR_OUT) {
        panel_design_views_cpp::LinkOutput(plug, pin, root);
      } else {
        panel_design_views_cpp::LinkInput(plug, pin, root);
      }
    }
  }
}

// The callbacks with the real panel classes. Each makes a new object that the calling function
// adds to its tree, except `find_automator`, which looks for an existing one.
DesignViewParts StandardDesignViewParts() {
  DesignViewParts parts;
  parts.container_view = [](CContainer& container) { return new CMyView(&container); };
  parts.scroll_window = [](CContainer&, int, ViewPoint position, CVisualOb* content) {
    auto* scroll = new ScrollDecorator();
    scroll->AddOwnedChild(content);
    // The stored position is applied once the content is inside, since it is the content that
    // scrolls.
    scroll->ScrollTo(position.x, position.y);
    return scroll;
  };
  parts.automation_decorator = [](CPatchManager* manager) {
    return new PatchAutomationDecorator_ui(manager);
  };
  parts.host_decorator = [](IGuiHost* host) { return new PatchAutomationDecorator_ui(host); };
  parts.find_automator = [](CVisualOb* object) { return FindPatchAutomator(object); };
  parts.container_panel = [](CContainer& container, ViewPoint position) {
    // The position becomes the stored place of the group, which works out its size from the
    // controls inside it.
    return new control_group_auto_size(&container, position.x, position.y);
  };
  parts.blank_label = [](const std::u16string& text) {
    auto* label = new CMyTextLabel(text);
    label->SetTransparent(true);
    label->SetCentered(true);
    return label;
  };
  parts.title = [](CUG& module, int view_kind) {
    auto* title = new CUGWndTitle(&module);
    title->SetIconStyle(module.GetExcludedFlag());
    title->SetText(module.GetTitle());
    // The structure title keeps its own background and alignment settings; only the panel title is
    // made transparent and centred.
    if ((view_kind & VIEW_STRUCTURE) != 0) {
      title->SetStyle(u"module_title");
    } else {
      title->SetStyle(u"control_label");
      title->SetTransparent(true);
      title->SetCentered(true);
    }
    module.Attach(title);
    return title;
  };
  // The program selector: the container's owner-drawn window (CUG_with_patches draws it).
  parts.program_selector = [](CContainer& container) -> CVisualOb* {
    return MakeOwnerDrawnHost(&container, false);
  };
  return parts;
}

PanelDesignViews& InstallPanelDesignViews() {
  static PanelDesignViews views;
  // The initialiser of a local static runs once, so a later call installs the same views again
  // without overwriting parts that were changed in between. `views` is static as well, so the
  // pointer given to SetDesignViews stays valid after the return.
  static const bool parts_set = (views.Parts() = StandardDesignViewParts(), true);
  (void)parts_set;
  SetDesignViews(&views);
  InstallOwnerDrawnPanelHooks();
  return views;
}
