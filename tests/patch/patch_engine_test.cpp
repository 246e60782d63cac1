// DSP-side parameters and the DSP-side patch manager in a running engine: the real engine, a
// root container with its patch manager and voices, the panel's messages through the GUI-to-DSP
// queue and the reports through the application's DSP-to-GUI queue.
#include "tests/patch/patch_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/interface_object.h"
#include "engine/message_stream.h"
#include "engine/module_registry.h"
#include "patch/automation_ids.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_automator_decoder.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_watcher.h"
#include "platform/system/gui_lock.h"
#include "tests/support/test_modules.h"

namespace patch_engine_test {
namespace {

using wvtest::Bytes;
using wvtest::PatchEngine;
using wvtest::ValueProbe;

constexpr int kBlock = PatchEngine::kBlock;
constexpr int kPeriod = PatchEngine::kServicePeriod;

void Decode(PatchEngine& e, PatchAutomatorDecoder& decoder, std::vector<std::uint8_t> midi) {
  wv::AudioThreadScope audio_thread;
  decoder.Decode(e.engine.GetNow(), midi.data(), static_cast<int>(midi.size()), *e.manager);
}

// An output that a parameter reports: a display module's "patchValue" output.
class OutputModule final : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&value, VariableType::Float, u"patchValue",
                                                     DR_OUT, DT_FLOAT, u"", u"",
                                                     IO_PATCH_STORE | IO_PRIVATE | 0x2));
  }
  float value = 0.0f;
};

float StoredFloat(const dsp_patch_parameter_base& p, int patch, int voice = 0) {
  float v = 0.0f;
  std::memcpy(&v, p.GetStorage(voice)->GetData(patch), 4);
  return v;
}

TEST(PatchEngineTest, APpcFromTheGuiQueueReachesItsPinWithinOneServicePeriod) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  const float initial = 1.5f;
  p->SetStoredValue(&initial, 4, 0, 0);
  e.Start();
  e.Run(kBlock);
  EXPECT_EQ(probe->value, 1.5f) << "the initial value when the container opens";

  e.Run(kBlock * 3 + 10);  // somewhere between two services
  const SampleTime sent = e.engine.GetNow();
  ASSERT_TRUE(e.Send(5000, "ppc", Bytes().U8(0).I32(0).F32(6.25f).bytes));
  e.Run(kPeriod);
  EXPECT_EQ(probe->value, 6.25f);
  EXPECT_LE(probe->last_time, sent + kPeriod);

  // Another program's value is stored, and does not reach the pin.
  const int changes = probe->changes;
  ASSERT_TRUE(e.Send(5000, "ppc", Bytes().U8(1).I32(4).F32(9.0f).bytes));
  e.Run(kPeriod);
  EXPECT_EQ(StoredFloat(*p, 4), 9.0f);
  EXPECT_EQ(probe->changes, changes);
  EXPECT_EQ(probe->value, 6.25f);
}

TEST(PatchEngineTest, SetpResendsTheValuesOfTheNewProgramThatAreNotPolyphonic) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* poly_probe = e.Add(std::make_unique<ValueProbe>());
  probe->patchContainer = &e.root;
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  const float three = 7.0f;
  p->SetStoredValue(&three, 4, 3, 0);
  auto* poly = e.Twin<DspParameterFloat>(kDspTypeFloat, 5001, poly_probe, 128, 701);
  poly->SetPolyphonic(true, false);
  poly->SetStorageSize(128, 128);
  poly->SetStoredValue(&three, 4, 3, 0);
  e.Start();
  e.Run(kBlock);
  EXPECT_EQ(probe->value, 0.0f);
  EXPECT_EQ(poly_probe->value, 0.0f) << "a polyphonic parameter's input starts at zero";
  const int poly_changes = poly_probe->changes;

  ASSERT_TRUE(e.Send(PatchEngine::kRootHandle, "setp", Bytes().I32(3).bytes));
  e.Run(kPeriod);
  EXPECT_EQ(e.manager->GetCurrentPatch(), 3);
  EXPECT_EQ(probe->value, 7.0f);
  EXPECT_EQ(probe->program, 3) << "the modules get the program change";
  EXPECT_EQ(poly_probe->changes, poly_changes) << "polyphonic values are not re-sent";

  ASSERT_TRUE(e.Send(PatchEngine::kRootHandle, "setp", Bytes().I32(128).bytes));
  ASSERT_TRUE(e.Send(PatchEngine::kRootHandle, "setp", Bytes().I32(-1).bytes));
  e.Run(kPeriod);
  EXPECT_EQ(e.manager->GetCurrentPatch(), 3) << "programs are 0..127";
}

// Numbered program changes: a "setp" or a host's queued program is taken only when it is newer
// than the newest taken (a panel's "setp" that arrives after a newer host's program changes
// nothing), one without a number always; the engine's own change (MIDI) tells the panel the
// newest it took.
TEST(PatchEngineTest, NumberedProgramChangesAreTakenOnlyWhenNewer) {
  PatchEngine e;
  PatchAutomatorDecoder decoder(128);
  e.Start();
  e.Run(kPeriod);
  e.host.TakeFrames();
  struct Step {
    const char* road;
    int program;
    std::uint32_t stamp;
    int current;  // the program after it
  };
  const Step steps[] = {
      {"host", 4, 7, 4}, {"setp", 5, 6, 4}, {"host", 6, 7, 4}, {"setp", 5, 8, 5},
      {"host", 6, 8, 5}, {"setp", 3, 0, 3}, {"host", 2, 0, 2}, {"host", 9, 9, 9},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.road << " " << step.program << " #" << step.stamp);
    if (std::string(step.road) == "host") {
      wv::AudioThreadScope audio_thread;
      e.manager->TakeProgram(step.program, step.stamp);
    } else {
      ASSERT_TRUE(
          e.Send(PatchEngine::kRootHandle, "setp",
                 Bytes().I32(step.program).I32(static_cast<std::int32_t>(step.stamp)).bytes));
    }
    e.Run(kPeriod);
    EXPECT_EQ(e.manager->GetCurrentPatch(), step.current);
  }
  EXPECT_EQ(e.host.TakeFrames(), "") << "the panel is told of none of them";
  Decode(e, decoder, {0xC0, 11});
  e.Run(kPeriod);
  EXPECT_EQ(e.manager->GetCurrentPatch(), 11);
  EXPECT_EQ(e.host.TakeFrames(),
            Bytes().I32(PatchEngine::kRootHandle).Id("pat2").I32(8).I32(11).I32(9).bytes);
}

// Two changes of one program before a service give one record; the report is checked byte for
// byte, its length field included.
TEST(PatchEngineTest, ChangesBetweenTwoServicesAreReportedOnce) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  p->SetAutomationId(0x02000007);
  PatchAutomatorDecoder decoder(128);
  e.Start();
  e.Run(kPeriod);
  e.host.TakeFrames();

  Decode(e, decoder, {0xB0, 7, 64});
  Decode(e, decoder, {0xB0, 7, 127});
  EXPECT_EQ(e.host.TakeFrames(), "") << "nothing before the service";
  e.Run(kPeriod);
  const std::string one_record = Bytes()
                                     .I32(5000)
                                     .Id("ppc")
                                     .I32(1 + 8 + 4 + 4)
                                     .U8(0)  // changed on the DSP side: the host is told
                                     .I32(0)
                                     .I32(0)
                                     .F32(10.0f)
                                     .I32(-1)
                                     .bytes;
  EXPECT_EQ(e.host.TakeFrames(), one_record);
  EXPECT_EQ(probe->value, 10.0f);

  // A host change (queued from another thread) is re-sent and not reported: the shell gives the
  // host's word to the panel side itself. One for another program is stored there, not sent.
  {
    wv::AudioThreadScope audio_thread;
    p->SetNormalized(0.25f);
    p->SetNormalizedInPatch(0.75f, 9);
  }
  e.Run(kPeriod);
  EXPECT_EQ(probe->value, 2.5f);
  EXPECT_EQ(e.host.TakeFrames(), "");
  ASSERT_TRUE(e.Send(PatchEngine::kRootHandle, "setp", Bytes().I32(9).bytes));
  e.Run(kPeriod);
  EXPECT_EQ(probe->value, 7.5f);
  e.host.TakeFrames();

  // A parameter of an older-SDK module reports at once.
  p->SetReportAtOnce(true);
  Decode(e, decoder, {0xB0, 7, 0});
  EXPECT_EQ(e.host.TakeFrames().size(), 12u + 17u);
}

TEST(PatchEngineTest, MidiLearnBindsTheNextNoteToItsGateAndTellsThePanel) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 1, 700);
  PatchAutomatorDecoder decoder(128);
  e.Start();
  ASSERT_TRUE(e.Send(5000, "CCID", Bytes().I32(automation::kLearn).bytes));
  e.Run(kPeriod);
  ASSERT_EQ(e.manager->GetLearnTarget(), p);
  e.host.TakeFrames();

  Decode(e, decoder, {0x90, 60, 127});
  EXPECT_EQ(e.manager->GetLearnTarget(), nullptr);
  EXPECT_EQ(p->GetAutomationId(), 0x1400003C);
  EXPECT_EQ(e.manager->BoundTo(0x1400003C), std::vector<dsp_patch_parameter_base*>{p});
  EXPECT_EQ(e.host.TakeFrames(), Bytes().I32(5000).Id("lern").I32(4).I32(0x1400003C).bytes);
  e.Run(kPeriod);
  EXPECT_EQ(probe->value, 10.0f) << "the gate's own value follows at once";

  Decode(e, decoder, {0x80, 60, 0});
  e.Run(kBlock);
  EXPECT_EQ(probe->value, 0.0f);

  // "CCID" -1 unbinds: no entry is left.
  ASSERT_TRUE(e.Send(5000, "CCID", Bytes().I32(-1).bytes));
  e.Run(kPeriod);
  EXPECT_TRUE(e.manager->BoundTo(0x1400003C).empty());
}

// A polyphonic gate parameter bound to the gate id receives every key's gate, each for its own
// voice: the real voice list starts the voice and the value reaches that voice's copy of the
// module.
TEST(PatchEngineTest, APolyphonicGateGivesEachKeyItsOwnVoice) {
  PatchEngine e;
  auto* source = e.Add(std::make_unique<wvtest::NoteSource>());
  auto* probe = e.Add(std::make_unique<ValueProbe>(0));
  probe->SetPolyphonic(true);
  auto* gate = static_cast<DspParameterFloat*>(e.manager->CreateParameterById(kDspTypeFloat));
  gate->handle = 6000;
  gate->SetPolyphonic(true, true);
  gate->SetStorageSize(1, 128);
  gate->SetMaximum(1.0f);
  gate->SetAutomationId(automation::kVoiceGate);
  gate->AttachPlugs({probe->GetPlug(0)});
  ASSERT_EQ(gate->GetDrivenPlugs().size(), 1u);
  EXPECT_EQ(gate->GetDrivenPlugs()[0]->index, dsp_patch_parameter_base::kSetterGatePin);
  e.root.SetPolyphony(4);
  e.root.SetPolyphonyReserve(0);
  e.Start();
  ASSERT_EQ(e.root.GetVoiceCount(), 4);
  (void)source;
  for (const auto& v : e.root.voices) v->Suspend(0);  // every voice free, as its monitor leaves it

  auto probe_of = [&](int key) -> ValueProbe* {
    const int v = e.root.FindVoice(key);
    if (v < 0) return nullptr;
    for (const auto& m : e.root.voices[v]->Modules()) {
      if (auto* found = dynamic_cast<ValueProbe*>(m.get())) return found;
    }
    return nullptr;
  };
  {
    wv::AudioThreadScope audio_thread;
    e.manager->OnController(e.engine.GetNow(), 0x1400003C, 1.0f);
    e.manager->OnController(e.engine.GetNow(), 0x14000040, 1.0f);
  }
  e.Run(kBlock);
  ValueProbe* a = probe_of(60);
  ValueProbe* b = probe_of(64);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  EXPECT_TRUE(e.root.IsKeyHeld(60));
  EXPECT_EQ(a->value, 1.0f);
  EXPECT_EQ(b->value, 1.0f);
  int untouched = 0;
  for (const auto& v : e.root.voices) {
    for (const auto& m : v->Modules()) {
      if (auto* other = dynamic_cast<ValueProbe*>(m.get());
          other != nullptr && other != a && other != b && other->changes == 0) {
        ++untouched;
      }
    }
  }
  EXPECT_EQ(untouched, 2) << "the other voices get nothing";

  {
    wv::AudioThreadScope audio_thread;
    e.manager->OnController(e.engine.GetNow(), 0x1400003C, 0.0f);
  }
  e.Run(kBlock);
  EXPECT_EQ(a->value, 0.0f) << "a gate of exactly 0 releases the key";
  EXPECT_FALSE(e.root.IsKeyHeld(60));
  EXPECT_EQ(b->value, 1.0f);
  EXPECT_TRUE(e.root.IsKeyHeld(64));
}

// Through the real automator modules: the program change selects the patch everywhere, and with
// "Send All On Patch Change" on the re-sent value goes out as MIDI once per driven plug.
TEST(PatchEngineTest, AProgramChangeFromMidiSelectsThePatchEverywhere) {
  PatchEngine e;
  auto* probe = e.Add(std::make_unique<ValueProbe>());
  auto* automator = static_cast<ug_patch_automator*>(e.root.CreateModule(u"WV Patch Automator"));
  auto* out = static_cast<ug_patch_automator_out*>(e.root.CreateModule(u"MIDI Automator Output"));
  ASSERT_NE(automator, nullptr);
  ASSERT_NE(out, nullptr);
  e.root.patchAutomator = automator;
  e.root.automatorOutput = out;
  auto* midi = e.Add(std::make_unique<wvtest::MidiProbe>());
  ug_base::ConnectPlugs(out->GetPlug(ug_patch_automator_out::kMidiOut), midi->GetPlug(0));
  automator->GetPlug(ug_patch_automator::kSendAll)->SetDefault(u"1");
  auto* p = e.Twin<DspParameterFloat>(kDspTypeFloat, 5000, probe, 128, 700);
  p->SetAutomationId(0x02000007);
  const float five = 5.0f;
  p->SetStoredValue(&five, 4, 5, 0);
  e.Start();
  e.Run(kPeriod);
  e.host.TakeFrames();
  midi->messages.clear();

  {
    wv::AudioThreadScope audio_thread;
    const std::uint8_t program[2] = {0xC0, 5};
    automator->PostPinEvent(e.engine.GetNow(), ug_patch_automator::kMidiIn, DT_MIDI, program, 2);
  }
  e.Run(kBlock);
  EXPECT_EQ(e.host.programs.GetCurrentProgram(), 5);
  EXPECT_EQ(e.manager->GetCurrentPatch(), 5);
  EXPECT_EQ(probe->value, 5.0f);
  using Msg = std::vector<std::uint8_t>;
  EXPECT_EQ(midi->messages, (std::vector<Msg>{{0xC0, 5}, {0xB0, 7, 63}, {0xB0, 39, 64}}))
      << "the program change, then the value (5 of 0..10) once, as a patch change";
  EXPECT_EQ(e.host.TakeFrames(),
            Bytes().I32(PatchEngine::kRootHandle).Id("pat2").I32(8).I32(5).I32(0).bytes)
      << "the program, and the newest numbered program change taken: none";

  {
    wv::AudioThreadScope audio_thread;
    e.manager->SetPatch(128);
    e.manager->SetPatch(-2);
  }
  e.Run(kBlock);
  EXPECT_EQ(e.host.programs.GetCurrentProgram(), 5);
  EXPECT_EQ(midi->messages.size(), 3u);
}

// A display module's output bound to a parameter is watched by the real watcher, never driven,
// and its changes are stored and reported as the DSP's own. The watcher sorts ahead of the
// automator output.
TEST(PatchEngineTest, AParameterBoundToAnOutputIsWatched) {
  PatchEngine e;
  auto* out = e.root.CreateModule(u"MIDI Automator Output");
  e.root.automatorOutput = out;
  auto* display = e.Add(std::make_unique<OutputModule>());
  e.engine.RegisterModule(display, 800);
  auto* p = static_cast<DspParameterFloat*>(e.manager->CreateParameterById(kDspTypeFloat));
  p->handle = 5100;
  p->SetStorageSize(128, 1);
  p->SetModuleHandle(800);
  p->BindToModule(0);
  auto* watcher = dynamic_cast<ug_patch_param_watcher*>(e.root.GetPatchParameterWatcher());
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watcher->Watched(), std::vector<dsp_patch_parameter_base*>{p});
  EXPECT_TRUE(p->GetDrivenPlugs().empty());
  EXPECT_EQ(e.engine.FindModule(5100), p);
  const UPlug* input = watcher->GetPlug(ug_patch_param_watcher::kFirstWatched);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->connectors.front()->from, display->GetPlug(0));
  EXPECT_EQ(watcher->GetPlug(ug_patch_param_watcher::kMidiOut)->connectors.front()->to,
            out->GetPlug(ug_patch_automator_out::kHiddenInput));
  e.Start();
  EXPECT_GT(watcher->sortorder, out->sortorder);
  e.Run(kPeriod);
  e.host.TakeFrames();

  display->value = 3.0f;
  {
    wv::AudioThreadScope audio_thread;
    display->SendPinValue(e.engine.GetNow(), display->GetPlug(0));
  }
  e.Run(2 * kPeriod);  // the watcher takes the value, then the next service reports it
  EXPECT_EQ(StoredFloat(*p, 0), 3.0f);
  EXPECT_EQ(e.host.TakeFrames(),
            Bytes().I32(5100).Id("ppc").I32(17).U8(0).I32(0).I32(0).F32(3.0f).I32(-1).bytes);
}

// Set-up from a registration record: a pin bound to a module parameter and the pins joined to
// host controls get DSP-only parameters that drive them from the parameter setter.
class Knob final : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override {
    pins.push_back(std::make_unique<InterfaceObject>(&level, VariableType::Float, u"Level", DR_IN,
                                                     DT_FLOAT, u"0", u"", IO_PATCH_STORE));
    pins.push_back(std::make_unique<InterfaceObject>(&active, VariableType::Float, u"Voice/Active",
                                                     DR_IN, DT_FLOAT, u"", u"", IO_HOST_CONTROL));
    pins.push_back(std::make_unique<InterfaceObject>(&voice_id, VariableType::Int,
                                                     u"Voice/VirtualVoiceId", DR_IN, DT_INT, u"",
                                                     u"", IO_HOST_CONTROL | IO_POLYPHONIC));
  }
  float level = -1.0f;
  float active = -1.0f;
  std::int32_t voice_id = -1;
};

ug_base* MakeKnob() { return new Knob(); }

TEST(PatchEngineTest, SetUpFromARecordHandsParameterAndHostControlPinsToTheManager) {
  PatchEngine e;
  auto info = std::make_unique<Module_Info>(u"Knob Test", 0, 0, nullptr, &MakeKnob, 0);
  parameter_description* level = info->GetOrCreateParameter(0);
  level->datatype = DT_FLOAT;
  level->default_text = u"2.5";
  level->automation = 0x02000007;
  Module_Info* record = info.get();
  e.registry.RegisterModule(std::move(info));
  auto* knob = static_cast<Knob*>(e.root.CreateModule(record->GetId()));
  ASSERT_NE(knob, nullptr);

  const auto& made = e.manager->Parameters();
  ASSERT_EQ(made.size(), 3u);
  ug_base* setter = e.root.GetPatchParameterSetter();
  ASSERT_NE(setter, nullptr);

  auto* level_p = dynamic_cast<DspParameterFloat*>(made[0].get());
  ASSERT_NE(level_p, nullptr);
  EXPECT_LT(level_p->handle, 0) << "a run-time handle";
  EXPECT_EQ(e.engine.FindModule(level_p->handle), level_p);
  EXPECT_EQ(e.manager->BoundTo(0x02000007), std::vector<dsp_patch_parameter_base*>{level_p});
  ASSERT_EQ(level_p->GetDrivenPlugs().size(), 1u);
  EXPECT_EQ(level_p->GetDrivenPlugs()[0]->owner, setter);
  EXPECT_EQ(knob->GetPlug(0)->connectors.front()->from, level_p->GetDrivenPlugs()[0]);
  EXPECT_EQ(StoredFloat(*level_p, 127), 2.5f);

  auto* active_p = dynamic_cast<DspParameterFloat*>(made[1].get());
  ASSERT_NE(active_p, nullptr);
  EXPECT_EQ(active_p->GetAutomationId(), automation::kVoiceActive);
  EXPECT_EQ(active_p->GetStorage(0)->GetPatchCount(), 1) << "ignores program changes";
  EXPECT_EQ(knob->GetPlug(1)->connectors.front()->from,
            setter->GetPlug(dsp_patch_parameter_base::kSetterVoiceActivePin));

  auto* id_p = dynamic_cast<DspParameterInt*>(made[2].get());
  ASSERT_NE(id_p, nullptr);
  EXPECT_EQ(id_p->GetAutomationId(), automation::kVoiceVirtualId);
  EXPECT_TRUE(id_p->IsPolyphonic());
  EXPECT_EQ(id_p->GetTypedValue(5), 5);
  EXPECT_EQ(knob->GetPlug(2)->connectors.front()->from,
            setter->GetPlug(dsp_patch_parameter_base::kSetterVoiceIdPin));
  EXPECT_EQ(e.manager->BoundTo(automation::kVirtualVoiceId << 24),
            std::vector<dsp_patch_parameter_base*>{id_p})
      << "a polyphonic parameter is bound under its kind";

  e.Start();
  e.Run(kBlock);
  EXPECT_EQ(knob->level, 2.5f);
  EXPECT_EQ(e.manager->PerVoiceParameters(), std::vector<dsp_patch_parameter_base*>{id_p});
}

}  // namespace

}  // namespace patch_engine_test
