// The module-authoring kit: what each pin helper declares, a whole module type written with it
// (the example of docs/ARCHITECTURE.md) registered alone and run on the real engine, and a type
// with two inputs written from the example, whose output follows whichever input streams.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/midi_buffer.h"
#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/ug_container.h"
#include "engine/wv_audio_master.h"
#include "kit/module_kit.h"
#include "platform/text/codepage.h"
#include "tests/kit/example_inverter.h"
#include "tests/support/module_bench.h"
#include "tests/support/test_modules.h"

namespace kit_test {
namespace {

// Members of every type a pin can be bound to.
struct Members {
  float* buffer = nullptr;
  float f = 0;
  double d = 0;
  std::int32_t i = 0;
  bool b = false;
  std::int16_t e = 0;
  std::u16string text;
  MpBlob blob;
  midi_output midi;
};

TEST(KitPins, EachHelperDeclaresItsDatatypeDirectionAndMember) {
  Members m;
  struct Case {
    kit::Pin pin;
    int direction;
    int datatype;
    void* variable;
    float** buffer;
    int flags;  // as the description ends up
  };
  const Case cases[] = {
      {kit::AudioIn(u"p", &m.buffer), DR_IN, DT_AUDIO, nullptr, &m.buffer, IO_NON_LINEAR_AUDIO_IN},
      {kit::AudioIn(u"p", &m.buffer, IO_LINEAR_INPUT), DR_IN, DT_AUDIO, nullptr, &m.buffer,
       IO_LINEAR_INPUT},
      {kit::AudioOut(u"p", &m.buffer), DR_OUT, DT_AUDIO, nullptr, &m.buffer, 0},
      {kit::FloatIn(u"p", &m.f, IO_MINIMISED), DR_IN, DT_FLOAT, &m.f, nullptr, IO_MINIMISED},
      {kit::FloatOut(u"p", &m.f), DR_OUT, DT_FLOAT, &m.f, nullptr, 0},
      {kit::DoubleIn(u"p", &m.d), DR_IN, DT_DOUBLE, &m.d, nullptr, 0},
      {kit::DoubleOut(u"p", &m.d), DR_OUT, DT_DOUBLE, &m.d, nullptr, 0},
      {kit::IntIn(u"p", &m.i), DR_IN, DT_INT, &m.i, nullptr, 0},
      {kit::IntOut(u"p", &m.i), DR_OUT, DT_INT, &m.i, nullptr, 0},
      {kit::BoolIn(u"p", &m.b, IO_POLYPHONIC_GATE), DR_IN, DT_BOOL, &m.b, nullptr,
       IO_POLYPHONIC_GATE},
      {kit::BoolOut(u"p", &m.b), DR_OUT, DT_BOOL, &m.b, nullptr, 0},
      {kit::EnumIn(u"p", &m.e, u"A,B"), DR_IN, DT_ENUM, &m.e, nullptr, 0},
      {kit::EnumOut(u"p", &m.e, u"A,B"), DR_OUT, DT_ENUM, &m.e, nullptr, 0},
      {kit::TextIn(u"p", &m.text, IO_FILENAME), DR_IN, DT_TEXT, &m.text, nullptr, IO_FILENAME},
      {kit::TextOut(u"p", &m.text), DR_OUT, DT_TEXT, &m.text, nullptr, 0},
      {kit::BlobIn(u"p", &m.blob), DR_IN, DT_BLOB, &m.blob, nullptr, 0},
      {kit::BlobOut(u"p", &m.blob), DR_OUT, DT_BLOB, &m.blob, nullptr, 0},
      {kit::MidiIn(u"p"), DR_IN, DT_MIDI, nullptr, nullptr, 0},
      {kit::MidiOut(u"p", &m.midi), DR_OUT, DT_MIDI, &m.midi, nullptr, 0},
      // A panel pin bound to a parameter, with no member on the run-time side.
      {kit::FloatOut(u"p", nullptr, IO_UI_COMMUNICATION | IO_PATCH_STORE | IO_PRIVATE), DR_OUT,
       DT_FLOAT, nullptr, nullptr, IO_UI_COMMUNICATION | IO_PATCH_STORE | IO_PRIVATE},
      {kit::FloatIn(u"p", &m.f, IO_HOST_CONTROL), DR_IN, DT_FLOAT, &m.f, nullptr, IO_HOST_CONTROL},
  };
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(n);
    const Case& c = cases[n];
    const auto d = c.pin.Make();
    EXPECT_EQ(d->GetNameRef(), u"p");
    EXPECT_EQ(d->GetDirection(), c.direction);
    EXPECT_EQ(d->GetDatatype(), c.datatype);
    EXPECT_EQ(d->GetVariableAddress(), c.variable);
    EXPECT_EQ(d->GetBufferPointerAddress(), c.buffer);
    EXPECT_EQ(d->GetFlags(), c.flags);
    EXPECT_EQ(d->GetId(), -1);
    EXPECT_EQ(d->GetHostConnect(), (c.flags & IO_HOST_CONTROL) ? u"p" : u"");
    EXPECT_EQ(d->GetMetadataRef(), c.datatype == DT_ENUM ? u"A,B" : u"");
  }
}

TEST(KitPins, DeclareKeepsOrderAndTheOptionalTexts) {
  std::int16_t waveform = 0;
  kit::PinList pins;
  pins.push_back(nullptr);  // a base's own pin stays in front
  kit::Declare(pins, {
                         kit::AudioIn(u"Pitch", nullptr).Default(u"5").Metadata(u"100, 0, 10, 0"),
                         kit::EnumIn(u"Waveform", &waveform, u"Sine, Saw")
                             .Default(u"1")
                             .Notes(u"Selects different wave shapes"),
                     });
  ASSERT_EQ(pins.size(), 3u);
  EXPECT_EQ(pins[1]->GetNameRef(), u"Pitch");
  EXPECT_EQ(pins[1]->GetDefaultRef(), u"5");
  EXPECT_EQ(pins[1]->GetMetadataRef(), u"100, 0, 10, 0");
  EXPECT_EQ(pins[2]->GetDefaultRef(), u"1");
  EXPECT_EQ(pins[2]->GetMetadataRef(), u"Sine, Saw");
  EXPECT_EQ(pins[2]->GetNotes(), u"Selects different wave shapes");
}

// The example type, registered alone into an empty registry: it has its pins (nothing else had
// to register first) and its record's fields, and it runs on the real engine: a source streams
// 0.6 into it while its note is on and holds 0 afterwards.
TEST(KitModule, ExampleRegistersAloneAndRuns) {
  ModuleDatabase registry;
  ASSERT_TRUE(kit::RegisterType<ug_example_inverter>(registry));
  const Module_Info* info = registry.FindModule(u"Example Inverter");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetFlags(), CF_STRUCTURE_VIEW | CF_BUILT_IN_PINS);
  EXPECT_EQ(info->GetNameStringId(), 0);
  ASSERT_EQ(info->dsp_pins().size(), 2u);
  EXPECT_EQ(info->FindPin(ug_example_inverter::kIn)->GetNameRef(), u"Signal In");
  EXPECT_EQ(info->FindPin(ug_example_inverter::kOut)->GetNameRef(), u"Signal Out");
  EXPECT_EQ(info->FindPin(ug_example_inverter::kOut)->GetBufferPointerAddress(), nullptr)
      << "addresses pointed into the prototype";

  WvAudioMaster engine;
  engine.SetBlockSize(32);
  ug_container root(&registry);
  root.master = &engine;
  auto* source = wvtest::AddModule(root, std::make_unique<wvtest::NoteSource>());
  ug_base* inverter = root.CreateModule(u"Example Inverter");
  ASSERT_NE(dynamic_cast<ug_example_inverter*>(inverter), nullptr);
  EXPECT_EQ(inverter->GetTypeName(), u"ug_example_inverter");
  EXPECT_NE(dynamic_cast<ug_example_inverter*>(inverter->Create().get()), nullptr);
  auto* sink = wvtest::AddModule(root, std::make_unique<wvtest::Sink>());
  ug_base::ConnectPlugs(source->GetPlug(0), inverter->GetPlug(ug_example_inverter::kIn));
  ug_base::ConnectPlugs(inverter->GetPlug(ug_example_inverter::kOut), sink->GetPlug(0));
  root.SetPolyphony(1);
  root.SetPolyphonyReserve(0);
  root.SpliceIoPlugs();
  root.SortModules();
  root.BuildVoices();
  engine.Start(&root);
  engine.SetRunning(true);

  // The source's note events straight from the test (no voice allocation here).
  source->PostEvent(engine.GetNow(), UET_NOTE_ON, 60);
  engine.ProcessBlock(64);
  EXPECT_EQ(sink->last, -0.6f);
  source->PostEvent(engine.GetNow(), UET_NOTE_OFF, 60);
  engine.ProcessBlock(128);
  EXPECT_EQ(sink->last, -0.0f);
  EXPECT_TRUE(inverter->suspended) << "asleep once its input holds";
  engine.SetRunning(false);
  root.Close();
}

// A type with two inputs written from the example's skeleton: Signal Out = Signal In + Offset.
class ExampleOffset : public kit::Module<ExampleOffset> {
 public:
  enum PinId { kIn = 0, kOffset = 1, kOut = 2 };
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override {
    kit::Declare(pins, {
                           kit::AudioIn(u"Signal In", &in_, IO_LINEAR_INPUT).Default(u"0"),
                           kit::AudioIn(u"Offset", &offset_, IO_LINEAR_INPUT).Default(u"0"),
                           kit::AudioOut(u"Signal Out", &out_),
                       });
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type) override {
    const state_type state = InputsState();
    SetProcess(&ExampleOffset::Offset);
    GetPlug(kOut)->SetState(time, state);
    if (state != ST_RUN) StartHoldAfterOneSample();
  }
  void Offset(int offset, int count) {
    for (int i = offset; i < offset + count; ++i) out_[i] = in_[i] + offset_[i];
  }

 private:
  float* in_ = nullptr;
  float* offset_ = nullptr;
  float* out_ = nullptr;
};

const kit::ModuleType ExampleOffset::kType{
    .id = u"Example Offset",
    .class_name = u"ExampleOffset",
};

class KitInputsState : public testing::TestWithParam<int> {};

// Each input streams a ramp in turn while the other holds 0.05, announced again after the
// stream began (a held input's report, mid-run and at a sub-block's start): the output streams
// and follows the ramp at every sample, as it did before the report. The reporting input's state
// alone would announce the output static there and hold it.
TEST_P(KitInputsState, TheOutputFollowsWhicheverInputStreams) {
  wvtest::ModuleBench bench(GetParam());
  ASSERT_TRUE(kit::RegisterType<ExampleOffset>(bench.Registry()));
  const int sub_block = bench.SubBlock();
  const SampleTime again[] = {100, 4 * static_cast<SampleTime>(sub_block)};
  auto ramp = [](SampleTime t) { return 0.5f + 1e-4f * static_cast<float>(t); };
  struct Case {
    const char16_t* streamed;
    const char16_t* held;
    SampleTime again;
    wvtest::Recorder* out;
  };
  std::vector<Case> cases;
  for (const char16_t* streamed : {u"Signal In", u"Offset"}) {
    for (SampleTime at : again) {
      const char16_t* held = streamed == std::u16string(u"Offset") ? u"Signal In" : u"Offset";
      ug_base* module = bench.Add(u"Example Offset");
      bench.Drive(module, streamed).Stream(ramp);
      bench.Drive(module, held).Hold(0.05).Hold(0.05, at);
      cases.push_back({streamed, held, at, &bench.Record(module, u"Signal Out")});
    }
  }
  const int samples = static_cast<int>(again[1]) + 3 * sub_block + 200;
  bench.Run(samples);
  EXPECT_EQ(bench.Allocations(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.streamed) + " streamed, " + wv::Utf16ToUtf8(c.held) +
                 " held again at " + std::to_string(c.again));
    for (SampleTime t = 0; t < samples; ++t) ASSERT_EQ(c.out->samples[t], ramp(t) + 0.05f) << t;
    EXPECT_EQ(c.out->states, (std::vector<wvtest::StateChange>{{0, ST_RUN}}));
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, KitInputsState, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

}  // namespace

}  // namespace kit_test
