/*
 * Exercises the audio engine from outside: how it cuts host blocks into runs, orders modules,
 * delivers events and parameter changes, and passes messages between panel, host and modules.
 * Small modules and probes are put in the run list or opened through a root, ProcessBlock drives
 * them, and what they recorded is checked afterwards. Traffic from the panel takes effect after
 * ServiceQueues has run as the audio thread, while messages to the panel end in the fake host's
 * queue, from which a recorder dispatches them. Parameter changes take a ring of their own,
 * applied in ProcessBlock. Threads are started where a test depends on who the caller is.
 */
#include "engine/wv_audio_master.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/idle_request_list.h"
#include "engine/message_stream.h"
#include "engine/samp_block.h"
#include "engine/ug_base.h"
#include "platform/system/gui_lock.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/message_recorder.h"

namespace wv_audio_master_test {
namespace {

using namespace wv::vst2;

// The plug-in side the engine talks to: the application's DSP-to-GUI queue and a host callback
// that records what reached it and answers a transport.
class FakeHost final : public IAudioMasterHost {
 public:
  // The queue holds 10000 bytes, and overflow_limit is the further amount it may grow by, so the
  // bounded-queue test expects at most the sum of both.
  explicit FakeHost(std::int64_t overflow_limit = 0) : queue(10000, overflow_limit) {}
  interThreadQue* DspToGuiQueue() override { return &queue; }
  std::intptr_t CallHostCallback(std::int32_t opcode, std::int32_t, std::intptr_t value, void*,
                                 float) override {
    // Recorded before any answer is chosen, so an empty list proves that a request never got as
    // far as the host.
    opcodes.push_back(opcode);
    if (opcode == audioMasterGetTime) {
      last_filter = static_cast<std::int32_t>(value);
      // The address of the time structure travels as an integer; 0 stands for a host that has no
      // transport to report.
      return give_time ? reinterpret_cast<std::intptr_t>(&time) : 0;
    }
    return 1;
  }
  interThreadQue queue;
  std::vector<std::int32_t> opcodes;
  VstTimeInfo time{};
  bool give_time = true;
  std::int32_t last_filter = 0;
};

using Recorder = wvtest::MessageRecorder;

// Runs ServiceQueues as the audio thread does.
void Service(WvAudioMaster& engine) {
  // The engine treats messages differently by calling thread, so the mark has to be in place
  // before ServiceQueues and last until it returns.
  wv::AudioThreadScope audio_thread;
  engine.ServiceQueues();
}

TEST(WvAudioMasterTest, SubBlockSizeFromHostBlock) {
  // In these cases the sub-block divides the host block exactly: 441 = 7 * 63, 882 = 9 * 98, 44100
  // = 450 * 98. Sizes up to 191 stay whole, and 192 is the first one here to be split, into two of
  // 96.
  const struct {
    int host;
    int sub;
  } cases[] = {{1, 1},    {64, 64},    {95, 95},   {96, 96},    {97, 97},   {128, 128},
               {192, 96}, {256, 128},  {300, 100}, {384, 96},   {441, 63},  {512, 128},
               {882, 98}, {1000, 100}, {191, 191}, {4096, 128}, {44100, 98}};
  for (const auto& c : cases) {
    EXPECT_EQ(WvAudioMaster::ChooseSubBlockSize(c.host), c.sub) << c.host;
  }
  WvAudioMaster engine;
  ASSERT_TRUE(engine.SetBlockSize(441));
  EXPECT_FALSE(engine.SetBlockSize(0));
  EXPECT_FALSE(engine.SetBlockSize(-5));
  EXPECT_EQ(engine.GetBlockSize(), 63) << "a refused size keeps the previous one";
}

TEST(WvAudioMasterTest, ServicePeriodIsAtLeastOneSubBlock) {
  WvAudioMaster engine;
  // 97 stays a single sub-block, which makes 97 the floor for the periods below.
  engine.SetBlockSize(97);
  EXPECT_FALSE(engine.SetSampleRate(0.0f));
  EXPECT_FALSE(engine.SetSampleRate(-1.0f));
  ASSERT_TRUE(engine.SetSampleRate(10.0f));  // a very low rate: 1 ms is no sample at all
  // 10 Hz * 0.001 s is 0.01 samples, so the floor of one sub-block applies; zero and negative
  // times end there too.
  EXPECT_EQ(engine.ServicePeriod(0.001), 97);
  EXPECT_EQ(engine.ServicePeriod(0.0), 97);
  EXPECT_EQ(engine.ServicePeriod(-1.0), 97);
  ASSERT_TRUE(engine.SetSampleRate(48000.0f));
  // 48000 * 0.01 = 480 is above the floor and is returned as it is, not rounded to a multiple of
  // 97.
  EXPECT_EQ(engine.ServicePeriod(0.01), 480);
}

// Records the runs it gets.
class RunProbe final : public EventProcessor {
 public:
  // Either vector may be null when a test has no use for it. Both are borrowed and must outlive
  // the probe's last run.
  RunProbe(std::vector<std::pair<int, int>>* runs, std::vector<int>* order, int tag)
      : runs_(runs), order_(order), tag_(tag) {}
  void DoProcess(int offset, int count) override {
    if (runs_ != nullptr) runs_->push_back({offset, count});
    if (order_ != nullptr) order_->push_back(tag_);
    // This override replaces the processing step, so it has to move the module's clock on by the
    // length of the run itself.
    clock += count;
  }

 private:
  std::vector<std::pair<int, int>>* runs_;
  std::vector<int>* order_;
  int tag_;
};

// A stop request is honoured at the next block: nothing runs, the running mark goes and the
// caller is told to write silence; a new start runs again.
TEST(WvAudioMasterTest, StopRequestEndsTheRunAtTheNextBlock) {
  WvAudioMaster engine;
  engine.SetBlockSize(64);
  engine.Start(nullptr);
  engine.SetRunning(true);
  std::vector<std::pair<int, int>> runs;
  RunProbe probe(&runs, nullptr, 0);
  // The probe's constructor takes no engine, so the link is set by hand before the probe enters
  // the run list.
  probe.master = &engine;
  engine.InsertInRunList(&probe);
  EXPECT_TRUE(engine.ProcessBlock(64));
  EXPECT_EQ(runs.size(), 1u);
  EXPECT_TRUE(engine.RequestStop());
  EXPECT_TRUE(engine.IsRunning()) << "the request alone does not clear the mark";
  EXPECT_FALSE(engine.ProcessBlock(64));
  EXPECT_FALSE(engine.IsRunning());
  EXPECT_EQ(runs.size(), 1u) << "no module ran in the stopped block";
  // Time stands at the 64 samples of the first block; the refused block did not advance it.
  EXPECT_EQ(engine.GetNow(), 64);

  engine.Start(nullptr);
  engine.SetRunning(true);
  // The probe is put in the list again after the new start. A total of 2 runs below shows that it
  // ran once in this block, not twice.
  engine.InsertInRunList(&probe);
  EXPECT_TRUE(engine.ProcessBlock(64));
  EXPECT_EQ(runs.size(), 2u);
}

TEST(WvAudioMasterTest, GridContinuesAcrossHostBlocks) {
  WvAudioMaster engine;
  engine.SetBlockSize(512);  // sub-blocks of 128
  engine.Start(nullptr);
  std::vector<std::pair<int, int>> runs;
  RunProbe probe(&runs, nullptr, 0);
  probe.master = &engine;
  engine.InsertInRunList(&probe);
  engine.ProcessBlock(300);
  engine.ProcessBlock(300);
  // Offsets count from the start of the current sub-block. The first 300 samples give 128 + 128 +
  // 44, leaving a sub-block open at 44. The next 300 first fill it with 84 samples from offset 44,
  // then give 128 and 88.
  const std::vector<std::pair<int, int>> expected = {{0, 128}, {0, 128}, {0, 44},
                                                     {44, 84}, {0, 128}, {0, 88}};
  EXPECT_EQ(runs, expected);

  runs.clear();
  engine.ProcessBlock(0);
  ASSERT_EQ(runs.size(), 1u) << "a block of 0 still gives one run of length 0";
  EXPECT_EQ(runs[0].second, 0);
  runs.clear();
  // A negative length is treated like 0: one empty run and no step backwards.
  engine.ProcessBlock(-7);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].second, 0);

  WvAudioMaster hundred;
  hundred.SetBlockSize(300);  // sub-blocks of 100
  RunProbe probe2(&runs, nullptr, 0);
  probe2.master = &hundred;
  hundred.InsertInRunList(&probe2);
  runs.clear();
  // The block ends exactly on a sub-block boundary, and no empty run may follow the full one.
  hundred.ProcessBlock(100);
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 100}}));
}

TEST(WvAudioMasterTest, RunListKeepsDescendingSortOrderAndArrivalForTies) {
  WvAudioMaster engine;
  std::vector<int> order;
  // The run list refers to the probes by address, so they are held by pointer and stay put while
  // the vector grows.
  std::vector<std::unique_ptr<RunProbe>> probes;
  const int orders[] = {5, 9, 5, 0, 5, 5};
  for (int i = 0; i < 6; ++i) {
    probes.push_back(std::make_unique<RunProbe>(nullptr, &order, i));
    probes.back()->sortorder = orders[i];
    probes.back()->master = &engine;
    engine.InsertInRunList(probes.back().get());
  }
  engine.ProcessBlock(1);
  // Tag 1 has order 9 and comes first, tags 0, 2, 4 and 5 share order 5 and keep their arrival
  // order, and tag 3 with order 0 comes last.
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 4, 5, 3}));
}

// A source writes each sample's absolute time into its block and, once per run, posts an event
// to the sink stamped inside the run. The sink checks every sample against its own clock and
// records when each event is handled.
class Sink;
class Source final : public ug_base {
 public:
  Source(IWvAudioMaster* engine, Sink* sink);
  // Defined after Sink, because posting an event needs the complete type.
  void Produce(int offset, int count);
  std::unique_ptr<USampBlock> block;
  Sink* sink;
};

class Sink final : public ug_base {
 public:
  // source may be null here, since the two modules refer to each other and one must be built
  // first. source_ has to be set before the first block, as Consume reads through it.
  Sink(IWvAudioMaster* engine, const Source* source, SampleTime total)
      : ug_base(engine), source_(source), seen(static_cast<std::size_t>(total), 0) {
    SetProcess(&Sink::Consume);
  }
  void Consume(int offset, int count) {
    const float* in = source_->block->GetBlock();
    // A run must stay inside one sub-block, because the source's buffer is only BlockSize()
    // samples long.
    if (offset < 0 || offset + count > BlockSize()) ++errors;
    for (int i = 0; i < count; ++i) {
      // clock is the absolute time of the run's first sample, while offset is only its place in
      // the buffer.
      const SampleTime t = clock + i;
      if (t < 0 || t >= static_cast<SampleTime>(seen.size())) {
        ++errors;
        continue;
      }
      // Counting instead of setting a flag tells a skipped sample (0) from a repeated one (2 or
      // more).
      ++seen[static_cast<std::size_t>(t)];
      // The exact comparison is sound because the longest test covers 12288 samples, and a float
      // holds whole numbers of that size without rounding.
      if (in[offset + i] != static_cast<float>(t)) ++errors;
    }
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType == UET_NOTE_ON) {
      ++events;
      // An event is on time only if a run of the sink begins at its stamp, so the engine has to
      // split the sink's run there.
      if (e->timeStamp != clock) ++late_events;
    }
    ug_base::HandleEvent(e);
  }
  const Source* source_;
  std::vector<int> seen;
  int errors = 0;
  int events = 0;
  int late_events = 0;
};

Source::Source(IWvAudioMaster* engine, Sink* s) : ug_base(engine), sink(s) {
  SetProcess(&Source::Produce);
  block = std::make_unique<USampBlock>(engine->GetBlockSize());
}

void Source::Produce(int offset, int count) {
  float* out = block->GetBlock();
  for (int i = 0; i < count; ++i) out[offset + i] = static_cast<float>(clock + i);
  // The stamp lies in the middle of the run: 128 samples from time 0 give 64, and a single sample
  // gives the run's own start. The sink runs later in the same sub-block, so its clock has not
  // passed the stamp yet. An empty run holds no sample to stamp and posts nothing.
  if (count > 0) sink->PostEvent(clock + count / 2, UET_NOTE_ON, 0, 0, 0, 0, true);
}

class TestRoot final : public ug_base {
 public:
  using ug_base::ug_base;
  // The engine is handed only the root, so opening the root has to open the children.
  int Open() override {
    for (ug_base* child : children) child->Open();
    return 0;
  }
  std::vector<ug_base*> children;
};

TEST(WvAudioMasterTest, EverySampleOnceAndEventsOnTheirSampleForHostBlockSizes) {
  for (const int host_block : {1, 7, 64, 96, 97, 441, 512, 1024, 4096}) {
    SCOPED_TRACE(host_block);
    WvAudioMaster engine;
    ASSERT_TRUE(engine.SetBlockSize(host_block));
    // Small host blocks cover close to 3000 samples (428 blocks of 7 give 2996), and large ones
    // still get three blocks, so state carried from one block to the next is tested too.
    const int blocks = std::max(3, 3000 / host_block);
    const SampleTime total = static_cast<SampleTime>(blocks) * host_block;
    Sink sink(&engine, nullptr, total);
    Source source(&engine, &sink);
    // Closes the circle between the two modules before Start can lead to any processing.
    sink.source_ = &source;
    // The higher order runs first, so the samples are written before the sink reads them.
    source.sortorder = 4;
    sink.sortorder = 0;
    TestRoot root(&engine);
    root.children = {&sink, &source};  // opened sink first: the run list still orders them
    engine.Start(&root);
    engine.SetRunning(true);
    // Events from outside as well, on awkward samples across block and sub-block boundaries.
    int outside = 0;
    for (const SampleTime t : {SampleTime{1}, SampleTime{95}, SampleTime{96}, SampleTime{127},
                               SampleTime{128}, SampleTime{441}, total - 1}) {
      if (t < total) {
        sink.PostEvent(t, UET_NOTE_ON, 0, 0, 0, 0, true);
        ++outside;
      }
    }
    int runs_with_samples = 0;
    std::vector<std::pair<int, int>> runs;
    RunProbe counter(&runs, nullptr, 0);
    // Runs ahead of the source and receives no events, so its runs are not split and match the
    // source's in number.
    counter.sortorder = 100;
    counter.master = &engine;
    engine.InsertInRunList(&counter);
    for (int b = 0; b < blocks; ++b) engine.ProcessBlock(host_block);
    // Empty runs are left out because Source::Produce posts no event for them.
    for (const auto& r : runs) runs_with_samples += r.second > 0 ? 1 : 0;

    EXPECT_EQ(sink.errors, 0);
    int not_once = 0;
    for (int n : sink.seen) not_once += n != 1 ? 1 : 0;
    EXPECT_EQ(not_once, 0) << "samples processed other than exactly once";
    EXPECT_EQ(sink.late_events, 0) << "events handled away from their sample";
    EXPECT_EQ(sink.events, runs_with_samples + outside);
    EXPECT_EQ(engine.GetNow(), total);
  }
}

class TestParameter final : public QueuedParameter {
 public:
  // Reads the value at the time of applying, not of queueing, so several changes made while the
  // parameter waits end as one application of the newest.
  void ApplyQueued() override {
    applied = value.load(std::memory_order_relaxed);
    ++applications;
  }
  std::atomic<int> value{0};
  int applied = -1;
  int applications = 0;
};

TEST(WvAudioMasterTest, ParameterChangesArriveInTheNextBlock) {
  WvAudioMaster engine;
  TestParameter p;
  p.value = 3;
  engine.QueueParameter(&p);  // stopped: waits in the ring
  engine.SetRunning(true);
  engine.ProcessBlock(64);
  EXPECT_EQ(p.applied, -1) << "a change made before the engine ran waits for the next change";
  p.value = 4;
  // The parameter is still waiting from the first call. This call gets it applied, and since it is
  // in the ring once, 3 is never seen.
  engine.QueueParameter(&p);
  engine.ProcessBlock(64);
  EXPECT_EQ(p.applied, 4);
  EXPECT_EQ(p.applications, 1) << "a parameter waits in the ring once";
}

TEST(WvAudioMasterTest, BurstBeyondTheRingLosesNoNewestValue) {
  WvAudioMaster engine;
  engine.SetRunning(true);
  std::vector<std::unique_ptr<TestParameter>> parameters;
  for (int i = 0; i < 3000; ++i) parameters.push_back(std::make_unique<TestParameter>());
  // No block runs between the rounds, so nothing is drained. Parameter 5 is set to 5, 10005 and
  // 20005, and only the last may remain.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      parameters[static_cast<std::size_t>(i)]->value = round * 10000 + i;
      engine.QueueParameter(parameters[static_cast<std::size_t>(i)].get());
    }
  }
  engine.ProcessBlock(64);
  int wrong = 0;
  for (int i = 0; i < 3000; ++i)
    wrong += parameters[static_cast<std::size_t>(i)]->applied != 20000 + i;
  EXPECT_EQ(wrong, 0);
  // And the ring works on afterwards.
  parameters[0]->value = 7;
  // Works only if the earlier drain cleared the parameter's waiting state; otherwise this change
  // would be taken as already queued.
  engine.QueueParameter(parameters[0].get());
  engine.ProcessBlock(64);
  EXPECT_EQ(parameters[0]->applied, 7);
}

TEST(WvAudioMasterTest, ParameterChangesFromAnotherThread) {
  WvAudioMaster engine;
  engine.SetRunning(true);
  constexpr int kParameters = 16;
  constexpr int kChanges = 20000;
  std::vector<std::unique_ptr<TestParameter>> parameters;
  for (int i = 0; i < kParameters; ++i) parameters.push_back(std::make_unique<TestParameter>());
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (int n = 1; n <= kChanges; ++n) {
      TestParameter& p = *parameters[static_cast<std::size_t>(n % kParameters)];
      p.value.store(n, std::memory_order_relaxed);
      engine.QueueParameter(&p);
    }
    // Set after the last change is queued, so the loop on the audio side cannot end while changes
    // are still being made.
    done = true;
  });
  while (!done) engine.ProcessBlock(32);
  host.join();
  // The loop may leave as soon as it sees the flag, with the last changes still in the ring; this
  // block takes them.
  engine.ProcessBlock(32);
  for (int i = 0; i < kParameters; ++i) {
    // Finds the last n that fell to parameter i. For i = 5, (20000 - 5) % 16 = 11, so n = 19989,
    // and 19989 % 16 is 5 again. For i = 0 it is 20000 itself.
    const int last = kChanges - ((kChanges - i) % kParameters);
    EXPECT_EQ(parameters[static_cast<std::size_t>(i)]->applied, last) << i;
  }
}

TEST(WvAudioMasterTest, ParametersLeftInARingAreFreedWithTheEngine) {
  TestParameter p;
  {
    WvAudioMaster first;
    // The parameter outlives this engine and is left marked as waiting. The engine's end must undo
    // that, or the second engine would not take it.
    first.QueueParameter(&p);  // stopped: never drained
  }
  WvAudioMaster second;
  second.SetRunning(true);
  p.value = 9;
  second.QueueParameter(&p);
  second.ProcessBlock(16);
  EXPECT_EQ(p.applied, 9);
}

// A module that records notifications and messages.
class Listener final : public ug_base {
 public:
  using ug_base::ug_base;
  // The module's clock is kept with each note, so a test can tell at which sample the notification
  // was handled.
  void OnNotify(int code, int value) override { notes.push_back({code, value, clock}); }
  void OnUiMessage(int id, my_input_stream& payload) override {
    if (id == MessageId("greedy")) {
      char buffer[64];
      // Asks for 64 bytes where the message has 4 or none; the read must stop at the message's end
      // and leave the next one intact.
      payload.Read(buffer, sizeof buffer);  // more than the message holds
      ++greedy;
      return;
    }
    ug_base::OnUiMessage(id, payload);
  }
  struct Note {
    int code;
    int value;
    SampleTime at;
  };
  std::vector<Note> notes;
  int greedy = 0;
};

TEST(WvAudioMasterTest, NotificationsFromThePanel) {
  WvAudioMaster engine;
  Listener module(&engine);
  engine.RegisterModule(&module);
  // A module registered without a handle is given one, and the first gets this fixed value.
  EXPECT_EQ(module.handle, WvAudioMaster::kFirstModuleHandle);
  EXPECT_EQ(engine.FindModule(WvAudioMaster::kMasterHandle), &engine);

  // Stopped: delivered at once when the queue is serviced.
  engine.SendNotify(&module, 7, 70);
  EXPECT_TRUE(module.notes.empty()) << "the panel's thread never calls into the module";
  Service(engine);
  ASSERT_EQ(module.notes.size(), 1u);
  EXPECT_EQ(module.notes[0].code, 7);

  // Running: an event at the end of the current run, handled at the start of the next one.
  engine.SetBlockSize(64);
  engine.Start(nullptr);
  engine.SetRunning(true);
  engine.InsertInRunList(&module);
  engine.ProcessBlock(64);
  engine.SendNotify(&module, 8, 80);
  // Servicing only turns the message into an event here, so the count stays at 1 until the next
  // block.
  Service(engine);
  EXPECT_EQ(module.notes.size(), 1u);
  engine.ProcessBlock(64);
  ASSERT_EQ(module.notes.size(), 2u);
  EXPECT_EQ(module.notes[1].value, 80);
  // The first block moved the clock from 0 to 64, which is both the end of that run and the start
  // of the next.
  EXPECT_EQ(module.notes[1].at, 64);
}

TEST(WvAudioMasterTest, UnknownHandlesAndMisreadsDoNotDisturbTheNextMessage) {
  WvAudioMaster engine;
  Listener module(&engine);
  engine.RegisterModule(&module);
  const std::int32_t junk[3] = {1, 2, 3};
  // No module has this handle, so the message must be skipped whole, its 12 bytes included, for
  // the next one to be found.
  engine.SendGuiMessage(-99, "noti", junk, sizeof junk);
  engine.SendGuiMessage(module.handle, "greedy", junk, 4);
  engine.SendNotify(&module, 5, 50);
  // A "noti" too short for its five words is ignored, not read past.
  engine.SendGuiMessage(module.handle, "noti", junk, 8);
  engine.SendNotify(&module, 6, 60);
  Service(engine);
  EXPECT_EQ(module.greedy, 1);
  ASSERT_EQ(module.notes.size(), 2u);
  EXPECT_EQ(module.notes[0].value, 50);
  EXPECT_EQ(module.notes[1].value, 60);
  EXPECT_EQ(engine.GuiToDspQueue().CorruptFrames(), 0);

  // The module still exists, but its handle no longer leads to it, so the later notification is
  // dropped.
  engine.UnregisterHandle(module.handle);
  engine.SendNotify(&module, 1, 1);
  Service(engine);
  EXPECT_EQ(module.notes.size(), 2u);
}

TEST(WvAudioMasterTest, AMessageResumesASuspendedModule) {
  WvAudioMaster engine;
  engine.SetRunning(true);
  Listener module(&engine);
  engine.RegisterModule(&module);
  engine.InsertInRunList(&module);
  module.Suspend();
  ASSERT_EQ(engine.RunListHead(), nullptr);
  // Even an empty message wakes the module, since it has to be in the run list again to act on
  // what it was told.
  engine.SendGuiMessage(module.handle, "greedy", nullptr, 0);
  Service(engine);
  EXPECT_EQ(engine.RunListHead(), &module);
}

TEST(WvAudioMasterTest, PinDefaultFromThePanelIsAppliedOnTheAudioThread) {
  WvAudioMaster engine;
  engine.SetRunning(true);
  Listener module(&engine);
  engine.RegisterModule(&module);
  UPlug* in = module.AddPlug(std::make_unique<UPlug>(&module, DR_IN, DT_FLOAT));
  in->CreateValueStorage(engine.GetBlockSize());
  // Setting the default leaves the pin's value alone: it still reads 0 on the next line and
  // becomes 0.5 once the audio side has serviced its queue.
  in->SetDefault(u"0.5");
  EXPECT_EQ(*in->VariableAs<float>(), 0.0f);
  Service(engine);
  EXPECT_EQ(*in->VariableAs<float>(), 0.5f);
}

TEST(WvAudioMasterTest, MessagesToThePanel) {
  FakeHost host;
  WvAudioMaster engine(&host);
  Recorder recorder;
  {
    wv::AudioThreadScope audio_thread;
    engine.ShowMessageBox(u"Hi!", 0x30);
    engine.SendUiRefresh(1234);
  }
  host.queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 2u);
  EXPECT_EQ(recorder.received[0].handle, -4);
  EXPECT_EQ(recorder.received[0].id, MessageId("mbox"));
  // Three UTF-16 units take 6 bytes; the other 8 are the length before the text and the flags
  // after it, 14 in all.
  ASSERT_EQ(recorder.received[0].payload.size(), 2u * 3 + 8);
  my_memory_input_stream in(recorder.received[0].payload.data(), 14);
  std::u16string text;
  std::uint32_t flags = 0;
  ASSERT_TRUE(in.ReadString(text));
  in >> flags;
  EXPECT_EQ(text, u"Hi!");
  EXPECT_EQ(flags, 0x30u);
  EXPECT_EQ(recorder.received[1].handle, 1234);
  EXPECT_EQ(recorder.received[1].id, MessageId("refr"));
  EXPECT_EQ(recorder.received[1].payload, std::string(4, '\0'));

  // From another thread: the audio thread, the queue's only writer, carries it over.
  recorder.received.clear();
  // Joined at once, so the call has finished before the queue is looked at and the empty result is
  // not a matter of timing.
  std::thread([&] { engine.SendUiRefresh(-4); }).join();
  host.queue.Dispatch(recorder);
  EXPECT_TRUE(recorder.received.empty());
  Service(engine);
  host.queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].handle, -4);

  // A message box from another thread is never shown there: it waits as "mbox" until the audio
  // thread carries it over.
  recorder.received.clear();
  // Catches message boxes shown directly, so an empty list proves that none was opened on the
  // calling thread.
  wvtest::CaptureNotifier capture;
  Listener module(&engine);
  std::thread([&] { module.ShowMessage(u"file not found", 0x10); }).join();
  EXPECT_TRUE(capture.messages.empty());
  Service(engine);
  host.queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].handle, -4);
  EXPECT_EQ(recorder.received[0].id, MessageId("mbox"));
  const std::u16string expected = u"ug_base : file not found";
  // The text is 24 units long with the module's name in front, so the payload is 48 + 8 = 56
  // bytes.
  ASSERT_EQ(recorder.received[0].payload.size(), 2 * expected.size() + 8);
  my_memory_input_stream box(recorder.received[0].payload.data(),
                             static_cast<int>(recorder.received[0].payload.size()));
  ASSERT_TRUE(box.ReadString(text));
  box >> flags;
  EXPECT_EQ(text, expected);
  EXPECT_EQ(flags, 0x10u);
}

TEST(WvAudioMasterTest, MessageInTwoPiecesReachesThePanelJoined) {
  FakeHost host;
  WvAudioMaster engine(&host);
  Recorder recorder;
  const std::int32_t head[2] = {2, 3};
  const std::u16string text = u"abc";
  {
    wv::AudioThreadScope audio_thread;
    EXPECT_TRUE(engine.SendToGui(77, "updt", head, sizeof head, text.data(), 6));
  }
  // The second piece may be null with length 0; the payload is then the head alone.
  std::thread([&] { engine.SendToGui(78, "updt", head, sizeof head, nullptr, 0); }).join();
  Service(engine);
  host.queue.Dispatch(recorder);
  ASSERT_EQ(recorder.received.size(), 2u);
  EXPECT_EQ(recorder.received[0].handle, 77);
  EXPECT_EQ(recorder.received[0].id, MessageId("updt"));
  std::string want(reinterpret_cast<const char*>(head), sizeof head);
  // The expected bytes grow in steps: the 8 of the head serve for the second message, then the 6
  // of the text are added for the first.
  EXPECT_EQ(recorder.received[1].payload, want);
  want.append(reinterpret_cast<const char*>(text.data()), 6);
  EXPECT_EQ(recorder.received[0].payload, want);
}

TEST(WvAudioMasterTest, UndrainedPanelQueueStaysBounded) {
  FakeHost host(/*overflow_limit=*/64 * 1024);
  WvAudioMaster engine(&host);
  // On the audio thread the messages go straight to the host's queue, whose limit is what this
  // test is about.
  wv::AudioThreadScope audio_thread;
  for (int i = 0; i < 20000; ++i) engine.ShowMessageBox(u"nobody reads this", 0);
  EXPECT_GT(engine.DroppedUiMessages(), 0);
  // 17 characters make 42 bytes of payload, so 20000 messages need over 800000 bytes against a
  // bound of 75536; the rest must be dropped and counted.
  EXPECT_LE(host.queue.GetReadableBytes(), 10000 + 64 * 1024);
}

TEST(WvAudioMasterTest, TimeInfoRefersToTheCurrentSubBlock) {
  FakeHost host;
  host.time.sampleRate = 48000.0;
  host.time.tempo = 120.0;  // 2 quarters per second: 48 clocks per second, 1000 samples a clock
  host.time.ppqPos = 1.0;
  host.time.samplePos = 1000.0;
  host.time.flags = kVstTransportPlaying;
  WvAudioMaster engine(&host);
  engine.SetSampleRate(48000.0f);
  engine.SetBlockSize(512);  // sub-blocks of 128

  struct Probe final : EventProcessor {
    WvAudioMaster* engine;
    std::vector<VstTimeInfo> seen;
    void DoProcess(int, int count) override {
      const VstTimeInfo* t = engine->GetTimeInfo(kVstPpqPosValid | kVstBarsValid);
      // Copied in each run, because the answer changes from one sub-block to the next and is
      // compared only after the block.
      if (t != nullptr) seen.push_back(*t);
      clock += count;
    }
  } probe;
  probe.engine = &engine;
  probe.master = &engine;
  engine.InsertInRunList(&probe);
  engine.ProcessBlock(512);
  ASSERT_EQ(probe.seen.size(), 4u);
  // The bits the module asked for must be passed on in the request to the host.
  EXPECT_EQ(host.last_filter & (kVstPpqPosValid | kVstBarsValid), kVstPpqPosValid | kVstBarsValid);
  const VstTimeInfo& third = probe.seen[2];  // 256 samples into the block
  EXPECT_DOUBLE_EQ(third.samplePos, 1256.0);
  // 120 quarters a minute at 48000 Hz make 24000 samples a quarter, so 256 samples move the
  // position by 256 / 24000.
  EXPECT_DOUBLE_EQ(third.ppqPos, 1.0 + 256.0 / 24000.0);
  EXPECT_DOUBLE_EQ(third.barStartPos, 1.0);
  // The block starts on a clock, and clocks are 1000 samples apart. At 256 samples in, the nearest
  // one lies 256 behind and the next 744 ahead, hence the negative distance.
  EXPECT_EQ(third.samplesToNextClock, -256);
  EXPECT_NE(third.flags & kVstPpqPosValid, 0);

  // Stopped transport or a tempo of 0: the position stays as given, still marked valid.
  for (const auto& [flags, tempo] :
       {std::pair{0, 120.0}, std::pair{static_cast<int>(kVstTransportPlaying), 0.0}}) {
    host.time.flags = flags;
    host.time.tempo = tempo;
    probe.seen.clear();
    engine.ProcessBlock(512);
    ASSERT_EQ(probe.seen.size(), 4u);
    // This run starts 384 samples into the block, where a moving transport would have reached 1 +
    // 384 / 24000.
    EXPECT_DOUBLE_EQ(probe.seen[3].ppqPos, 1.0);
    EXPECT_NE(probe.seen[3].flags & kVstPpqPosValid, 0);
  }
  host.give_time = false;
  EXPECT_EQ(engine.GetTimeInfo(0), nullptr);
  WvAudioMaster without_host;
  EXPECT_EQ(without_host.GetTimeInfo(0), nullptr);
}

TEST(WvAudioMasterTest, CallHostPassesOnlyReadOnlyRequests) {
  FakeHost host;
  WvAudioMaster engine(&host);
  char text[64] = {};
  const struct {
    std::int32_t opcode;
    void* ptr;
    bool passed;
  } cases[] = {
      {audioMasterVersion, nullptr, true},        {audioMasterGetSampleRate, nullptr, true},
      {audioMasterGetBlockSize, nullptr, true},   {audioMasterGetVendorString, text, true},
      {audioMasterGetProductString, text, true},  {audioMasterCanDo, text, true},
      {audioMasterCanDo, nullptr, false},         {audioMasterAutomate, nullptr, false},
      {audioMasterIOChanged, nullptr, false},     {audioMasterSizeWindow, nullptr, false},
      {audioMasterProcessEvents, nullptr, false}, {audioMasterBeginEdit, nullptr, false},
      {audioMasterOpenFileSelector, text, false}, {audioMasterVendorSpecific, text, false},
  };
  for (const auto& c : cases) {
    host.opcodes.clear();
    const std::intptr_t answer = engine.CallHost(c.opcode, 0, 0, c.ptr, 0.0f);
    EXPECT_EQ(!host.opcodes.empty(), c.passed) << c.opcode;
    // The fake host answers 1 to these requests, so 0 means the engine answered by itself.
    // audioMasterCanDo passes only with a text to ask about.
    EXPECT_EQ(answer, c.passed ? 1 : 0) << c.opcode;
  }
}

TEST(IdleRequestListTest, PostsFromThreadsAreTakenOnceInOrder) {
  IdleRequestList<int> list;
  int a = 0, b = 0, c = 0;
  std::thread([&] {
    list.Post(&a);
    list.Post(&b);
    list.Post(&a);
    list.Post(&c);
  }).join();
  // A request can be taken back while it waits. The second post of a adds nothing and a keeps its
  // first place, so a and b remain.
  list.Withdraw(&c);
  EXPECT_EQ(list.TakeAll(), (std::vector<int*>{&a, &b}));
  EXPECT_TRUE(list.IsEmpty());
}

}  // namespace

namespace {

TEST(WvAudioMasterTest, DestroyedModuleLeavesTheHandleMap) {
  WvAudioMaster engine;
  int handle = 0;
  {
    Listener module(&engine);
    engine.RegisterModule(&module);
    handle = module.handle;
    ASSERT_EQ(engine.FindModule(handle), &module);
  }
  // Leaving the scope destroyed the module without an explicit unregister call, so its destruction
  // has to remove the entry.
  EXPECT_EQ(engine.FindModule(handle), nullptr);
  const char junk[8] = {};
  engine.SendGuiMessage(handle, "noti", junk, sizeof junk);  // must not reach freed memory
  Service(engine);
}

}  // namespace

namespace {

TEST(WvAudioMasterTest, GraphSetUpRegistersModulesUnderTheirHandles) {
  WvAudioMaster engine;
  Listener by_design(&engine), made_at_run_time(&engine), without_design(&engine);
  // Calls go through the interface, whose RegisterModule takes the handle to use as a second
  // argument.
  IWvAudioMaster& as_engine = engine;
  as_engine.RegisterModule(&by_design, 1234);
  EXPECT_EQ(engine.FindModule(1234), &by_design);
  const int handle = as_engine.RegisterModuleWithNewHandle(&made_at_run_time);
  // Handles made at run time start at kFirstModuleHandle or lie below it, apart from the 1234
  // given by the design.
  EXPECT_LE(handle, WvAudioMaster::kFirstModuleHandle);
  EXPECT_EQ(engine.FindModule(handle), &made_at_run_time);
  as_engine.RegisterModule(&without_design, 0);
  // A handle of 0 is kept as given; this call does not make up a new one.
  EXPECT_EQ(without_design.handle, 0);
  ASSERT_NE(as_engine.GetLookupTables(), nullptr) << "the engine has shared tables of its own";
}

}  // namespace

}  // namespace wv_audio_master_test
