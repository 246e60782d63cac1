// Designs for the plug-in tests and benchmarks: a document header and a top container holding the
// plug-in's root container, completed in memory (WvVst::DesignSource::complete).
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/plug.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "tests/document/tree_writer.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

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

// The last spare audio pin of `module` (an I/O plug of a container or its "IO Mod", or the
// auto-duplicating pin of a host audio module).
inline IPlug* SpareAudioPin(CUG& module) {
  for (int i = module.GetPlugCount() - 1; i >= 0; --i) {
    IPlug* p = module.GetPlug(i);
    if (p->IsSpare() && p->GetDatatype() == DT_AUDIO) return p;
  }
  return nullptr;
}

// Two audio channels and MIDI from "VST Input" to "VST Output", each through a module of its
// own in the top container.
inline void PassThrough(CContainer& top, CUG& in, CUG& out) {
  auto spare = [](CUG& module) { return SpareAudioPin(module); };
  for (int k = 0; k < 2; ++k) {
    CUG* adder = AddModule(top, u"Float Adder2");
    top.CreateLine(spare(in), adder->FindPlug(DR_IN, DT_AUDIO, 0));
    top.CreateLine(adder->FindPlug(DR_OUT, DT_AUDIO, 0), spare(out));
  }
  CUG* midi = AddModule(top, u"MIDI Adder2");
  top.CreateLine(in.FindPlugByName(u"MIDI Out"), midi->FindPlug(DR_IN, DT_MIDI, 0));
  top.CreateLine(midi->FindPlug(DR_OUT, DT_MIDI, 0), out.FindPlugByName(u"MIDI In"));
}

// A stored design whose two audio channels and MIDI pass through the root container "Synth":
// into its pins, across its "IO Mod" into a "Float Adder2" each (a "MIDI Adder2" for MIDI), and
// back out through the "IO Mod" and its pins. No program memory.
inline std::vector<std::uint8_t> ThroughRootDesign() {
  RegisterPluginTypes();
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  const std::pair<const char16_t*, const char16_t*> roads[] = {{u"In L", u"Out L"},
                                                               {u"In R", u"Out R"}};
  for (const auto& [in, out] : roads) {
    g.BoundaryPin(in, DR_IN, DT_AUDIO);
    g.BoundaryPin(out, DR_OUT, DT_AUDIO);
    const auto adder = g.Add(u"Float Adder2", in);
    g.Connect(g.IoMod(), in, adder, u"In");
    g.Connect(adder, u"Out", g.IoMod(), out);
  }
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"MIDI Out", DR_OUT, DT_MIDI);
  const auto midi = g.Add(u"MIDI Adder2", u"MIDI");
  g.Connect(g.IoMod(), u"MIDI In", midi, u"In");
  g.Connect(midi, u"Out", g.IoMod(), u"MIDI Out");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Pass Through";
  header.program_count = 1;
  return g.Finish(header, {}, false);
}

// Runs `command` through the shell; answers its exit status and what it printed (standard error
// too unless `errors` is false).
struct ShellOutput {
  int status = -1;
  std::string text;
};
inline ShellOutput Shell(const std::string& command, bool errors = true) {
  ShellOutput out;
  FILE* pipe = popen((command + (errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) out.text += buffer;
  const int status = pclose(pipe);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Writes `design` as `folder`/`name`.wvd and stamps it into a copy of the template plug-in with
// the packer (wavoric-pack at `pack`), as `folder`/`name`.so; answers that path, or empty with
// what the packer said in `said`.
inline std::string StampDesign(const std::string& pack, const std::string& plugin_template,
                               const std::vector<std::uint8_t>& design,
                               const std::filesystem::path& folder, const std::string& name,
                               std::string* said) {
  const std::filesystem::path source = folder / (name + ".wvd");
  std::ofstream(source, std::ios::binary)
      .write(reinterpret_cast<const char*>(design.data()),
             static_cast<std::streamsize>(design.size()));
  const std::filesystem::path plugin = folder / (name + ".so");
  const std::string command =
      pack + " " + plugin_template + " " + source.string() + " -o " + plugin.string() + " 2>&1";
  said->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) *said += buffer;
  return pclose(pipe) == 0 ? plugin.string() : std::string();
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
