// The host parameters against the real patch manager: the host's order, direct sets in the GUI
// role, queued sets through a running engine's ring to the DSP twins, queued program changes,
// and which panel-side changes reach the host as automation.
#include "shell/vst_parameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/message_stream.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_parameter_typed.h"
#include "platform/system/gui_lock.h"
#include "tests/patch/patch_engine.h"
#include "tests/patch/patch_panel_fixture.h"

namespace vst_parameter_test {
namespace {

using wvtest::Describe;
using wvtest::PanelFixture;
using PatchParameterFloat = PatchParameter<float, MetaData_ranged<float>>;

// The effect as the host parameters see it: automation reports recorded, the patch manager's
// reports passed to the entry under the parameter's host index.
class Owner final : public IHostParameterOwner, public IPatchHost {
 public:
  void ReportAutomation(int index, float value) override { reports.push_back({index, value}); }
  void ReportEdit(int index, bool begins) override { edits.push_back({index, begins}); }
  dsp_patch_manager* GetDspPatchManager() override { return dsp; }
  void SetCurrentProgram(int) override {}
  void UpdateDisplay() override {}
  void OnParameterChangedInGui(const PatchParameter_base& p, float value) override {
    const int index = p.GetHostIndex();
    if (index >= 0 && index < static_cast<int>(list.size())) list[index]->ReportToHost(value);
  }
  void OnParameterGrabbed(const PatchParameter_base& p, bool grabbed) override {
    const int index = p.GetHostIndex();
    if (index >= 0 && index < static_cast<int>(list.size())) list[index]->ReportGrab(grabbed);
  }
  void OnParameterStored(PatchParameter_base& p, int patch) override {
    const int index = p.GetHostIndex();
    if (index >= 0 && index < static_cast<int>(list.size())) list[index]->OnStored(patch);
    // What other threads do in the instant after the shell heard of the store, once.
    if (after_stored) std::exchange(after_stored, nullptr)();
  }
  struct Report {
    int index;
    float value;
  };
  struct Edit {
    int index;
    bool begins;
    bool operator==(const Edit&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Edit& e) {
      return out << (e.begins ? "begin " : "end ") << e.index;
    }
  };
  std::vector<Report> reports;
  std::vector<Edit> edits;
  std::vector<std::unique_ptr<param_info_new>> list;
  dsp_patch_manager* dsp = nullptr;
  std::function<void()> after_stored;
};

std::vector<std::u16string> Names(const std::vector<std::unique_ptr<param_info_new>>& list) {
  std::vector<std::u16string> names;
  for (const auto& p : list) names.push_back(p->GetName());
  return names;
}

// Persistent first, then by name code unit by code unit; private parameters are not listed;
// equal names keep the manager's order; each entry's index is written into its parameter.
TEST(VstParameterTest, TheHostSeesPersistentParametersFirstEachGroupByName) {
  PanelFixture f;
  Owner owner;
  CUG* m = f.AddModule(u"M");
  CUG* n = f.AddModule(u"N");
  f.Create<PatchParameterFloat>(m, Describe(0, DT_FLOAT, u"b", u"", u"", 0));
  f.Create<PatchParameterFloat>(m, Describe(1, DT_FLOAT, u"Attack", u"", u"", 0));
  f.Create<PatchParameterFloat>(m, Describe(2, DT_FLOAT, u"B", u"", u"", 0));
  f.Create<PatchParameterFloat>(m, Describe(3, DT_FLOAT, u"Cutoff", u"5"));
  f.Create<PatchParameterFloat>(m, Describe(4, DT_FLOAT, u"a", u"", u"", 0));
  f.Create<PatchParameterFloat>(m,
                                Describe(5, DT_FLOAT, u"Hidden", u"", u"", IO_PRIVATE_PARAMETER));
  auto* first_x = f.Create<PatchParameterFloat>(m, Describe(6, DT_FLOAT, u"x", u"", u"", 0));
  auto* second_x = f.Create<PatchParameterFloat>(n, Describe(0, DT_FLOAT, u"x", u"", u"", 0));
  owner.list = BuildHostParameters(f.manager, &owner);
  EXPECT_EQ(Names(owner.list),
            (std::vector<std::u16string>{u"Cutoff", u"Attack", u"B", u"a", u"b", u"x", u"x"}));
  EXPECT_EQ(owner.list[5]->GetParameter(), first_x);
  EXPECT_EQ(owner.list[6]->GetParameter(), second_x);
  for (int i = 0; i < static_cast<int>(owner.list.size()); ++i) {
    EXPECT_EQ(owner.list[i]->GetIndex(), i);
    EXPECT_EQ(owner.list[i]->GetParameter()->GetHostIndex(), i);
  }
}

// A host value in the GUI role sets the panel-side parameter at once and is not echoed back as
// automation; a panel edit is reported once (not again for the same value); a change while
// loading from a chunk is not reported.
TEST(VstParameterTest, DirectSetsAndReportsToTheHost) {
  PanelFixture f;
  Owner owner;
  f.manager.SetHost(&owner);
  CUG* m = f.AddModule(u"M");
  auto* cutoff = f.Create<PatchParameterFloat>(m, Describe(0, DT_FLOAT, u"Cutoff", u"5"));
  cutoff->SetMaximum(10.0f);
  owner.list = BuildHostParameters(f.manager, &owner);
  param_info_new& p = *owner.list[0];
  EXPECT_FLOAT_EQ(p.GetValue(), 0.5f) << "the cached value starts as the parameter's";

  p.SetFromHost(0.25f);
  EXPECT_FLOAT_EQ(cutoff->GetValue(-1), 2.5f);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.25f);
  EXPECT_TRUE(owner.reports.empty()) << "the host's own value is not reported back";

  cutoff->SetValue(-1, 8.0f);
  cutoff->SetValue(-1, 8.0f);
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].index, 0);
  EXPECT_FLOAT_EQ(owner.reports[0].value, 0.8f);
  {
    auto loading = cutoff->HoldNoHostReport();
    cutoff->SetValue(-1, 1.0f);
  }
  EXPECT_EQ(owner.reports.size(), 1u);
  EXPECT_FLOAT_EQ(p.GetValue(), 0.1f) << "the cache follows even when nothing is reported";
  f.manager.SetHost(nullptr);
}

// A control's grab (the parameter's "Grab" field) reaches the host as the start and the end of
// an edit, in pairs: a second grab starts nothing, a release without a grab ends nothing.
TEST(VstParameterTest, GrabsReachTheHostAsPairedEdits) {
  PanelFixture f;
  Owner owner;
  f.manager.SetHost(&owner);
  CUG* m = f.AddModule(u"M");
  f.Create<PatchParameterFloat>(m, Describe(0, DT_FLOAT, u"Attack", u"0"));
  auto* cutoff = f.Create<PatchParameterFloat>(m, Describe(1, DT_FLOAT, u"Cutoff", u"0"));
  owner.list = BuildHostParameters(f.manager, &owner);
  ASSERT_EQ(cutoff->GetHostIndex(), 1);
  const auto grab = [&](bool on) {
    const std::uint8_t byte = on ? 1 : 0;
    cutoff->SetFieldRaw(FT_GRAB, 0, &byte, 1);
  };
  grab(false);
  grab(true);
  grab(true);
  cutoff->SetValue(-1, 0.5f);
  grab(false);
  grab(false);
  EXPECT_EQ(owner.edits, (std::vector<Owner::Edit>{{1, true}, {1, false}}));
  ASSERT_EQ(owner.reports.size(), 1u);
  EXPECT_EQ(owner.reports[0].index, 1);
  EXPECT_FALSE(owner.list[1]->IsEditOpen());
  f.manager.SetHost(nullptr);
}

// One host parameter, "Cutoff" (0..10, 5 at first), whose twin drives a value probe in a
// running engine, with the effect's side of it; one block run.
struct QueuedRig {
  QueuedRig() {
    f.root.engine = &e.engine;
    f.manager.SetHost(&owner);
    CUG* osc = f.AddModule(u"Osc");
    cutoff = f.Create<PatchParameterFloat>(osc, Describe(0, DT_FLOAT, u"Cutoff", u"5"));
    cutoff->SetMaximum(10.0f);
    probe = e.Add(std::make_unique<wvtest::ValueProbe>());
    probe->GetPlug(0)->SetDefault(u"0");
    e.engine.RegisterModule(probe, osc->GetHandle());
    owner.dsp = f.manager.CreateDspPatchManager(&e.root);
    EXPECT_NE(owner.dsp, nullptr);
    owner.list = BuildHostParameters(f.manager, &owner);
    e.Start();
    f.root.running = true;
    e.Run(wvtest::PatchEngine::kBlock);
  }
  ~QueuedRig() { f.manager.SetHost(nullptr); }

  wvtest::PatchEngine e;
  PanelFixture f;
  Owner owner;
  PatchParameterFloat* cutoff = nullptr;
  wvtest::ValueProbe* probe = nullptr;
};

// Off the GUI role the value waits in the engine's ring: three sets from the host's automation
// thread within one block reach the DSP twin once, with the last value; a program change takes
// the same road to the DSP-side patch manager.
TEST(VstParameterTest, QueuedSetsReachTheTwinOnceWithTheLastValue) {
  QueuedRig rig;
  ASSERT_NE(rig.owner.dsp, nullptr);
  wvtest::PatchEngine& e = rig.e;
  Owner& owner = rig.owner;
  wvtest::ValueProbe* probe = rig.probe;
  param_info_patch program;
  program.SetIndex(&owner, 0);
  const int changes = probe->changes;

  std::thread automation([&] {
    for (const float v : {0.1f, 0.2f, 0.7f}) owner.list[0]->QueueFromHost(v, 0, &e.engine);
  });
  automation.join();
  e.Run(wvtest::PatchEngine::kBlock);
  EXPECT_EQ(probe->changes, changes + 1);
  EXPECT_FLOAT_EQ(probe->value, 7.0f);
  EXPECT_FLOAT_EQ(owner.list[0]->GetValue(), 0.7f);

  // Program 3 holds the default: the twin's pin takes it.
  std::thread([&] { program.QueueProgram(3, &e.engine); }).join();
  e.Run(wvtest::PatchEngine::kBlock);
  EXPECT_EQ(owner.dsp->GetCurrentPatch(), 3);
  EXPECT_FLOAT_EQ(probe->value, 5.0f);

  // Queued again after the apply: the entry went back into the ring.
  owner.list[0]->QueueFromHost(0.4f, 3, &e.engine);
  e.Run(wvtest::PatchEngine::kBlock);
  EXPECT_FLOAT_EQ(probe->value, 4.0f);
}

// A queued value the panel side takes while a block begins (its queue already read, the ring not
// yet) is still in that block: the ring keeps the engine's word. A knob the panel moves after it
// took the word is what the engine ends with: the ring's word never comes after the panel's own.
TEST(VstParameterTest, AQueuedValueThePanelTakesAsABlockBeginsIsInThatBlock) {
  for (const bool panel_moves : {false, true}) {
    SCOPED_TRACE(panel_moves ? "the panel moves the knob next" : "the host's value alone");
    QueuedRig rig;
    ASSERT_NE(rig.owner.dsp, nullptr);
    wvtest::PatchEngine& e = rig.e;
    Owner& owner = rig.owner;
    PatchParameterFloat* cutoff = rig.cutoff;
    wvtest::ValueProbe* probe = rig.probe;

    std::thread([&] { owner.list[0]->QueueFromHost(0.3f, 0, &e.engine); }).join();
    // The block has read the panel's queue; the panel takes the word; the block drains the ring.
    EXPECT_TRUE(owner.list[0]->CatchUp());
    EXPECT_FLOAT_EQ(cutoff->GetValue(-1), 3.0f);
    float last = 3.0f;
    if (panel_moves) {
      cutoff->SetValue(-1, 8.0f);
      last = 8.0f;
      // Its queue reaches the engine first at the next block, then the ring.
      e.Run(wvtest::PatchEngine::kBlock);
    } else {
      e.engine.DrainParameterRing();
      int size = 0;
      const void* twin = cutoff->GetDspTwin()->GetValue(0, size);
      ASSERT_EQ(size, 4);
      EXPECT_EQ(*static_cast<const float*>(twin), 3.0f) << "the block plays the host's value";
      e.Run(wvtest::PatchEngine::kBlock);
    }
    EXPECT_FLOAT_EQ(probe->value, last);
    for (int i = 0; i < 3; ++i) e.Run(wvtest::PatchEngine::kBlock);
    EXPECT_FLOAT_EQ(probe->value, last);
    EXPECT_FLOAT_EQ(owner.list[0]->GetValue(), last / 10.0f);
  }
}

// The twin's stored value in `program`.
float TwinValue(QueuedRig& rig, int program) {
  my_string_output_stream out;
  rig.cutoff->GetDspTwin()->WriteValue(out, 0, program);
  float value = -1.0f;
  if (out.bytes().size() == sizeof value) std::memcpy(&value, out.bytes().data(), sizeof value);
  return value;
}

// Whatever the order in which the panel's messages and the host's words cross as a block begins,
// the engine ends with the value the panel ends with (a host's word waiting for the panel comes
// after the panel's own change and wins): the panel sends the host's word on whenever a message it
// sent may reach the engine after the engine took that word from its ring.
TEST(VstParameterTest, TheEngineEndsWithThePanelsValueHoweverTheHostsWordsAndThePanelsCross) {
  using Queue = std::function<void(float, int)>;
  using Drain = std::function<void()>;
  struct Case {
    const char* what;
    // Runs the crossing; the host's words go through `queue`, `drain` is the block's take from
    // its ring after its delivery of the panel's queue.
    std::function<void(QueuedRig&, const Queue& queue, const Drain& drain)> cross;
    int program;  // where it happens
    float last;   // what both sides end with there, the knob's value
  };
  // The panel stores 8 in `program` (0 is the current one), and in the instant after the shell
  // heard of it the host gives 0.7 there and the engine drains its ring.
  const auto HostWordAfterStore = [](int program) {
    return [program](QueuedRig& rig, const Queue& queue, const Drain& drain) {
      rig.owner.after_stored = [&queue, &drain, program] {
        queue(0.7f, program);
        drain();
      };
      rig.cutoff->SetValue(program, 8.0f);
    };
  };
  const Case cases[] = {
      {"the panel's copy of an older word is on its way as the engine takes a newer one",
       [](QueuedRig& rig, const Queue& queue, const Drain& drain) {
         queue(0.3f, 0);
         EXPECT_TRUE(rig.owner.list[0]->CatchUp());  // after the block's delivery
         queue(0.7f, 0);
         drain();
       },
       0, 7.0f},
      {"the panel moves the knob while a word the engine took waits for the panel",
       [](QueuedRig& rig, const Queue& queue, const Drain&) {
         queue(0.3f, 0);
         rig.e.Run(wvtest::PatchEngine::kBlock);
         rig.cutoff->SetValue(-1, 8.0f);
       },
       0, 3.0f},
      {"the host gives a word in the instant after the panel stored a value", HostWordAfterStore(0),
       0, 7.0f},
      {"the same in a program the host has not chosen", HostWordAfterStore(2), 2, 7.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueuedRig rig;
    ASSERT_NE(rig.owner.dsp, nullptr);
    param_info_new& host = *rig.owner.list[0];
    const Queue queue = [&](float value, int program) {
      std::thread([&] { host.QueueFromHost(value, program, &rig.e.engine); }).join();
    };
    const Drain drain = [&] { rig.e.engine.DrainParameterRing(); };
    c.cross(rig, queue, drain);
    // Blocks and idle passes follow.
    for (int i = 0; i < 3; ++i) {
      rig.e.Run(wvtest::PatchEngine::kBlock);
      host.CatchUp();
    }
    rig.e.Run(wvtest::PatchEngine::kBlock);
    EXPECT_FLOAT_EQ(rig.cutoff->GetValue(c.program), c.last) << "the panel";
    EXPECT_FLOAT_EQ(TwinValue(rig, c.program), c.last) << "the engine";
    if (c.program == 0) {
      EXPECT_FLOAT_EQ(rig.probe->value, c.last) << "what plays";
    }
  }
}

}  // namespace
}  // namespace vst_parameter_test
