// "Float Adder2" and "MIDI Adder2", and the wiring that inserts them: several wires into one
// audio input sum sample-exactly through one adder; MIDI from several sources merges in time
// order.
#include "modules/signal/ug_adder2.h"
#include "modules/signal/ug_adder_midi.h"
#include "tests/modules/module_fixtures.h"

namespace wvtest {
namespace {

using AdderTest = GraphFixture;

// The first wire goes straight to the sink, the second makes the wiring put an adder between them,
// and the third finds that adder already in place. The test checks the rewired graph first and the
// samples afterwards.
TEST_F(AdderTest, ThreeOutputsIntoOneInputGiveTheirSampleExactSum) {
  auto* s1 = Make<AudioSource>(0.1f, false);
  auto* s2 = Make<AudioSource>(-0.3f, false);
  auto* s3 = Make<AudioSource>(0.7f, false);
  auto* sink = Make<AudioSink>();
  ASSERT_NE(ug_base::ConnectPlugs(s1->GetPlug(0), sink->GetPlug(0)), nullptr);
  ASSERT_NE(ug_base::ConnectPlugs(s2->GetPlug(0), sink->GetPlug(0)), nullptr);
  ASSERT_NE(ug_base::ConnectPlugs(s3->GetPlug(0), sink->GetPlug(0)), nullptr);

  const auto adders = container.Created(kFloatAdderName);
  ASSERT_EQ(adders.size(), 1u) << "the third wire joins the same adder";
  auto* adder = dynamic_cast<ug_adder2*>(adders[0]);
  ASSERT_NE(adder, nullptr);
  // One output on pin 0 plus one input for each of the three wires.
  ASSERT_EQ(adder->GetPlugCount(), 4);
  // The new source lands on pin 1, the one already wired on pin 2, the third on pin 3.
  EXPECT_EQ(adder->GetPlug(1)->connectors.front()->from, s2->GetPlug(0));
  EXPECT_EQ(adder->GetPlug(2)->connectors.front()->from, s1->GetPlug(0));
  EXPECT_EQ(adder->GetPlug(3)->connectors.front()->from, s3->GetPlug(0));
  // The sink's original wire from s1 was moved to the adder, not duplicated; a leftover direct
  // wire would count s1 twice.
  EXPECT_EQ(sink->GetPlug(0)->connectors.size(), 1u);
  EXPECT_EQ(sink->GetPlug(0)->connectors.front()->from, adder->GetPlug(0));

  Run(100);
  ASSERT_EQ(sink->samples.size(), 100u);
  for (int t = 0; t < 100; ++t) {
    // The adder's order: the highest pin first, then the others from the last down.
    const float expected = (AudioSource::Sample(0.7f, t) + AudioSource::Sample(-0.3f, t)) +
                           AudioSource::Sample(0.1f, t);
    // Float addition rounds differently in a different order, so the exact comparison holds only
    // while this expression adds in the adder's own order: (0.7 + -0.3) + 0.1.
    ASSERT_EQ(sink->samples[t], expected) << t;
  }
}

// One input streams and the other holds, so the held value should appear in the static sum instead
// of being read as a stream.
TEST_F(AdderTest, StaticInputsFoldIntoOneConstant) {
  struct Case {
    const char* name;
    float a;
    bool a_holds;
    float b;
    bool b_holds;
  };
  const Case cases[] = {
      {"streaming plus 2 V", 0.25f, false, 0.2f, true},
      {"streaming plus statics summing to 0", 0.25f, false, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A graph of its own for each case keeps the adders apart, so at(0) below is the one this
    // case's wiring created.
    wvtest::Graph local;
    auto* a = local.Make<AudioSource>(c.a, c.a_holds);
    auto* b = local.Make<AudioSource>(c.b, c.b_holds);
    auto* sink = local.Make<AudioSink>();
    ug_base::ConnectPlugs(a->GetPlug(0), sink->GetPlug(0));
    ug_base::ConnectPlugs(b->GetPlug(0), sink->GetPlug(0));
    local.Run(64);
    auto* adder = dynamic_cast<ug_adder2*>(local.container.Created(kFloatAdderName).at(0));
    EXPECT_EQ(adder->GetStaticSum(), c.b);
    // A static sum of zero adds nothing, so the adder is expected to run the plain ProcessSum; the
    // 0.2 case leaves its process function unchecked.
    if (c.b == 0.0f) {
      EXPECT_EQ(adder->GetProcess(), static_cast<ug_base::ProcessFunction>(&ug_adder2::ProcessSum));
    }
    for (int t = 1; t < 64; ++t)
      ASSERT_EQ(sink->samples[t], c.b + AudioSource::Sample(c.a, t)) << t;
  }
}

// 0.3 and -0.3 cancel to exactly 0. The sink must go on reading that constant through all 128
// samples, including those after the adder has left the run list.
TEST_F(AdderTest, AllStaticInputsGiveAStaticOutputAndSleep) {
  auto* a = Make<AudioSource>(0.3f, true);
  auto* b = Make<AudioSource>(-0.3f, true);
  auto* sink = Make<AudioSink>();
  ug_base::ConnectPlugs(a->GetPlug(0), sink->GetPlug(0));
  ug_base::ConnectPlugs(b->GetPlug(0), sink->GetPlug(0));
  Run(128);
  ug_base* adder = container.Created(kFloatAdderName).at(0);
  EXPECT_FALSE(engine.InRunList(adder)) << "asleep after one block length";
  for (int t = 0; t < 128; ++t) ASSERT_EQ(sink->samples[t], 0.0f);
}

TEST_F(AdderTest, NoFurtherInputsOnceOpen) {
  auto* a = Make<AudioSource>(0.1f, false);
  auto* b = Make<AudioSource>(0.2f, false);
  auto* late = Make<AudioSource>(0.4f, false);
  auto* sink = Make<AudioSink>();
  ug_base::ConnectPlugs(a->GetPlug(0), sink->GetPlug(0));
  ug_base::ConnectPlugs(b->GetPlug(0), sink->GetPlug(0));
  // Running opens the graph, so the late wire has to come after this call to meet an adder that is
  // already open.
  Run(32);
  auto* adder = dynamic_cast<ug_adder2*>(container.Created(kFloatAdderName).at(0));
  EXPECT_EQ(ug_base::ConnectPlugs(late->GetPlug(0), sink->GetPlug(0)), nullptr);
  EXPECT_EQ(adder->GetPlugCount(), 3) << "the input table was sized at open";
  // Continues the opened graph with samples 32 to 63, so sample 40 below was computed after the
  // refused connection and must hold the first two sources alone.
  engine.ProcessBlock(32);
  EXPECT_EQ(sink->samples[40], AudioSource::Sample(0.2f, 40) + AudioSource::Sample(0.1f, 40));
}

TEST_F(AdderTest, WithoutARegisteredAdderTheSecondWireIsRefused) {
  // Declared before the container that holds its address, so it is destroyed after it.
  ModuleDatabase empty;
  TestContainer bare(&engine, &empty);
  auto* a = bare.Add(std::make_unique<AudioSource>(0.1f, false));
  auto* b = bare.Add(std::make_unique<AudioSource>(0.2f, false));
  auto* sink = bare.Add(std::make_unique<AudioSink>());
  for (ug_base* m : bare.List()) m->SetupFromModuleInfo(nullptr);
  ASSERT_NE(ug_base::ConnectPlugs(a->GetPlug(0), sink->GetPlug(0)), nullptr);
  EXPECT_EQ(ug_base::ConnectPlugs(b->GetPlug(0), sink->GetPlug(0)), nullptr);
  // The refusal must leave the first wire as it was: still one connector, still coming straight
  // from a.
  ASSERT_EQ(sink->GetPlug(0)->connectors.size(), 1u);
  EXPECT_EQ(sink->GetPlug(0)->connectors.front()->from, a->GetPlug(0));
}

TEST_F(AdderTest, MidiFromTwoSourcesMergesInTimeOrder) {
  // Directly into one MIDI input, and through a "MIDI Adder2" from the registry.
  for (bool through_adder : {false, true}) {
    SCOPED_TRACE(through_adder ? "through MIDI Adder2" : "direct");
    wvtest::Graph local;
    auto* x = local.Make<MidiSource>();
    auto* y = local.Make<MidiSource>();
    auto* recorder = local.Make<MidiRecorder>();
    UPlug* target = recorder->GetPlug(0);
    if (through_adder) {
      // Created by hand because the wiring puts no adder in front of a MIDI input; both wires then
      // go to its pin 1.
      ug_base* adder = local.container.CreateAdder(DT_MIDI);
      ASSERT_NE(dynamic_cast<ug_adder_midi*>(adder), nullptr);
      ug_base::ConnectPlugs(adder->GetPlug(0), recorder->GetPlug(0));
      target = adder->GetPlug(1);
    }
    ASSERT_NE(ug_base::ConnectPlugs(x->GetPlug(0), target), nullptr);
    ASSERT_NE(ug_base::ConnectPlugs(y->GetPlug(0), target), nullptr);
    EXPECT_EQ(target->connectors.size(), 2u) << "a MIDI input takes both wires itself";
    EXPECT_TRUE(local.container.Created(kFloatAdderName).empty());
    SortModules(local.container.List());
    local.container.OpenAll();
    // Seven bytes do not fit the packed integer form used by Send, so this message goes out
    // through SendBytes.
    const std::uint8_t sysex[7] = {0xF0, 0x7D, 1, 2, 3, 4, 0xF7};
    x->out.Send(5, 0x403C90);
    x->out.Send(40, 0x003C80);
    y->out.SendBytes(12, sysex, 7);
    // Sent after y's event for sample 12 although it is due at 3, so the merge has to order events
    // within one source as well as between the two.
    y->out.Send(3, 0x0001C0);
    y->out.Send(33, 0x0000F8);
    local.engine.ProcessBlock(64);
    ASSERT_EQ(recorder->received.size(), 5u);
    const SampleTime times[] = {3, 5, 12, 33, 40};
    // x supplies times 5 and 40, y supplies 3, 12 and 33; the recorder must see them interleaved
    // by time, whatever the order of sending.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(recorder->received[i].time, times[i]);
    EXPECT_EQ(recorder->received[2].bytes, std::vector<std::uint8_t>(sysex, sysex + 7));
    // The packed form carries the status in its lowest byte: 0x403C90 arrives as 90, 3C, 40.
    EXPECT_EQ(recorder->received[1].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x40}));
  }
}

TEST_F(AdderTest, RegisteredWithTheirPins) {
  for (const char16_t* name : {kFloatAdderName, kMidiAdderName}) {
    const Module_Info* info = registry.FindModule(name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetNameStringId(), 474);
    EXPECT_EQ(info->GetGroupStringId(), 32829);
    // The record lists a single input however many wires an adder ends up with; the three-source
    // test above sees four plugs on the instance.
    ASSERT_EQ(info->dsp_pins().size(), 2u);
    EXPECT_EQ(info->FindPin(0)->GetNameRef(), u"Out");
    EXPECT_EQ(info->FindPin(1)->GetNameRef(), u"In");
    EXPECT_TRUE(info->FindPin(1)->GetFlags() & IO_MULTI_INPUT);
  }
  EXPECT_EQ(registry.FindModule(kVoiceMuteName), nullptr) << "only module libraries provide it";
}

}  // namespace
}  // namespace wvtest
