// Designs for the plug-in tests and benchmarks: a document header and a top container holding the
// plug-in's root container, completed in memory (WvVst::DesignSource::complete).
#pragma once

#include <cstdint>
#include <vector>

#include "document/container.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "shell/wv_vst.h"
#include "tests/document/tree_writer.h"

namespace wvtest {

inline std::vector<std::uint8_t> RootDesign() {
  RegisterPluginTypes();
  TreeWriter d([](wvtools::DesignWriter& w) { wvtools::WriteDocumentHeader(w, {}); });
  return d.Finish(d.Container(u"Top", {d.Container(u"Pass Through", {})}));
}

inline CUG* AddModule(CContainer& container, const char16_t* type) {
  auto* module = static_cast<CUG*>(
      container.AddChild(std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(type))));
  module->Initialise(false);
  return module;
}

// Two audio channels and MIDI from "VST Input" to "VST Output", each through a module of its
// own in the top container.
inline void PassThrough(CContainer& top, CUG& in, CUG& out) {
  auto spare = [](CUG& module) -> IPlug* {
    for (int i = module.GetPlugCount() - 1; i >= 0; --i) {
      IPlug* p = module.GetPlug(i);
      if (p->IsSpare() && p->GetDatatype() == DT_AUDIO) return p;
    }
    return nullptr;
  };
  for (int k = 0; k < 2; ++k) {
    CUG* adder = AddModule(top, u"Float Adder2");
    top.CreateLine(spare(in), adder->FindPlug(DR_IN, DT_AUDIO, 0));
    top.CreateLine(adder->FindPlug(DR_OUT, DT_AUDIO, 0), spare(out));
  }
  CUG* midi = AddModule(top, u"MIDI Adder2");
  top.CreateLine(in.FindPlugByName(u"MIDI Out"), midi->FindPlug(DR_IN, DT_MIDI, 0));
  top.CreateLine(midi->FindPlug(DR_OUT, DT_MIDI, 0), out.FindPlugByName(u"MIDI In"));
}

// The pass-through with a program memory on the root container: two float parameters, "Level"
// and "Cutoff" (0 to 10, stored at 5), on a "Float Adder2" inside it.
inline void PassThroughWithParameters(CContainer& top, CUG& in, CUG& out) {
  PassThrough(top, in, out);
  CContainer* root = nullptr;
  for (CDocOb* child : top.GetChildList()) {
    if (root == nullptr) root = dynamic_cast<CContainer*>(child);
  }
  if (root == nullptr) return;
  root->SetPatchManager(std::make_unique<CPatchManager>(root));
  CUG* owner = AddModule(*root, u"Float Adder2");
  for (const char16_t* name : {u"Level", u"Cutoff"}) {
    parameter_description d;
    d.id = name[0] == u'L' ? 0 : 1;
    d.datatype = DT_FLOAT;
    d.name = name;
    d.default_text = u"5";
    using Float = PatchParameter<float, MetaData_ranged<float>>;
    if (auto* p = dynamic_cast<Float*>(root->GetPatchManager()->CreateParameter(owner, d))) {
      p->SetMaximum(10.0f);
    }
  }
}

}  // namespace wvtest
