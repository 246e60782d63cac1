// Panel designs for the tests of the editor and of design objects in its views: a writer of
// design trees whose modules carry plug values ("Test Bar" modules, plain modules, nested
// containers with their four plugs) behind a document header with a 530 x 330 panel, and test
// doubles for the panel objects other folders bring (the patch automator's panel side, labels).
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/ug.h"
#include "engine/module_registry.h"
#include "panel/design_views.h"
#include "panel/paint_object.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "tests/document/tree_writer.h"

namespace wvtest::panel_designs {

using wvtest::Writes;

// The patch automator's panel side as a test double: one child, and the automator over a patch
// manager that the parameter plugs below it bind through.
class AutomationDecorator : public CPaintObject {
 public:
  explicit AutomationDecorator(CPatchManager* manager) : automator(manager) {}
  ~AutomationDecorator() override { DeleteOwnedChildren(); }
  it_visual_ob* NewChildIterator() override { return new it_visual_ob_single(child_); }
  // The child fills the decorator.
  wv::gfx::SIZE Measure(int available_width, int available_height) override {
    measured_ =
        child_ != nullptr ? child_->Measure(available_width, available_height) : wv::gfx::SIZE{};
    return measured_;
  }
  void SetRect(const wv::gfx::RECT& rect) override {
    CPaintObject::SetRect(rect);
    if (child_ != nullptr) child_->SetRect({0, 0, rect.Width(), rect.Height()});
  }
  GuiPatchAutomator automator;

 private:
  CVisualOb* child_ = nullptr;
};

// A label standing in for the title objects: it keeps its text.
class Label : public CPaintObject {
 public:
  explicit Label(std::u16string text) : text(std::move(text)) {}
  std::u16string text;
};

template <typename T>
std::vector<T*> Find(CVisualOb* object) {
  std::vector<T*> found;
  if (object == nullptr) return found;
  if (auto* t = dynamic_cast<T*>(object)) found.push_back(t);
  std::unique_ptr<it_visual_ob> it(object->NewChildIterator());
  for (it->First(); !it->IsDone(); it->Next()) {
    for (T* t : Find<T>(it->CurrentItem())) found.push_back(t);
  }
  return found;
}

// The plugs TreeWriter writes for a type, with values for some of them.
class Writer : public wvtest::TreeWriter {
 public:
  // The document header of these designs: a 530 x 330 panel.
  static wvtools::DocumentHeaderRecord Header() {
    wvtools::DocumentHeaderRecord header;
    header.panel_width = 530;
    header.panel_height = 330;
    return header;
  }
  explicit Writer(const wvtools::DocumentHeaderRecord& header = Header())
      : TreeWriter(
            [&header](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, header); }) {}

  std::vector<Writes> Plugs(const std::u16string& id, std::map<int, std::u16string> values,
                            std::map<int, std::vector<Writes>> wires = {}) {
    std::vector<Writes> plugs;
    Module_Info* type = GetModuleDatabase().FindModule(id);
    if (type == nullptr) return plugs;
    int i = 0;
    for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
      for (const auto& [pin_id, pin] : *pins) {
        const InterfaceObject* description = pin.get();
        Writes end = [this, description] { wvtools::WriteInterfaceObject(w, *description); };
        Writes chain = end;
        if (description->GetFlags() & IO_OLD_STYLE_SDK) {
          chain = [this, end] { wvtools::WriteSdk2Layer(w, kVersion, end, -1); };
        }
        if (values.count(i) != 0) {
          const std::u16string text = values.at(i);
          chain = [this, chain, text] { wvtools::WriteDefaultLayer(w, chain, text); };
        }
        const std::vector<Writes> lines = wires.count(i) != 0 ? wires.at(i) : std::vector<Writes>{};
        plugs.push_back([this, chain, lines] { wvtools::WritePlug4(w, chain, lines); });
        ++i;
      }
    }
    return plugs;
  }

  // A module of a type with a panel object at its panel rectangle, stored as `class_name` (a CUG2
  // unless named: a design object of its own, "Ctl_tty", "Ctl_Env_Edit" ...).
  Writes Panel(const std::u16string& id, const std::u16string& title,
               std::map<int, std::u16string> values, std::array<int, 4> rect,
               std::string class_name = "CUG2") {
    return [=, this] {
      wvtools::ModuleFields fields;
      fields.title = title;
      std::copy(rect.begin(), rect.end(), fields.panel_rect);
      wvtools::WriteModule(w, kVersion, DocOb(id, handle_++), Plugs(id, values), fields,
                           class_name);
    };
  }
  Writes Bar(const std::u16string& title, std::map<int, std::u16string> values = {},
             std::array<int, 4> rect = {10, 10, 110, 26}) {
    return Panel(u"Test Bar", title, values, rect);
  }

  Writes Plain(const std::u16string& id, const std::u16string& title) {
    return [=, this] {
      wvtools::ModuleFields fields;
      fields.title = title;
      wvtools::WriteModule(w, kVersion, DocOb(id, handle_++), Plugs(id, {}), fields);
    };
  }

  // A container with its four plugs when `with_plugs`, plug 2 holding `on_parent`; its panel
  // drawn with the skin `skin`.
  Writes Nested(const std::u16string& title, std::vector<Writes> children, bool with_plugs,
                const std::u16string& on_parent = u"0", const std::u16string& skin = u"default") {
    return [=, this] {
      wvtools::ContainerFields fields;
      fields.module.title = title;
      fields.skin = skin;
      fields.children = children;
      const std::int32_t rect[4] = {200, 10, 400, 100};
      std::copy(rect, rect + 4, fields.module.panel_rect);
      fields.panel_position[0] = 200;
      fields.panel_position[1] = 10;
      std::vector<Writes> plugs;
      if (with_plugs) plugs = Plugs(u"Container", {{2, on_parent}});
      wvtools::WriteContainer(w, kVersion, DocOb(u"Container", handle_++), plugs, fields);
    };
  }

  // The root container "Panel" holding `root_children`, drawn with the skin `skin`.
  std::vector<std::uint8_t> Design(std::vector<Writes> root_children,
                                   const std::u16string& skin = u"default") {
    return Finish(Container(u"Top", {Nested(u"Panel", root_children, true, u"1", skin)}));
  }

 private:
  int handle_ = 1000;
};

// A panel larger than the 530 x 330 window of the designs above: a bar in view ("Near", its top at
// 200), one below the window's bottom edge ("Far", at 700) and one beyond its right edge
// ("Right", at 700 across), so both scroll bars show.
inline std::vector<Writes> LargerThanTheWindow(Writer& d) {
  return {d.Bar(u"Near", {}, {20, 200, 220, 216}), d.Bar(u"Far", {}, {20, 700, 220, 716}),
          d.Bar(u"Right", {}, {700, 100, 900, 116})};
}

// The parts of the design views made of the doubles above.
inline void InstallTestParts() {
  DesignViewParts& parts = InstallPanelDesignViews().Parts();
  parts = {};
  parts.automation_decorator = [](CPatchManager* manager) {
    return new AutomationDecorator(manager);
  };
  parts.find_automator = [](CVisualOb* object) -> GuiPatchAutomator* {
    for (; object != nullptr; object = object->GetParent()) {
      if (auto* d = dynamic_cast<AutomationDecorator*>(object)) return &d->automator;
    }
    return nullptr;
  };
  parts.blank_label = [](const std::u16string& text) { return new Label(text); };
  parts.title = [](CUG& module, int) { return new Label(u"title:" + module.GetTitle()); };
}

}  // namespace wvtest::panel_designs
