// CContainer through real designs: written by the design writer, read through the archive with
// LoadDesignTree (no stand-ins), then its child lists, hostile child lists, program memory and
// chunks, and the run-time graph on the real engine (the module bench's root container).
#include "document/container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/control.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/line.h"
#include "document/plug.h"
#include "engine/message_stream.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "modules/built_in_modules.h"
#include "modules/signal/ug_feedback_delay.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/text/codepage.h"
#include "platform/text/wide_string.h"
#include "tests/document/design_fixture.h"
#include "tests/document/tree_writer.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/modules/signal/feedback_delay_pair.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"
#include "tools/design_writer/design_writer.h"

namespace container_test {
namespace {

using wvtools::DesignWriter;
using wvtools::Writes;
constexpr int kVersion = 114500;

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool done =
      (RegisterDesignTreeClasses(classes), RegisterPatchParameterTypes(), true);
  (void)done;
  return classes;
}

// The process-wide registry with the built-in types, the design objects and the test types, and
// the design classes (which install the factories of the types without one of their own).
void RegisterEverything() {
  static const bool done = [] {
    (void)Classes();
    RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
    RegisterDesignObjects(GetModuleDatabase());
    (void)wvtest::Types();
    return true;
  }();
  (void)done;
}

DesignTree Load(const std::vector<std::uint8_t>& bytes) {
  RegisterEverything();
  wv::Archive archive(bytes, Classes());
  const int version = archive.ReadInt();
  FileVersionScope scope(version);
  return LoadDesignTree(archive, version, GetModuleDatabase(), nullptr);
}

using Writer = wvtest::TreeWriter;
using wvtest::PlugPosition;

// The audio input of "Float Adder2".
const InterfaceObject* AdderInput() {
  for (const auto& [id, pin] : GetModuleDatabase().FindModule(u"Float Adder2")->dsp_pins()) {
    if (pin->GetDirection() == DR_IN && pin->GetDatatype() == DT_AUDIO) return pin.get();
  }
  return nullptr;
}

std::vector<std::u16string> Titles(CContainer& container) {
  std::vector<std::u16string> titles;
  for (CDocOb* child : container.GetChildList()) titles.push_back(child->GetTitle());
  return titles;
}

TEST(ContainerLoad, ChildrenKeepTheStoredOrderModulesFirstNewestFirst) {
  RegisterEverything();
  Writer d;
  std::vector<std::uint32_t> a_plugs, b_plugs;
  std::uint32_t w1 = 0, w2 = 0;
  const Writes wire1 = [&] {
    w1 = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", 90), wvtools::Ref(d.w, a_plugs[1]),
                        wvtools::Ref(d.w, 0));
  };
  const Writes wire2 = [&] {
    w2 = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", 91), wvtools::Ref(d.w, a_plugs[4]),
                        wvtools::Ref(d.w, 0));
  };
  // A's "Audio Out" lists W1, its "Value Out" W2 (wires whose input ends are missing).
  const auto bytes = d.Finish(
      d.Container(u"Top", {d.Module(u"T8 Osc", u"A", {{1, {wire1}}, {4, {wire2}}}, 0, &a_plugs),
                           d.Module(u"T8 Adder", u"B", {}, 0, &b_plugs), d.Module(u"T8 Osc", u"C"),
                           [&] { d.w.WriteReference(w1); }, [&] { d.w.WriteReference(w2); }}));
  DesignTree tree = Load(bytes);
  ASSERT_NE(tree.root, nullptr);
  EXPECT_EQ(Titles(*tree.root), (std::vector<std::u16string>{u"C", u"B", u"A", u"Line", u"Line"}));
  auto* a = dynamic_cast<CUG*>(tree.root->GetChildList()[2]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetModuleInfo(), wvtest::Types().osc) << "re-pointed at the registry's record";
  EXPECT_EQ(a->GetParent(), tree.root.get());
  EXPECT_NE(tree.root->GetOwnPatchManager(), nullptr) << "the top container holds the programs";
  auto* line = dynamic_cast<CLine2*>(tree.root->GetChildList()[3]);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetFrom(), a->GetPlug(1));
}

// Hostile child lists are refused with an archive error, freeing everything.
TEST(ContainerLoad, HostileChildListsAreRefused) {
  RegisterEverything();
  struct Case {
    const char* what;
    std::function<std::vector<std::uint8_t>()> design;
  };
  const std::vector<Case> cases = {
      {"a container listing itself",
       [] {
         Writer d;
         std::uint32_t self = 0;
         return d.Finish([&] {
           self = d.w.IndexOfNext("CContainer");
           d.Container(u"Top", {[&] { d.w.WriteReference(self); }})();
         });
       }},
      {"a container listing its parent",
       [] {
         Writer d;
         std::uint32_t top = 0;
         return d.Finish([&] {
           top = d.w.IndexOfNext("CContainer");
           d.Container(u"Top", {d.Container(u"Inner", {[&] { d.w.WriteReference(top); }})})();
         });
       }},
      {"a child adopted by two containers",
       [] {
         Writer d;
         std::uint32_t shared = 0;
         return d.Finish(
             d.Container(u"Top", {d.Container(u"One", {[&] {
                                                shared = d.w.IndexOfNext("CUG");
                                                d.Module(u"T8 Osc", u"Shared")();
                                              }}),
                                  d.Container(u"Two", {[&] { d.w.WriteReference(shared); }})}));
       }},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Load(c.design()), wv::ArchiveError) << c.what;
  }
}

// A wire with a null end and a module of an unregistered type load inert: no run-time module,
// no connection, the unknown id reported once.
TEST(ContainerLoad, NullEndsAndUnknownTypesLoadInert) {
  RegisterEverything();
  wvtest::CaptureNotifier notifier;
  Writer d;
  std::vector<std::uint32_t> osc_plugs;
  std::uint32_t wire = 0;
  const auto bytes = d.Finish(d.Container(
      u"Top", {d.Module(u"T8 Osc", u"Osc", {{1, {[&] {
                                               wire = d.w.IndexOfNext("CLine2");
                                               wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", 50),
                                                                   wvtools::Ref(d.w, osc_plugs[1]),
                                                                   wvtools::Ref(d.w, 0));
                                             }}}},
                        0, &osc_plugs),
               d.Module(u"Nowhere Module", u"Ghost"), d.Module(u"Nowhere Module", u"Ghost 2"),
               [&] { d.w.WriteReference(wire); }}));
  DesignTree tree = Load(bytes);
  ASSERT_NE(tree.root, nullptr);
  auto* ghost = dynamic_cast<CUG*>(tree.root->GetChildList()[0]);
  ASSERT_NE(ghost, nullptr);
  ASSERT_NE(ghost->GetModuleInfo(), nullptr) << "the stored record stays";
  EXPECT_EQ(ghost->GetModuleInfo()->GetId(), u"Nowhere Module");
  EXPECT_EQ(ghost->CreateDspObject(), nullptr);
  EXPECT_EQ(tree.kept_types.size() + tree.kept_shared_types.size(), 1u);
  int reports = 0;
  for (const auto& m : notifier.messages)
    reports += m.text.find(u"Nowhere Module") != std::u16string::npos;
  EXPECT_EQ(reports, 1);
}

TEST(ContainerLoad, StoredFieldsFollowTheFileVersion) {
  RegisterEverything();
  for (int version : {9, 49, 95269, 95270, 95320, 95321, 111340, 114500}) {
    DesignWriter w;
    w.out().WriteInt(version);
    wvtools::ContainerFields fields;
    fields.module.title = u"Top";
    fields.view_flags = 0x80;
    fields.skin = u"dark";
    fields.program_names = {u"First", u"Second"};
    fields.current_program = 1;
    fields.hide_spare_plugs = true;
    fields.panel_position[0] = 7;
    fields.children = {[&] {
      wvtools::ModuleFields m;
      m.title = u"Child";
      wvtools::WriteModule(
          w, version, [&] { wvtools::WriteDocObPart(w, version, nullptr, 3); }, {}, m);
    }};
    wvtools::WriteContainer(
        w, version, [&] { wvtools::WriteDocObPart(w, version, nullptr, 1); }, {}, fields);
    if (version > 110000) w.WriteNull();
    const std::vector<std::uint8_t> bytes = w.TakeBytes();
    DesignTree tree = Load(bytes);
    ASSERT_NE(tree.root, nullptr) << version;
    CContainer& top = *tree.root;
    EXPECT_EQ(Titles(top), std::vector<std::u16string>{u"Child"}) << version;
    EXPECT_EQ(top.GetViewFlags(), version > 8 ? 0x80 : 0) << version;
    EXPECT_EQ(top.GetSkinName(), version > 47 ? u"dark" : u"default") << version;
    EXPECT_EQ(top.HidesSparePlugs(), version > 94950) << version;
    EXPECT_EQ(top.GetPanelPosition().x, version > 110000 ? 7 : CContainer::kNotPlaced) << version;
    const bool inline_names = version > 49 && version < 95270;
    EXPECT_EQ(top.GetPatchName(1), inline_names ? u"Second" : u"Patch   2") << version;
    EXPECT_EQ(top.GetCurrentPatch(), inline_names ? 1 : 0) << version;
  }
  // A rectangle cut short ends the load with the end-of-file error.
  DesignWriter w;
  w.out().WriteInt(kVersion);
  wvtools::ContainerFields fields;
  wvtools::WriteContainer(
      w, kVersion, [&] { wvtools::WriteDocObPart(w, kVersion, nullptr, 1); }, {}, fields);
  std::vector<std::uint8_t> bytes = w.TakeBytes();
  bytes.resize(bytes.size() - 40);
  try {
    Load(bytes);
    ADD_FAILURE() << "a cut design loaded";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile);
  }
}

// Program memory and chunks of a top container.
TEST(ContainerPrograms, CopyProgramsNamesTheCopiesAndClampsItsRange) {
  RegisterEverything();
  CContainer top(GetModuleDatabase().FindModule(u"Container"));
  top.Initialise(false);
  ASSERT_NE(top.GetOwnPatchManager(), nullptr);
  top.SetCurrentPatchName(u"Lead");
  top.CopyPrograms(5, 7);
  EXPECT_EQ(top.GetPatchName(5), u"(Copy 1) Lead");
  EXPECT_EQ(top.GetPatchName(6), u"(Copy 2) Lead");
  EXPECT_EQ(top.GetPatchName(7), u"(Copy 3) Lead");
  EXPECT_EQ(top.GetPatchName(8), u"Patch   9");
  top.CopyPrograms(20, 18);
  EXPECT_EQ(top.GetPatchName(19), u"Patch  20") << "(7, 5) does nothing";
  top.CopyPrograms(126, 500);
  EXPECT_EQ(top.GetPatchName(127), u"(Copy 2) Lead") << "clamped to 127";
  top.CopyPrograms(-3, -1);
  EXPECT_EQ(top.GetPatchName(0), u"(Copy 1) Lead") << "clamped to 0";

  // Chunks: the second GetChunk replaces the first buffer; SetChunk reads the caller's bytes in
  // place and leaves them as they were, whole or cut.
  const std::span<const std::uint8_t> first = top.GetChunk(false);
  ASSERT_FALSE(first.empty());
  const std::vector<std::uint8_t> saved(first.begin(), first.end());
  const std::span<const std::uint8_t> second = top.GetChunk(false);
  EXPECT_EQ(std::vector<std::uint8_t>(second.begin(), second.end()), saved);
  top.SetPatchName(u"Changed", 5);
  std::vector<std::uint8_t> bytes = saved;
  EXPECT_EQ(top.SetChunk(bytes, false), 0);
  EXPECT_EQ(bytes, saved) << "the caller's bytes are untouched";
  EXPECT_EQ(top.GetPatchName(5), u"(Copy 1) Lead");
  // A cut chunk is refused whole: reported once, the names stay, hosts are still answered 0.
  top.SetPatchName(u"Kept", 5);
  wvtest::CaptureNotifier notifier;
  for (std::size_t cut : {std::size_t{0}, std::size_t{3}, saved.size() / 2}) {
    auto cut_bytes = std::make_unique<std::uint8_t[]>(cut + 1);
    std::copy_n(saved.begin(), cut, cut_bytes.get());
    notifier.messages.clear();
    wv::ForgetSaidMessages();  // each chunk a second after the last
    EXPECT_EQ(top.SetChunk(std::span<const std::uint8_t>(cut_bytes.get(), cut), false), 0);
    ASSERT_EQ(notifier.messages.size(), 1u) << cut;
    EXPECT_EQ(notifier.messages[0].text,
              u"The saved state was not loaded: it is damaged (archive error 3 (end of file)).");
    EXPECT_EQ(top.GetPatchName(5), u"Kept") << cut;
  }
}

TEST(ContainerPrograms, IgnoreProgramChangeIsInheritedFromEnclosingContainers) {
  RegisterEverything();
  auto* type = GetModuleDatabase().FindModule(u"Container");
  CContainer top(type);
  auto* outer = static_cast<CContainer*>(top.AddChild(std::make_unique<CContainer>(type)));
  auto* inner = static_cast<CContainer*>(outer->AddChild(std::make_unique<CContainer>(type)));
  EXPECT_FALSE(inner->IgnoresProgramChange());
  IPlug* plug = outer->FindPlugById(3);
  ASSERT_NE(plug, nullptr);
  EXPECT_EQ(plug->GetName(), u"Ignore Program Change");
  plug->SetValueText(u"1");
  EXPECT_TRUE(inner->IgnoresProgramChange());
  EXPECT_FALSE(top.IgnoresProgramChange());
  EXPECT_FALSE(inner->ContainsPatchAutomator());
  inner->AddChild(
      std::unique_ptr<CUG>(GetModuleDatabase().CreateDesignObject(u"WV Patch Automator")));
  EXPECT_TRUE(inner->ContainsPatchAutomator());
  EXPECT_FALSE(outer->ContainsPatchAutomator());
  EXPECT_TRUE(inner->IsPatchAutomated());
  EXPECT_FALSE(outer->IsPatchAutomated());
  // DeleteChildren without a document.
  top.DeleteChildren();
  EXPECT_TRUE(top.GetChildList().empty());
}

// The program memory a plain module reaches through its container: the parameters of its type's
// records are made at Initialise and go with the module; "pat2" selects a program; a parameter
// plug's parameter is configured from the plug it was joined to and takes a list on code 27.
TEST(ContainerPrograms, ModulesReachTheProgramMemoryOfTheirContainer) {
  RegisterEverything();
  RegisterPatchParameterTypes();
  static Module_Info* type = [] {
    InterfaceObject cutoff =
        wvtest::MakePin(0, u"Cutoff", DR_IN, DT_FLOAT, u"5", u"", IO_PATCH_STORE);
    cutoff.SetParameterId(0);
    Module_Info* made = wvtest::RegisterTestType(u"T21 Parameter", 0, {cutoff});
    made->AddParameterRecord(cutoff);
    return made;
  }();
  CContainer top(GetModuleDatabase().FindModule(u"Container"));
  top.Initialise(false);
  CPatchManager& manager = *top.GetOwnPatchManager();
  auto* module = static_cast<CUG*>(top.AddChild(std::make_unique<CUG>(type)));
  module->Initialise(false);
  ASSERT_EQ(manager.Parameters().size(), 1u);
  EXPECT_EQ(module->GetFirstParameter(), manager.FindParameter(module, 0));

  // "pat2" from the run-time side selects the program.
  my_string_output_stream out;
  out << std::int32_t{7};
  my_memory_input_stream in(out.bytes().data(), static_cast<int>(out.bytes().size()));
  module->OnMessage(kMsgProgram, in);
  EXPECT_EQ(manager.GetCurrentPatch(), 7);

  // Configured from an oscillator's "Pitch" (no range text: the default record 100, 0, 10, 0).
  CUG osc(wvtest::Types().osc);
  osc.SetTitle(u"Osc");
  module->ConfigureParameterFromPlug(module->FindPlugByName(u"Cutoff"),
                                     osc.FindPlugByName(u"Pitch"));
  PatchParameter_base* parameter = manager.FindParameter(module, 0);
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->GetName(), u"Osc Pitch");
  const RawField high = parameter->GetFieldRaw(FT_RANGE_HI, 0, -1);
  ASSERT_TRUE(high.has_value());
  float maximum = 0;
  std::memcpy(&maximum, high->data(), 4);
  EXPECT_EQ(maximum, 100.0f);

  // The module going away takes its parameters along.
  module->Delete();
  EXPECT_TRUE(manager.Parameters().empty());
}

// The run-time graph of a loaded design, built into the module bench's root container: flat
// containers merge, a container holding a polyphonic aggregator gets its own run-time container
// and parameter setter, an excluded one adds nothing, and the top container's program memory
// brings the patch automator and its output.
TEST(ContainerGraph, NestedContainersBuildTheirRunTimeGraph) {
  RegisterEverything();
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  Writer d;
  const auto bytes =
      d.Finish(d.Container(u"Top", {d.Container(u"Flat", {d.Module(u"Oscillator", u"Flat Osc")}),
                                    d.Container(u"Poly", {d.Module(u"Midi to CV", u"Keys")}),
                                    d.Container(u"Off", {d.Module(u"Oscillator", u"Off Osc")}, 1),
                                    d.Module(u"Oscillator", u"Top Osc")}));
  DesignTree tree = Load(bytes);
  ASSERT_NE(tree.root, nullptr);
  CContainer& top = *tree.root;
  ASSERT_EQ(Titles(top), (std::vector<std::u16string>{u"Top Osc", u"Off", u"Poly", u"Flat"}));
  auto* top_osc = static_cast<CUG*>(top.GetChildList()[0]);
  auto* off = static_cast<CContainer*>(top.GetChildList()[1]);
  auto* poly = static_cast<CContainer*>(top.GetChildList()[2]);
  auto* flat = static_cast<CContainer*>(top.GetChildList()[3]);
  EXPECT_TRUE(flat->IsFlat());
  EXPECT_FALSE(poly->IsFlat());
  top.BuildDspChildren(&bench.Root(), &bench.Root());

  ug_container& root = bench.Root();
  ASSERT_NE(top_osc->GetDspObject(), nullptr);
  EXPECT_EQ(root.voices[0]->Modules().front().get(), top_osc->GetDspObject())
      << "the newest child is built first";
  EXPECT_EQ(off->GetDspObject(), nullptr);
  EXPECT_EQ(static_cast<CUG*>(off->GetChildList()[0])->GetDspObject(), nullptr);
  auto* flat_osc = static_cast<CUG*>(flat->GetChildList()[0]);
  ASSERT_NE(flat_osc->GetDspObject(), nullptr);
  EXPECT_EQ(flat_osc->GetDspObject()->parent, &root) << "a flat container merges";
  auto* keys = static_cast<CUG*>(poly->GetChildList()[0]);
  ASSERT_NE(keys->GetDspObject(), nullptr);
  ug_container* poly_runtime = poly->GetDspContainer();
  ASSERT_NE(poly_runtime, nullptr);
  EXPECT_EQ(keys->GetDspObject()->parent, poly_runtime);
  EXPECT_NE(poly_runtime->parameterSetter, nullptr);
  EXPECT_NE(root.patchAutomator, nullptr);
  EXPECT_NE(root.automatorOutput, nullptr);
  EXPECT_NE(root.patchManager, nullptr);
  EXPECT_EQ(top_osc->GetDspObject()->designObject->GetTitle(), u"Top Osc");
  bench.Start();
  bench.Run(256);
}

// A note into a container holding "IO Mod", a voice ("Midi to CV") and a "Float Adder2" fed by
// the voice's gate: silence before the note, the gate out of the adder right after it.
TEST(ContainerGraph, ANoteThroughADesignedContainerComesOutOnTime) {
  RegisterEverything();
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ModuleDatabase& registry = GetModuleDatabase();
  auto* type = registry.FindModule(u"Container");
  CContainer top(type);
  top.Initialise(false);
  auto* voice = static_cast<CContainer*>(top.AddChild(std::make_unique<CContainer>(type)));
  voice->Initialise(false);
  ASSERT_NE(voice->GetIoModule(false), nullptr) << "a new inner container gets its IO Mod";
  auto* keys = static_cast<CUG*>(
      voice->AddChild(std::unique_ptr<CUG>(registry.CreateDesignObject(u"Midi to CV"))));
  auto* adder = static_cast<CUG*>(
      voice->AddChild(std::unique_ptr<CUG>(registry.CreateDesignObject(u"Float Adder2"))));
  keys->Initialise(false);
  adder->Initialise(false);
  IPlug* gate = keys->FindPlugByName(u"Gate");
  IPlug* spare = adder->FindPlug(DR_IN, DT_AUDIO, 0);
  ASSERT_NE(gate, nullptr);
  ASSERT_NE(spare, nullptr);
  voice->CreateLine(gate, spare);
  top.BuildDspChildren(&bench.Root(), &bench.Root());
  ASSERT_NE(keys->GetDspObject(), nullptr);
  ASSERT_NE(adder->GetDspObject(), nullptr);
  wvtest::Driver& midi = bench.Drive(keys->GetDspObject(), u"MIDI In");
  UPlug* out = adder->GetDspPlug(adder->FindPlug(DR_OUT, DT_AUDIO, 0));
  ASSERT_NE(out, nullptr);
  wvtest::Recorder& sound = bench.Record(out);
  midi.Send(1000, {0x90, 60, 100});
  bench.Start();
  bench.Run(2048);
  ASSERT_GE(sound.samples.size(), 2048u);
  std::size_t first = 0;
  while (first < sound.samples.size() && sound.samples[first] == 0.0f) ++first;
  // "Midi to CV" raises its gate 3 samples after the note; the adder passes it on.
  EXPECT_EQ(first, 1003u);
  EXPECT_EQ(sound.samples[1003], 1.0f);
  EXPECT_EQ(sound.samples[2047], 1.0f);
}

// The same through the archive: a design written by the design writer and loaded with
// LoadDesignTree, built with BuildRunTimeGraph's steps into the bench's root.
TEST(ContainerGraph, ALoadedDesignPlaysANote) {
  RegisterEverything();
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  Writer d;
  const int gate = PlugPosition(u"Midi to CV", u"Gate");
  ASSERT_GE(gate, 0);
  std::vector<std::uint32_t> key_plugs;
  std::uint32_t adder_input = 0;
  std::uint32_t wire_index = 0;
  // The wire is written inside the gate's plug list; its input end, the adder's first plug, in
  // place inside the wire; the adder then names that plug by reference.
  const Writes wire = [&] {
    wire_index = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", 70), wvtools::Ref(d.w, key_plugs.back()), [&] {
      const InterfaceObject* input = AdderInput();
      adder_input = d.w.IndexOfNext("CPlug4");
      wvtools::WritePlug4(d.w, [&] { wvtools::WriteInterfaceObject(d.w, *input); },
                          {[&] { d.w.WriteReference(wire_index); }});
    });
  };
  // Children are listed newest first: the adder is written last so its plug exists by then.
  const auto bytes = d.Finish(d.Container(
      u"Top",
      {d.Container(u"Voice", {d.Module(u"IO Mod", u"IO"),
                              d.Module(u"Midi to CV", u"Keys", {{gate, {wire}}}, 0, &key_plugs),
                              d.Module(u"Float Adder2", u"Sum", {}, 0, nullptr,
                                       {{PlugPosition(u"Float Adder2", AdderInput()->GetNameRef()),
                                         [&] { d.w.WriteReference(adder_input); }}})})}));
  DesignTree tree = Load(bytes);
  ASSERT_NE(tree.root, nullptr);
  auto* voice = static_cast<CContainer*>(tree.root->GetChildList()[0]);
  ASSERT_EQ(Titles(*voice), (std::vector<std::u16string>{u"Sum", u"Keys", u"IO", u"Line"}));
  auto* sum = static_cast<CUG*>(voice->GetChildList()[0]);
  auto* keys = static_cast<CUG*>(voice->GetChildList()[1]);
  ASSERT_NE(sum->FindPlug(DR_IN, DT_AUDIO, 0), nullptr);
  EXPECT_EQ(sum->FindPlug(DR_IN, DT_AUDIO, 0)->GetLineCount(), 1);
  tree.root->BuildDspChildren(&bench.Root(), &bench.Root());
  ASSERT_NE(keys->GetDspObject(), nullptr);
  ASSERT_NE(sum->GetDspObject(), nullptr);
  wvtest::Driver& midi = bench.Drive(keys->GetDspObject(), u"MIDI In");
  UPlug* out = sum->GetDspPlug(sum->FindPlug(DR_OUT, DT_AUDIO, 0));
  ASSERT_NE(out, nullptr);
  wvtest::Recorder& sound = bench.Record(out);
  midi.Send(500, {0x90, 64, 90});
  midi.Send(900, {0x80, 64, 0});
  bench.Start();
  bench.Run(1024);
  ASSERT_GE(sound.samples.size(), 1024u);
  for (std::size_t t = 0; t < 1024; ++t) {
    const bool up = t >= 503 && t < 903;
    ASSERT_EQ(sound.samples[t], up ? 1.0f : 0.0f) << t;
  }
}

// The registered pin `name` of the type `id`.
const InterfaceObject* TypePin(const std::u16string& id, std::u16string_view name) {
  Module_Info* type = GetModuleDatabase().FindModule(id);
  for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
    for (const auto& [pin_id, pin] : *pins) {
      if (pin->GetNameRef() == name) return pin.get();
    }
  }
  return nullptr;
}

struct LoopModule {
  std::u16string id;
  std::u16string title;
  std::u16string in;
  std::u16string out;
  int excluded = 0;
  std::string class_name = "CUG";
};

// A top container holding a loop: a's output feeds b's input, b's output feeds a's input. Both
// wires are written inside a's plugs (a's input before its output), with b's plugs written in
// place as their far ends; b then names its two plugs by reference.
std::vector<std::uint8_t> WriteLoop(const LoopModule& a, const LoopModule& b) {
  RegisterEverything();
  Writer d;
  std::vector<std::uint32_t> a_plugs;
  std::uint32_t b_in = 0, b_out = 0, forth = 0, back = 0;
  const auto plug_of_b = [&](const std::u16string& name, std::uint32_t* index,
                             const std::uint32_t* wire) {
    *index = d.w.IndexOfNext("CPlug4");
    wvtools::WritePlug4(d.w, [&] { wvtools::WriteInterfaceObject(d.w, *TypePin(b.id, name)); },
                        {[&] { d.w.WriteReference(*wire); }});
  };
  const Writes back_wire = [&] {
    back = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(
        d.w, kVersion, d.DocOb(u"", 80), [&] { plug_of_b(b.out, &b_out, &back); },
        wvtools::Ref(d.w, a_plugs.back()));
  };
  const Writes forth_wire = [&] {
    forth = d.w.IndexOfNext("CLine2");
    wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", 81), wvtools::Ref(d.w, a_plugs.back()),
                        [&] { plug_of_b(b.in, &b_in, &forth); });
  };
  return d.Finish(d.Container(
      u"Top", {d.Module(a.id, a.title,
                        {{PlugPosition(a.id, a.in), {back_wire}},
                         {PlugPosition(a.id, a.out), {forth_wire}}},
                        a.excluded, &a_plugs, {}, a.class_name),
               d.Module(b.id, b.title, {}, b.excluded, nullptr,
                        {{PlugPosition(b.id, b.in), [&] { d.w.WriteReference(b_in); }},
                         {PlugPosition(b.id, b.out), [&] { d.w.WriteReference(b_out); }}},
                        b.class_name),
               [&] { d.w.WriteReference(forth); }, [&] { d.w.WriteReference(back); }}));
}

CUG* ChildTitled(CContainer& container, std::u16string_view title) {
  for (CDocOb* child : container.GetChildList()) {
    if (child->GetTitle() == title) return dynamic_cast<CUG*>(child);
  }
  return nullptr;
}

const LoopModule kInverter{u"Inverter", u"X", u"Signal in", u"Signal Out"};
const LoopModule kDelay{u"Feedback Delay", u"Delay", u"Audio In",
                        u"Audio Out",      0,        "CFeedbackDelay"};

// "Inverter -> Feedback Delay -> Inverter" read from a written design: the design object makes
// the output half in the same container, the two halves are partners, the delay's outputs leave
// from the output half, and the sort sees no loop (output half, inverter, input half). An
// impulse into the inverter goes round once per sub-block, inverted each time.
TEST(ContainerGraph, AFeedbackDelayClosesALoop) {
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  DesignTree tree = Load(WriteLoop(kInverter, kDelay));
  ASSERT_NE(tree.root, nullptr);
  CContainer& top = *tree.root;
  auto* delay = dynamic_cast<CFeedbackDelay*>(ChildTitled(top, u"Delay"));
  CUG* x = ChildTitled(top, u"X");
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(x, nullptr);
  ASSERT_EQ(delay->FindPlugByName(u"Audio Out")->GetLineCount(), 1);
  top.BuildDspChildren(&bench.Root(), &bench.Root());
  auto* in = dynamic_cast<ug_feedback_delay*>(delay->GetDspObject());
  auto* out = dynamic_cast<ug_feedback_delay_out*>(delay->GetTwin());
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->Partner(), out);
  EXPECT_EQ(out->Partner(), in);
  EXPECT_EQ(out->parent, &bench.Root()) << "the twin joins the same container";
  for (const char16_t* name : {u"Audio Out", u"Delay Time Out"}) {
    EXPECT_EQ(FindDeclaredPin(in, name)->redirect, FindDeclaredPin(out, name));
  }
  ug_base* inverter = x->GetDspObject();
  ASSERT_NE(inverter, nullptr);
  UPlug* inverter_in = bench.Pin(inverter, u"Signal in");
  ASSERT_EQ(inverter_in->connectors.size(), 1u);
  EXPECT_EQ(inverter_in->connectors[0]->from->owner, out);

  bench.Drive(inverter_in).Stream([](SampleTime t) { return t == 10 ? 1.0f : 0.0f; });
  wvtest::Recorder& sound = bench.Record(inverter, u"Signal Out");
  bench.Run(64 * 6);
  EXPECT_GT(out->sortorder, inverter->sortorder);
  EXPECT_GT(inverter->sortorder, in->sortorder);
  for (int t = 0; t < 64 * 6; ++t) {
    const bool round = t >= 10 && (t - 10) % 64 == 0;
    const float expected = !round ? 0.0f : ((t - 10) / 64) % 2 == 0 ? -1.0f : 1.0f;
    ASSERT_EQ(sound.samples[t], expected) << t;
  }
  top.ClearDspObject();
}

// The same loop without the delay is a feedback path: refused and reported. With the delay
// excluded there is no loop left to refuse, and no twin.
TEST(ContainerGraph, ALoopNeedsItsFeedbackDelay) {
  WvAudioMaster engine;
  {
    DesignTree tree = Load(WriteLoop(kInverter, {u"Inverter", u"Y", u"Signal in", u"Signal Out"}));
    ASSERT_NE(tree.root, nullptr);
    wvtest::CaptureNotifier notifier;
    EXPECT_EQ(BuildRunTimeGraph(*tree.root, &engine), nullptr);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_NE(notifier.messages[0].text.find(u"feedback path"), std::u16string::npos)
        << wv::Utf16ToUtf8(notifier.messages[0].text);
  }
  LoopModule excluded = kDelay;
  excluded.excluded = 1;
  DesignTree tree = Load(WriteLoop(kInverter, excluded));
  ASSERT_NE(tree.root, nullptr);
  auto* delay = dynamic_cast<CFeedbackDelay*>(ChildTitled(*tree.root, u"Delay"));
  ASSERT_NE(delay, nullptr);
  std::unique_ptr<ug_container> graph = BuildRunTimeGraph(*tree.root, &engine);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(delay->GetDspObject(), nullptr);
  EXPECT_EQ(delay->GetTwin(), nullptr);
  ASSERT_NE(ChildTitled(*tree.root, u"X")->GetDspObject(), nullptr);
  for (ug_base* m : graph->ListModules()) {
    EXPECT_EQ(dynamic_cast<ug_feedback_delay_out*>(m), nullptr) << "no output half";
  }
  tree.root->ClearDspObject();
}

// A polyphonic container read from a written design: "Midi to CV" -> "Feedback Delay" ->
// "Inverter". Every voice gets its own linked pair: each voice's inverter plays that voice's gate
// one sub-block late, inverted, and nothing of the other voices.
TEST(ContainerGraph, EveryVoiceOfADesignedContainerHasItsOwnFeedbackDelay) {
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  RegisterEverything();
  Writer d;
  std::vector<std::uint32_t> keys_plugs, delay_plugs;
  std::uint32_t delay_in = 0, inverter_in = 0, gate_wire = 0, delay_wire = 0;
  // Each wire is written inside its output plug, its input plug in place inside it; the input's
  // module then names that plug by reference.
  const auto wire_to = [&](std::vector<std::uint32_t>& from_plugs, std::uint32_t* wire,
                           const std::u16string& type, const std::u16string& pin,
                           std::uint32_t* input, int handle) -> Writes {
    return [&, wire, type, pin, input, handle] {
      *wire = d.w.IndexOfNext("CLine2");
      wvtools::WriteLine2(d.w, kVersion, d.DocOb(u"", handle), wvtools::Ref(d.w, from_plugs.back()),
                          [&, wire, type, pin, input] {
                            *input = d.w.IndexOfNext("CPlug4");
                            wvtools::WritePlug4(
                                d.w,
                                [&] { wvtools::WriteInterfaceObject(d.w, *TypePin(type, pin)); },
                                {[&, wire] { d.w.WriteReference(*wire); }});
                          });
    };
  };
  const Writes gate =
      wire_to(keys_plugs, &gate_wire, u"Feedback Delay", u"Audio In", &delay_in, 70);
  const Writes delayed =
      wire_to(delay_plugs, &delay_wire, u"Inverter", u"Signal in", &inverter_in, 71);
  const auto bytes = d.Finish(d.Container(
      u"Top",
      {d.Container(
          u"Voice",
          {d.Module(u"IO Mod", u"IO"),
           d.Module(u"Midi to CV", u"Keys", {{PlugPosition(u"Midi to CV", u"Gate"), {gate}}}, 0,
                    &keys_plugs),
           d.Module(u"Feedback Delay", u"Delay",
                    {{PlugPosition(u"Feedback Delay", u"Audio Out"), {delayed}}}, 0, &delay_plugs,
                    {{PlugPosition(u"Feedback Delay", u"Audio In"),
                      [&] { d.w.WriteReference(delay_in); }}},
                    "CFeedbackDelay"),
           d.Module(u"Inverter", u"X", {}, 0, nullptr,
                    {{PlugPosition(u"Inverter", u"Signal in"),
                      [&] { d.w.WriteReference(inverter_in); }}}),
           [&] { d.w.WriteReference(gate_wire); }, [&] { d.w.WriteReference(delay_wire); }})}));
  DesignTree tree = Load(bytes);
  ASSERT_NE(tree.root, nullptr);
  auto* voice = static_cast<CContainer*>(tree.root->GetChildList()[0]);
  CUG* keys = ChildTitled(*voice, u"Keys");
  CUG* inverter = ChildTitled(*voice, u"X");
  ASSERT_NE(keys, nullptr);
  ASSERT_NE(inverter, nullptr);
  tree.root->BuildDspChildren(&bench.Root(), &bench.Root());
  ASSERT_NE(keys->GetDspObject(), nullptr);
  ASSERT_NE(inverter->GetDspObject(), nullptr);
  auto* voices = dynamic_cast<ug_container*>(keys->GetDspObject()->parent);
  ASSERT_NE(voices, nullptr);
  ASSERT_NE(voices, &bench.Root()) << "the voices have a run-time container of their own";
  auto logs = std::make_shared<wvtest::VoiceTap::Logs>();
  auto* tap = wvtest::AddModule(*voices, std::make_unique<wvtest::VoiceTap>(logs));
  bench.Connect(keys->GetDspObject()->GetPlug(ug_midi_to_cv::kGate),
                tap->GetPlug(wvtest::VoiceTap::kGate));
  bench.Connect(bench.Pin(inverter->GetDspObject(), u"Signal Out"),
                tap->GetPlug(wvtest::VoiceTap::kPitch));
  // A wire out of the voices: each voice gets its monitor, which frees it once silent.
  bench.Record(inverter->GetDspObject(), u"Signal Out");
  wvtest::Driver& midi = bench.Drive(keys->GetDspObject(), u"MIDI In");
  voices->SetPolyphony(4);
  voices->SetPolyphonyReserve(0);
  wvtest::PlayFourOverlappingNotes(midi);
  bench.Run(3000);
  EXPECT_TRUE(wvtest::PairsLinked(bench.ModulesOf<ug_feedback_delay>(), 4));
  EXPECT_EQ(wvtest::CountVoicesEchoingGate(*logs, 64, -1.0f), 4);
  tree.root->ClearDspObject();
}

// The declared pin at `position` of a registered type.
const InterfaceObject* PinAt(const std::u16string& id, int position) {
  int i = 0;
  for (const auto& [pin_id, pin] : GetModuleDatabase().FindModule(id)->dsp_pins()) {
    if (i++ == position) return pin.get();
  }
  return nullptr;
}

// A design holding the retired "Switch_obs" (two), "Switch2_obs" and "Button" and a
// "Thrasher", chained by wires on their last pins, written by the design writer and loaded: every
// wire lands on its plug index, the graph runs, each engine start shows one message per retired
// module, and every output stays 0 without streaming.
TEST(ContainerGraph, RetiredModulesLoadWithTheirWiresAndOnlyAnnounceThemselves) {
  RegisterEverything();
  struct Link {
    int from_module, from_pin, to_module, to_pin;
  };
  const std::u16string types[] = {u"Switch_obs", u"Switch2_obs", u"Switch_obs", u"Thrasher",
                                  u"Button"};
  const std::u16string titles[] = {u"Old Switch 1", u"Old Switch2", u"Old Switch 2", u"Thrasher",
                                   u"Old Button"};
  // Written in this order: each wire sits in its output's plug list and writes its input plug
  // in place; the input's module, written later, names that plug by reference.
  const Link links[] = {
      {0, 5, 1, 4},  // "Output 4" -> "Input 4"
      {1, 5, 2, 1},  // "Output" -> "Input"
      {2, 5, 3, 0},  // "Output 4" -> "Signal in"
      {3, 2, 4, 9},  // "Resonance" -> "Hi Value"
  };
  Writer d;
  std::vector<std::uint32_t> plug_indexes[5];
  std::uint32_t input_plugs[5] = {};
  std::vector<Writes> modules;
  for (int m = 0; m < 5; ++m) {
    std::map<int, std::vector<Writes>> wires;
    std::map<int, Writes> elsewhere;
    for (const Link& link : links) {
      if (link.from_module == m) {
        wires[link.from_pin].push_back([&d, &plug_indexes, &input_plugs, &types, link] {
          const std::uint32_t wire_index = d.w.IndexOfNext("CLine2");
          wvtools::WriteLine2(
              d.w, kVersion, d.DocOb(u"", 800 + link.to_module),
              wvtools::Ref(d.w, plug_indexes[link.from_module].back()), [&] {
                const InterfaceObject* input = PinAt(types[link.to_module], link.to_pin);
                input_plugs[link.to_module] = d.w.IndexOfNext("CPlug4");
                wvtools::WritePlug4(d.w, [&] { wvtools::WriteInterfaceObject(d.w, *input); },
                                    {[&] { d.w.WriteReference(wire_index); }});
              });
        });
      }
      if (link.to_module == m) {
        elsewhere[link.to_pin] = [&d, &input_plugs, m] { d.w.WriteReference(input_plugs[m]); };
      }
    }
    modules.push_back(d.Module(types[m], titles[m], wires, 0, &plug_indexes[m], elsewhere));
  }
  const auto bytes = d.Finish(d.Container(u"Top", modules));

  // Two engine starts of the same design.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    // The bench outlives the design objects, which let go of their run-time modules.
    wvtest::ModuleBench bench(64);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    DesignTree tree = Load(bytes);
    ASSERT_NE(tree.root, nullptr);
    CUG* loaded[5] = {};
    for (CDocOb* child : tree.root->GetChildList()) {
      for (int m = 0; m < 5; ++m) {
        if (child->GetTitle() == titles[m]) loaded[m] = static_cast<CUG*>(child);
      }
    }
    for (int m = 0; m < 5; ++m) ASSERT_NE(loaded[m], nullptr) << m;
    for (const Link& link : links) {
      IPlug* from = loaded[link.from_module]->GetPlug(link.from_pin);
      IPlug* to = loaded[link.to_module]->GetPlug(link.to_pin);
      ASSERT_NE(from, nullptr);
      ASSERT_NE(to, nullptr);
      EXPECT_EQ(from->GetLineCount(), 1);
      EXPECT_EQ(to->GetLineCount(), 1);
    }

    tree.root->BuildDspChildren(&bench.Root(), &bench.Root());
    std::vector<wvtest::Recorder*> outputs;
    for (int m = 0; m < 5; ++m) {
      ug_base* module = loaded[m]->GetDspObject();
      ASSERT_NE(module, nullptr) << m;
      for (const auto& plug : module->plugs) {
        if (plug->direction == DR_OUT && plug->datatype == DT_AUDIO) {
          outputs.push_back(&bench.Record(plug.get()));
        }
      }
    }
    // Each wire joins the run-time plugs of its ends' indexes.
    for (const Link& link : links) {
      UPlug* from = loaded[link.from_module]->GetDspObject()->GetPlug(link.from_pin);
      UPlug* to = loaded[link.to_module]->GetDspObject()->GetPlug(link.to_pin);
      ASSERT_NE(from, nullptr);
      ASSERT_NE(to, nullptr);
      const bool joined = std::any_of(from->connectors.begin(), from->connectors.end(),
                                      [to](const connector* c) { return c->to == to; });
      EXPECT_TRUE(joined) << link.from_module << " -> " << link.to_module;
    }
    bench.Start();
    bench.Run(512);
    EXPECT_EQ(outputs.size(), 4u + 1u + 4u + 2u + 2u);
    for (const wvtest::Recorder* out : outputs) {
      EXPECT_TRUE(out->states.empty());
      for (float s : out->samples) ASSERT_EQ(s, 0.0f);
    }
    std::vector<std::u16string> boxes = bench.MessageBoxes();
    std::sort(boxes.begin(), boxes.end());
    std::vector<std::u16string> expected;
    for (int m : {0, 1, 2, 4}) {
      expected.push_back(titles[m] + u" : " +
                         u" This patch contains an obsolete module, it will be disabled");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(boxes, expected);
  }
}

// What the engine start is told: a feedback path is reported and nothing of the graph stays; a
// container with a program memory but no voice to hold its automator is refused.
TEST(ContainerGraph, UnrunnableDesignsAreReportedNotThrown) {
  RegisterEverything();
  ModuleDatabase& registry = GetModuleDatabase();
  CContainer top(registry.FindModule(u"Container"));
  top.Initialise(false);
  auto* a = static_cast<CUG*>(
      top.AddChild(std::unique_ptr<CUG>(registry.CreateDesignObject(u"Float Adder2"))));
  auto* b = static_cast<CUG*>(
      top.AddChild(std::unique_ptr<CUG>(registry.CreateDesignObject(u"Float Adder2"))));
  top.CreateLine(a->FindPlug(DR_OUT, DT_AUDIO, 0), b->FindPlug(DR_IN, DT_AUDIO, 0));
  top.CreateLine(b->FindPlug(DR_OUT, DT_AUDIO, 0), a->FindPlug(DR_IN, DT_AUDIO, 0));
  WvAudioMaster engine;
  {
    wvtest::CaptureNotifier notifier;
    EXPECT_EQ(BuildRunTimeGraph(top, &engine), nullptr);
    EXPECT_EQ(notifier.messages.size(), 1u);
  }
  EXPECT_EQ(a->GetDspObject(), nullptr);
  EXPECT_EQ(top.GetDspObject(), nullptr);

  ug_container no_voice;
  no_voice.voices.clear();
  EXPECT_THROW(top.BuildDspChildren(&no_voice, &no_voice), std::invalid_argument);
  top.ClearDspObject();
}

}  // namespace
}  // namespace container_test
