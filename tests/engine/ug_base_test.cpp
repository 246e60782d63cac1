/*
 * Checks the event loop of ug_base: how a module's queue of timed events cuts a block of samples
 * into process calls, and how a module holds its output, sleeps and wakes. Small test modules
 * record what they are called with. Some tests put a module on the engine's run list and advance
 * it through the bench; others call DoProcess directly. Tests that use the run list take their
 * modules off it at the end, since those are locals destroyed before the bench.
 */
#include "engine/ug_base.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/samp_block.h"
#include "engine/shared_values.h"
#include "tests/support/module_bench.h"

namespace ug_base_test {
namespace {

// Records every process call and every event it handles, with the clock at that moment.
class RecordingModule : public ug_base {
 public:
  explicit RecordingModule(IWvAudioMaster* engine) : ug_base(engine) {
    SetProcess(&RecordingModule::Record);
    for (int i = 0; i < 4; ++i) {
      UPlug* in = AddPlug(std::make_unique<UPlug>(this, DR_IN, DT_FLOAT));
      in->CreateValueStorage(BlockSize());
    }
  }
  struct Call {
    SampleTime clock;
    int offset;
    int count;
  };
  struct Handled {
    SampleTime clock;
    int type;
    int parm1;
    // Filled from the last argument of PostEvent, which the tests use to tell apart events of one
    // type.
    int tag;
  };
  void Record(int offset, int count) { calls.push_back({clock, offset, count}); }
  void HandleEvent(WavoricEvent* e) override {
    handled.push_back({clock, e->eventType, e->parm1, e->parm4});
    ug_base::HandleEvent(e);
  }
  void OnPlugStateChange(SampleTime time, connector*, state_type state) override {
    // Copies the values of all four pins at each report, so a test can see which values were
    // already in place when a change was announced.
    std::vector<float> values;
    for (int i = 0; i < 4; ++i) values.push_back(*GetPlug(i)->VariableAs<float>());
    state_changes.push_back(values);
  }
  std::vector<Call> calls;
  std::vector<Handled> handled;
  std::vector<std::vector<float>> state_changes;
};

TEST(UgBaseTest, ProcessSplitsAtEventTimes) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  master.InsertInRunList(&m);
  m.PostEvent(0, UET_NOTE_ON, 0, 0, 0, 1);
  m.PostEvent(10, UET_NOTE_ON, 0, 0, 0, 2);
  m.PostEvent(32, UET_NOTE_ON, 0, 0, 0, 3);  // exactly at the end of the first run
  bench.Process(32);
  // The event at 0 comes before the first sample and causes no empty call; the one at 10 cuts the
  // run into samples 0 to 9 and 10 to 31.
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].count, 10);
  EXPECT_EQ(m.calls[0].offset, 0);
  EXPECT_EQ(m.calls[1].count, 22);
  EXPECT_EQ(m.calls[1].offset, 10);
  ASSERT_EQ(m.handled.size(), 2u);
  EXPECT_EQ(m.handled[0].clock, 0);
  EXPECT_EQ(m.handled[1].clock, 10);
  bench.Process(32);
  ASSERT_EQ(m.handled.size(), 3u);
  EXPECT_EQ(m.handled[2].clock, 32);
  EXPECT_EQ(m.calls[2].clock, 32);
  master.RemoveFromRunList(&m);
}

TEST(UgBaseTest, OverdueEventsComeBeforeAnySampleAndZeroCountHandlesDueOnly) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  m.clock = 100;
  m.PostEvent(40, UET_NOTE_ON, 0, 0, 0, 1);
  m.PostEvent(100, UET_NOTE_ON, 0, 0, 0, 2);
  m.PostEvent(101, UET_NOTE_ON, 0, 0, 0, 3);
  // A count of zero handles what is due at 100 or earlier and leaves the event for 101 queued,
  // with no process call.
  m.DoProcess(4, 0);
  EXPECT_TRUE(m.calls.empty());
  ASSERT_EQ(m.handled.size(), 2u);
  EXPECT_EQ(m.handled[0].clock, 100);
  EXPECT_EQ(m.PendingEventCount(), 1);
  m.PostEvent(50, UET_NOTE_ON, 0, 0, 0, 4);
  // Tag 4 is handled late at 100, one sample follows, tag 3 is handled at 101, and the other seven
  // samples end at 108.
  m.DoProcess(4, 8);
  ASSERT_EQ(m.handled.size(), 4u);
  EXPECT_EQ(m.handled[2].tag, 4);  // overdue, before the first sample
  ASSERT_EQ(m.calls.size(), 2u);
  EXPECT_EQ(m.calls[0].count, 1);
  EXPECT_EQ(m.calls[1].count, 7);
  EXPECT_EQ(m.clock, 108);
}

TEST(UgBaseTest, PinValuesOfOneInstantAreAllInPlaceBeforeTheFirstChange) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  const float a = 1.5f, b = 2.5f;
  m.PostPinEvent(5, 2, DT_FLOAT, &a, 4);
  m.PostPinEvent(5, 1, DT_FLOAT, &b, 4);
  m.DoProcess(0, 8);
  ASSERT_EQ(m.state_changes.size(), 2u);
  EXPECT_EQ(m.state_changes[0][1], 2.5f);
  EXPECT_EQ(m.state_changes[0][2], 1.5f);
  EXPECT_EQ(m.GetPlug(1)->state, ST_STOP);
}

// A scripted run over many blocks: every sample is processed exactly once and in order, every
// event is handled exactly once, at its time or (when posted late) before the next sample.
TEST(UgBaseTest, ScriptedSequenceLosesAndRepeatsNothing) {
  wvtest::ModuleBench bench(24);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  master.InsertInRunList(&m);
  std::mt19937 rng(7);
  struct Expect {
    SampleTime due;
    int tag;
  };
  std::vector<Expect> expected;
  int tag = 0;
  SampleTime total = 0;
  for (int block = 0; block < 60; ++block) {
    // Runs of 0 to 69 samples against a block of 24 cover empty runs and runs that cross several
    // block ends.
    const int n = static_cast<int>(rng() % 70);
    for (int k = 0; k < 4; ++k) {
      // The time lies between 10 samples in the past and 79 ahead. A late event is due at the
      // present moment, hence the max below.
      const SampleTime t = master.GetNow() + static_cast<SampleTime>(rng() % 90) - 10;
      m.PostEvent(t, UET_NOTE_ON, 0, 0, 0, ++tag);
      expected.push_back({std::max(t, master.GetNow()), tag});
    }
    bench.Process(n);
    total += n;
  }
  SampleTime expect_clock = 0;
  for (const auto& c : m.calls) {
    // Runs must join without gap or overlap: a call starts where the last one ended, at clock
    // modulo 24 in the block, and stops no later than the block's end.
    EXPECT_EQ(c.clock, expect_clock);
    EXPECT_EQ(c.offset, static_cast<int>(c.clock % 24));
    EXPECT_LE(c.offset + c.count, 24);
    expect_clock += c.count;
  }
  EXPECT_EQ(expect_clock, total);
  // Tags start at 1, so slot 0 stays unused here, and the entry for a tag sits at tag - 1 in
  // expected.
  std::vector<int> seen(tag + 1, 0);
  for (const auto& h : m.handled) {
    ++seen[h.tag];
    EXPECT_EQ(h.clock, expected[h.tag - 1].due) << "event " << h.tag;
  }
  for (const auto& e : expected) {
    // An event due exactly at total belongs before the next sample, which has not been asked for,
    // so it must still be unhandled.
    if (e.due < total) {
      EXPECT_EQ(seen[e.tag], 1) << "event " << e.tag;
    } else {
      EXPECT_EQ(seen[e.tag], 0) << "event " << e.tag;
    }
  }
  master.RemoveFromRunList(&m);
}

// A handler that re-posts an event at the present instant must not make the loop spin.
class Reposter : public RecordingModule {
 public:
  using RecordingModule::RecordingModule;
  void HandleEvent(WavoricEvent* e) override {
    RecordingModule::HandleEvent(e);
    // Handling a note-on queues another that is due at once, so without a limit the clock would
    // stay where it is.
    if (e->eventType == UET_NOTE_ON) PostEvent(clock, UET_NOTE_ON, 0, 0, 0, 0);
  }
};

TEST(UgBaseTest, RepostAtTheSameInstantIsBounded) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  Reposter m(&master);
  m.PostEvent(4, UET_NOTE_ON);
  m.DoProcess(0, 32);
  int total = 0;
  for (const auto& c : m.calls) total += c.count;
  EXPECT_EQ(total, 32);
  EXPECT_EQ(m.clock, 32);
  // A pass handles one event here, so the number handled equals the limit on passes. The last one
  // posted stays queued while the remaining samples are processed.
  EXPECT_EQ(m.handled.size(), static_cast<size_t>(ug_base::kMaxPassesPerInstant));
  EXPECT_EQ(m.PendingEventCount(), 1);
}

TEST(UgBaseTest, OutOfRangePinEventIsIgnored) {
#ifndef NDEBUG
  GTEST_SKIP() << "debug builds assert on an out-of-range pin index";
#endif
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  const float v = 1.0f;
  m.PostPinEvent(1, 99, DT_FLOAT, &v, 4);
  m.PostEvent(2, UET_EVENT_STREAMING_START, -1);
  m.DoProcess(0, 8);
  // Both events, one for pin 99 and one for pin -1, reach HandleEvent, but neither may lead to a
  // state change.
  EXPECT_EQ(m.handled.size(), 2u);
  EXPECT_TRUE(m.state_changes.empty());
  EXPECT_EQ(m.GetPlug(99), nullptr);
}

class Counter : public ug_base {
 public:
  using ug_base::ug_base;
  void Tick() { ticks.push_back(clock); }
  std::vector<SampleTime> ticks;
};

TEST(UgBaseTest, ScheduledCallAndNotifyReachTheModule) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  Counter m(&master);
  // The method must run with the clock at 7, the time asked for, not at the start or end of the
  // 16-sample run.
  m.ScheduleCall(7, &Counter::Tick);
  m.PostEvent(9, UET_UI_NOTIFY, 5, 0);
  m.DoProcess(0, 16);
  EXPECT_EQ(m.ticks, (std::vector<SampleTime>{7}));
}

// Writes clock-numbered samples to its output until told to hold, then holds and sleeps.
class Ramp : public ug_base {
 public:
  explicit Ramp(IWvAudioMaster* engine) : ug_base(engine) {
    out = AddPlug(std::make_unique<UPlug>(this, DR_OUT, DT_AUDIO));
    // Nothing in this class assigns buffer; it is filled in through this pointer, which has to
    // happen before Run writes its first sample.
    out->bufferMember = &buffer;
    OnPlugsCreated();
    SetProcess(&Ramp::Run);
  }
  void Run(int offset, int count) {
    for (int i = 0; i < count; ++i) buffer[offset + i] = static_cast<float>(clock + i);
    written += count;
  }
  void HandleEvent(WavoricEvent* e) override {
    // One more sample is written before the hold, so the held value is the one for the event's own
    // time.
    if (e->eventType == UET_NOTE_ON) StartHoldAfterOneSample();
    if (e->eventType == UET_NOTE_OFF) SetProcess(&Ramp::Run);
    ug_base::HandleEvent(e);
  }
  UPlug* out;
  float* buffer = nullptr;
  int written = 0;
};

class Follower : public ug_base {
 public:
  explicit Follower(IWvAudioMaster* engine) : ug_base(engine) {
    in = AddPlug(std::make_unique<UPlug>(this, DR_IN, DT_AUDIO));
    in->bufferMember = &buffer;
    OnPlugsCreated();
    SetProcess(&Follower::Run);
  }
  void Run(int offset, int count) {
    for (int i = 0; i < count; ++i) seen.push_back(buffer[offset + i]);
  }
  UPlug* in;
  float* buffer = nullptr;
  std::vector<float> seen;
};

// Holding from a sub-block boundary reads the sample before position 0 from the end of the block.
TEST(UgBaseTest, StaticOutputHoldsThenSleepsAndWakesWithoutGaps) {
  for (SampleTime hold_at : {SampleTime{40}, SampleTime{64}}) {
    wvtest::ModuleBench bench(32);
    WvAudioMaster& master = bench.Engine();
    Ramp source(&master);
    Follower sink(&master);
    // The source needs the higher order so that it runs first; the sink then reads samples written
    // in the same block.
    source.sortorder = 4;
    sink.sortorder = 0;
    ug_base::ConnectPlugs(source.out, sink.in);
    source.Open();
    sink.Open();
    master.SetRunning(true);
    source.PostEvent(hold_at, UET_NOTE_ON);
    // One sample, one sub-block of hold, and it leaves the run list at its next run.
    bench.Process(hold_at + 96);
    EXPECT_FALSE(bench.OnRunList(&source)) << hold_at;
    EXPECT_TRUE(source.suspended);
    ASSERT_EQ(sink.seen.size(), static_cast<size_t>(hold_at + 96));
    for (SampleTime t = 0; t < hold_at + 96; ++t) {
      // The ramp runs up to and including hold_at and then repeats: with 40, sample 39 is 39,
      // sample 40 is 40 and sample 95 is still 40.
      const float want = static_cast<float>(std::min(t, hold_at));
      ASSERT_EQ(sink.seen[t], want) << "hold at " << hold_at << ", sample " << t;
    }
    // Asleep for a while: the held blocks still read the value.
    bench.Process(50);
    EXPECT_EQ(sink.seen.back(), static_cast<float>(hold_at));
    // A new event wakes it; it carries on from the present sample.
    const SampleTime wake = master.GetNow() + 5;
    source.PostEvent(wake, UET_NOTE_OFF);
    // Posting alone puts the sleeping source back on the list, before the event's time comes.
    EXPECT_TRUE(bench.OnRunList(&source));
    const SampleTime before = static_cast<SampleTime>(sink.seen.size());
    bench.Process(40);
    for (SampleTime t = before; t < before + 40; ++t) {
      // Run writes from the clock, so after the wake the ramp jumps to the present time instead of
      // going on from the held value. With a hold at 40 the clock stands at 186, the wake is at
      // 191, and the value goes from 40 to 191.
      const float want = t < wake ? static_cast<float>(hold_at) : static_cast<float>(t);
      ASSERT_EQ(sink.seen[t], want) << "after wake, sample " << t;
    }
    master.RemoveFromRunList(&source);
    master.RemoveFromRunList(&sink);
  }
}

// Writes clock-numbered samples until told to hold; then holds in its own words (its `Held`
// writes the value over whole runs, StartStaticHold) and keeps the runs it held.
class OwnHold : public ug_base {
 public:
  static constexpr int kSplit = 9999;  // an event that only cuts the run
  explicit OwnHold(IWvAudioMaster* engine) : ug_base(engine) {
    out = AddPlug(std::make_unique<UPlug>(this, DR_OUT, DT_AUDIO));
    out->bufferMember = &buffer;
    OnPlugsCreated();
    SetProcess(&OwnHold::Run);
  }
  void Run(int offset, int count) {
    for (int i = 0; i < count; ++i) buffer[offset + i] = static_cast<float>(clock + i);
  }
  void Held(int offset, int count) {
    // No sample time is -1, so held samples stand out from those written by Run.
    for (int i = 0; i < count; ++i) buffer[offset + i] = -1.0f;
    held_runs.push_back(count);
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == kSplit) return;
    if (e->eventType == UET_NOTE_ON) StartStaticHold<&OwnHold::Held>();
    ug_base::HandleEvent(e);
  }
  UPlug* out;
  float* buffer = nullptr;
  std::vector<int> held_runs;
};

// The hold in a module's own words writes from the present sample over whole runs (however
// events cut them) until one sub-block is written, and the module leaves the run list at its next
// run; CountStaticDown answers true for the run that ends the count, once.
TEST(UgBaseTest, AHoldInTheModulesOwnWordsWritesOneSubBlockThenSleeps) {
  for (SampleTime hold_at : {SampleTime{40}, SampleTime{64}}) {
    SCOPED_TRACE(hold_at);
    wvtest::ModuleBench bench(32);
    WvAudioMaster& master = bench.Engine();
    OwnHold source(&master);
    Follower sink(&master);
    source.sortorder = 4;
    sink.sortorder = 0;
    ug_base::ConnectPlugs(source.out, sink.in);
    source.Open();
    sink.Open();
    master.SetRunning(true);
    source.PostEvent(hold_at, UET_NOTE_ON);
    source.PostEvent(hold_at + 7, OwnHold::kSplit);
    bench.Process(hold_at + 96);
    EXPECT_FALSE(bench.OnRunList(&source));
    EXPECT_TRUE(source.suspended);
    ASSERT_FALSE(source.held_runs.empty());
    // With 40 the held runs are 7, then 17 up to the block end at 64, then 32: 24 samples before
    // the last run and 56 with it. With 64 they are 7 and 25, exactly 32.
    int before_last = 0;
    for (std::size_t i = 0; i + 1 < source.held_runs.size(); ++i)
      before_last += source.held_runs[i];
    EXPECT_LT(before_last, 32);
    EXPECT_GE(before_last + source.held_runs.back(), 32);
    EXPECT_EQ(source.held_runs.front(), 7) << "the hold starts at its sample";
    ASSERT_EQ(sink.seen.size(), static_cast<size_t>(hold_at + 96));
    for (SampleTime t = 0; t < hold_at + 96; ++t) {
      ASSERT_EQ(sink.seen[t], t < hold_at ? static_cast<float>(t) : -1.0f) << t;
    }
    master.RemoveFromRunList(&source);
    master.RemoveFromRunList(&sink);
  }
  wvtest::ModuleBench bench(32);
  RecordingModule m(&bench.Engine());
  // The count starts at the block size, 32. Taking 31 leaves one, and taking 5 goes past zero,
  // which ends the count and makes SleepProcess the module's process.
  m.StartStaticCountdown();
  EXPECT_FALSE(m.CountStaticDown(31));
  EXPECT_TRUE(m.CountStaticDown(5));
  EXPECT_TRUE(m.GetProcess() == &ug_base::SleepProcess);
}

TEST(UgBaseTest, SleepAndWakeOfTheVoiceSystem) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  RecordingModule m(&master);
  m.Open();
  // With this flag Sleep has no effect: the module stays on the run list and is not marked asleep.
  m.flags |= UGF_NEVER_SLEEP;
  m.Sleep();
  EXPECT_TRUE(bench.OnRunList(&m));
  EXPECT_FALSE(m.IsAsleep());
  m.Wake();  // not asleep: nothing
  EXPECT_TRUE(bench.OnRunList(&m));

  m.flags &= ~UGF_NEVER_SLEEP;
  m.Sleep();
  EXPECT_FALSE(bench.OnRunList(&m));
  // Values sent while asleep do not wake it; only the newest due one per pin is kept.
  bench.Process(64);
  const float v1 = 1, v2 = 2, v3 = 3;
  m.PostPinEvent(10, 1, DT_FLOAT, &v1, 4);
  m.PostPinEvent(20, 1, DT_FLOAT, &v2, 4);
  // When this one is posted, the value for 10 has been overtaken by the one for 20 and is dropped.
  // The value for 20 stays, because the check is made before the value for 30 joins the queue.
  m.PostPinEvent(30, 1, DT_FLOAT, &v3, 4);
  EXPECT_FALSE(bench.OnRunList(&m));
  // Superseded due values are dropped before each new one: the UET_OPEN, 20 and 30 remain.
  EXPECT_EQ(m.PendingEventCount(), 3);
  // A partly used countdown is planted here to show that Wake sets it back to a full block.
  m.staticCountdown = 3;
  m.Wake();
  EXPECT_TRUE(bench.OnRunList(&m));
  EXPECT_EQ(m.staticCountdown, 32);
  m.handled.clear();
  bench.Process(8);
  // Both remaining values are overdue at 64 and are stored before the first report, so that report
  // already shows 3 instead of 2.
  ASSERT_EQ(m.state_changes.size(), 2u);
  EXPECT_EQ(m.state_changes[0][1], 3.0f);
  master.RemoveFromRunList(&m);
}

TEST(UgBaseTest, PinPayloadsArriveIntact) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  ug_base sender(&master);
  ug_base receiver(&master);
  // Pins are numbered by the order of this list, the same on both modules, so text is pin 0 and
  // the 32-bit integer is pin 5.
  for (int dt : {DT_TEXT, DT_BLOB, DT_DOUBLE, DT_ENUM, DT_BOOL, DT_INT}) {
    UPlug* out = sender.AddPlug(std::make_unique<UPlug>(&sender, DR_OUT, dt));
    UPlug* in = receiver.AddPlug(std::make_unique<UPlug>(&receiver, DR_IN, dt));
    out->CreateValueStorage(32);
    in->CreateValueStorage(32);
    ug_base::ConnectPlugs(out, in);
  }
  *sender.GetPlug(0)->VariableAs<std::u16string>() = u"a longer text";
  // The payloads differ in size and kind: text of 26 bytes, a blob of 3, a double that a float
  // could not hold exactly and a negative 16-bit value.
  const std::uint8_t three[3] = {7, 8, 9};
  sender.GetPlug(1)->VariableAs<MpBlob>()->SetValueRaw(3, three);
  *sender.GetPlug(2)->VariableAs<double>() = 0.1;
  *sender.GetPlug(3)->VariableAs<std::int16_t>() = -2;
  *sender.GetPlug(4)->VariableAs<bool>() = true;
  *sender.GetPlug(5)->VariableAs<std::int32_t>() = 123456;
  for (int i = 0; i < 6; ++i) sender.SendPinValue(3, sender.GetPlug(i));
  receiver.DoProcess(0, 8);
  EXPECT_EQ(*receiver.GetPlug(0)->VariableAs<std::u16string>(), u"a longer text");
  EXPECT_TRUE(receiver.GetPlug(1)->VariableAs<MpBlob>()->Equals(three, 3));
  EXPECT_EQ(*receiver.GetPlug(2)->VariableAs<double>(), 0.1);
  EXPECT_EQ(*receiver.GetPlug(3)->VariableAs<std::int16_t>(), -2);
  EXPECT_TRUE(*receiver.GetPlug(4)->VariableAs<bool>());
  EXPECT_EQ(*receiver.GetPlug(5)->VariableAs<std::int32_t>(), 123456);
}

class FakeDesign : public IModuleDesignObject {
 public:
  std::u16string GetTitle() const override { return u"Osc"; }
  int GetHandle() const override { return 77; }
  // Hands out the flag itself, not a copy, so that the module and the test work on the same one.
  std::atomic<bool>& RefreshPending() override { return pending; }
  std::atomic<bool> pending{false};
};

TEST(UgBaseTest, RefreshIsAskedOnceUntilTakenAndMessagesCarryTheTitle) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& master = bench.Engine();
  FakeDesign design;
  ug_base m(&master);
  m.designObject = &design;
  m.RequestUiRefresh();
  m.RequestUiRefresh();
  bench.Service();
  const auto refreshes = bench.GuiMessages("refr");
  ASSERT_EQ(refreshes.size(), 1u);
  EXPECT_EQ(refreshes[0].handle, 77);
  // Clearing the flag plays the part of the GUI taking the refresh; until then a repeated request
  // adds no message.
  design.pending = false;
  m.RequestUiRefresh();
  bench.Service();
  EXPECT_EQ(bench.GuiMessages("refr").size(), 2u);
  m.ShowMessage(u"file not found");
  EXPECT_EQ(bench.MessageBoxes().back(), u"Osc : file not found");
}

}  // namespace

}  // namespace ug_base_test
