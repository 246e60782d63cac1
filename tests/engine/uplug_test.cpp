/*
 * Checks sample blocks, the events and values that pins send along wires, and the order in which
 * the engine runs its processors. The pin tests share one path: a change on an output pin is
 * posted to the module behind the connected input and takes effect when that module processes its
 * events. Pins are therefore created and connected before a change is sent, and results are read
 * after processing. Each ModuleBench supplies an engine of its own with the given sub-block size.
 */
#include "engine/uplug.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "engine/samp_block.h"
#include "engine/ug_base.h"
#include "tests/support/module_bench.h"

namespace uplug_test {
namespace {

class PinSink : public ug_base {
 public:
  using ug_base::ug_base;
  // Logs the type before passing the event on, so the list keeps the order of handling while the
  // base class still does its normal work.
  void HandleEvent(WavoricEvent* e) override {
    events.push_back(e->eventType);
    ug_base::HandleEvent(e);
  }
  std::vector<int> events;
};

TEST(SampBlockTest, AlignedWithSlackAndSizedByItsEngine) {
  for (int size : {1, 3, 31, 32, 63, 96, 100, 128, 1021}) {
    USampBlock block(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.GetBlock()) % 16, 0u) << size;
    EXPECT_EQ(block.GetSize(), size);
    for (int i = 0; i < size + USampBlock::kSlack; ++i) ASSERT_EQ(block.GetBlock()[i], 0.0f);
    block.SetAll(2.0f);
    EXPECT_EQ(block.GetBlock()[size - 1], 2.0f);
    EXPECT_EQ(block.GetBlock()[size], 0.0f) << "the slack is not part of the block";
    // Only the last two samples can take the value: for size 32 those are 30 and 31, although ten
    // were asked for.
    block.Fill(size - 2, 10, 3.0f);  // cut at the end of the block
    EXPECT_EQ(block.GetBlock()[size], 0.0f);
  }
  // Two engines with different sub-block sizes: each module's blocks follow its own engine.
  wvtest::ModuleBench small(32), large(100);
  ug_base a(&small.Engine()), b(&large.Engine());
  UPlug* pa = a.AddPlug(std::make_unique<UPlug>(&a, DR_OUT, DT_AUDIO));
  UPlug* pb = b.AddPlug(std::make_unique<UPlug>(&b, DR_OUT, DT_AUDIO));
  a.OnPlugsCreated();
  b.OnPlugsCreated();
  EXPECT_EQ(pa->GetSampleBlock()->GetSize(), 32);
  EXPECT_EQ(pb->GetSampleBlock()->GetSize(), 100);
}

// A script of SetState calls on an output pin, with the events the wired sink should handle and
// the state the output should end in.
struct SetStateCase {
  const char* name;
  int datatype;
  std::vector<std::pair<SampleTime, state_type>> calls;
  std::vector<int> expected_events;
  // Rows that send ST_STATIC expect ST_STOP here: the pin announces static but does not stay in
  // it.
  state_type final_state;
};

TEST(UPlugTest, SetStatePostsOneEventPerChange) {
  const int kStart = UET_EVENT_STREAMING_START, kStop = UET_EVENT_STREAMING_STOP;
  const std::vector<SetStateCase> cases = {
      {"run twice posts once", DT_AUDIO, {{1, ST_RUN}, {2, ST_RUN}}, {kStart}, ST_RUN},
      {"static twice at one time (audio) posts once",
       DT_AUDIO,
       {{3, ST_STATIC}, {3, ST_STATIC}},
       {kStop},
       ST_STOP},
      {"static at two times posts twice",
       DT_AUDIO,
       {{3, ST_STATIC}, {4, ST_STATIC}},
       {kStop, kStop},
       ST_STOP},
      {"static twice at one time (float) posts twice, coalesced by the receiver",
       DT_FLOAT,
       {{3, ST_STATIC}, {3, ST_STATIC}},
       {kStop},
       ST_STOP},
      {"run then stop", DT_AUDIO, {{1, ST_RUN}, {5, ST_STOP}}, {kStart, kStop}, ST_STOP},
  };
  // A new engine and new modules for each case, so no event or state carries over to the next.
  for (const auto& c : cases) {
    wvtest::ModuleBench bench(32);
    WvAudioMaster& master = bench.Engine();
    ug_base source(&master);
    PinSink sink(&master);
    UPlug* out = source.AddPlug(std::make_unique<UPlug>(&source, DR_OUT, c.datatype));
    UPlug* in = sink.AddPlug(std::make_unique<UPlug>(&sink, DR_IN, c.datatype));
    source.OnPlugsCreated();
    sink.OnPlugsCreated();
    out->CreateValueStorage(32);
    in->CreateValueStorage(32);
    ug_base::ConnectPlugs(out, in);
    for (const auto& [time, state] : c.calls) out->SetState(time, state);
    // Events wait in the sink until it processes. The latest time in the cases is 5, so 16 samples
    // from zero reach them all. Here the two equal float stops also become one.
    sink.DoProcess(0, 16);
    EXPECT_EQ(sink.events, c.expected_events) << c.name;
    EXPECT_EQ(out->state, c.final_state) << c.name;
  }
  // Without wires a change is silent.
  ug_base lone;
  UPlug* out = lone.AddPlug(std::make_unique<UPlug>(&lone, DR_OUT, DT_FLOAT));
  out->SetState(1, ST_RUN);
  EXPECT_EQ(out->state, ST_RUN);
}

TEST(UPlugTest, NamesAndTextValues) {
  EXPECT_STREQ(GetStatString(ST_STOP), "ST_STOP");
  EXPECT_STREQ(GetStatString(ST_RUN), "ST_RUN");
  EXPECT_STREQ(GetStatString(7), "GetStatString ERROR");
  wvtest::ModuleBench bench(16);
  WvAudioMaster& master = bench.Engine();
  ug_base driver(&master), m(&master);
  UPlug* out = driver.AddPlug(std::make_unique<UPlug>(&driver, DR_OUT, DT_AUDIO));
  UPlug* in = m.AddPlug(std::make_unique<UPlug>(&m, DR_IN, DT_AUDIO));
  driver.OnPlugsCreated();
  m.OnPlugsCreated();
  EXPECT_STREQ(in->GetDirectionName(), "DR_IN");
  EXPECT_EQ(in->GetSamplePtr(), nullptr);
  ug_base::ConnectPlugs(out, in);
  // The input borrows the driver's block rather than copying it, so both pins return the same
  // pointer.
  EXPECT_EQ(in->GetSampleBlock(), out->GetSampleBlock());
  // Text on an audio pin is ten times the sample value: "5" becomes 0.5. Set through the input, it
  // fills the driver's block up to its last sample, index 15.
  EXPECT_TRUE(in->SetValueFromText(u"5"));
  EXPECT_EQ(out->GetSamplePtr()[15], 0.5f);
  EXPECT_EQ(in->GetCurrentSample(), 0.5f);
  // Deleting the driver's pins removes the wire from both ends.
  driver.DeletePlugs();
  EXPECT_FALSE(in->IsConnected());
  // The block belonged to the deleted driver pin, so a pointer kept here would dangle.
  EXPECT_EQ(in->GetSamplePtr(), nullptr);
}

// A container stand-in that hosts hidden drivers.
class Host : public ug_base {
 public:
  using ug_base::ug_base;
  // Names itself as the place for hidden drivers, which is why the test counts pins on the
  // container.
  ug_base* ProvideDriverModule(bool) override { return this; }
};

TEST(UPlugTest, SetDefaultMakesOneDriverAndLaterChangesTravelAsMessages) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  Host container(&master);
  PinSink m(&master);
  m.parent = &container;
  master.RegisterModuleWithNewHandle(&m);  // the panel's messages find it by its handle
  UPlug* in = m.AddPlug(std::make_unique<UPlug>(&m, DR_IN, DT_FLOAT));
  in->CreateValueStorage(32);
  // The unwired input gets an output pin on the container as its driver. The engine is not running
  // yet, so the value is stored there at once and flagged as pending.
  in->SetDefault(u"0.25");
  ASSERT_EQ(container.GetPlugCount(), 1);
  UPlug* driver = container.GetPlug(0);
  EXPECT_TRUE(driver->pinFlags & PF_VALUE_PENDING);
  EXPECT_EQ(*driver->VariableAs<float>(), 0.25f);

  // Opening announces the pending value.
  container.Open();
  m.Open();
  container.FlushPendingOutputs();
  master.SetRunning(true);
  bench.Process(32);
  EXPECT_EQ(*in->VariableAs<float>(), 0.25f);

  // From the panel's thread while running: nothing changes until the audio thread applies it.
  std::thread panel([&] { in->SetDefault(u"0.75"); });
  // Once the thread has ended, the change is already queued and the checks below read the driver
  // with no other thread at work.
  panel.join();
  EXPECT_EQ(container.GetPlugCount(), 1);
  EXPECT_EQ(*driver->VariableAs<float>(), 0.25f);
  bench.Process(32);
  EXPECT_EQ(container.GetPlugCount(), 1) << "a second default reuses the driver";
  EXPECT_EQ(*driver->VariableAs<float>(), 0.75f);
  EXPECT_EQ(*in->VariableAs<float>(), 0.75f);
  // With the flag clear, a value that has already been sent is not waiting to be announced again.
  EXPECT_FALSE(driver->pinFlags & PF_VALUE_PENDING);

  // MIDI pins ignore defaults.
  UPlug* midi = m.AddPlug(std::make_unique<UPlug>(&m, DR_IN, DT_MIDI));
  midi->SetDefault(u"1");
  EXPECT_EQ(container.GetPlugCount(), 1);
  // Both modules are declared after the bench and so destroyed before it; leaving the run list
  // first keeps the engine from holding pointers to dead objects.
  master.RemoveFromRunList(&container);
  master.RemoveFromRunList(&m);
}

TEST(RunListTest, EqualOrdersRunInJoiningOrderAndDescending) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  std::vector<int> order;
  // Logs its tag on each run, so the log shows the order in which the engine called the
  // processors.
  class Tagged : public EventProcessor {
   public:
    Tagged(IWvAudioMaster* e, int o, int t, std::vector<int>* log)
        : EventProcessor(e), tag(t), out(log) {
      sortorder = o;
    }
    void DoProcess(int, int) override { out->push_back(tag); }
    int tag;
    std::vector<int>* out;
  };
  Tagged a(&master, 4, 1, &order), b(&master, 4, 2, &order), c(&master, 8, 3, &order),
      d(&master, 4, 4, &order), e(&master, 0, 5, &order);
  // Joining as a, e, b, c, d gives orders 4, 0, 4, 8, 4. The 8 (tag 3) runs first and the 0 (tag
  // 5) last; the three 4s keep their joining order, tags 1, 2, 4.
  for (EventProcessor* p : std::initializer_list<EventProcessor*>{&a, &e, &b, &c, &d}) {
    master.InsertInRunList(p);
  }
  // Eight samples fit within one sub-block of 32, so each processor logs its tag once.
  bench.Process(8);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 4, 5}));
}

}  // namespace

}  // namespace uplug_test
