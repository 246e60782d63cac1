#include "engine/event_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "engine/run_list.h"
#include "engine/ug_base.h"
#include "tests/support/module_bench.h"

namespace event_processor_test {
namespace {

struct Posted {
  SampleTime time;
  int type;
  int pin;  // parm1
  int tag;  // parm4, to tell events apart
};

// Drains the queue in order through a processor that records what it handles.
class Drain : public ug_base {
 public:
  using ug_base::ug_base;
  void HandleEvent(WavoricEvent* e) override {
    handled.push_back({e->timeStamp, e->eventType, e->parm1, e->parm4});
  }
  std::vector<Posted> handled;
};

std::vector<Posted> DrainAll(Drain& p) {
  p.handled.clear();
  p.DoProcess(0, 0);  // clock far in the future: every event is due
  return p.handled;
}

bool operator==(const Posted& a, const Posted& b) {
  return std::tie(a.time, a.type, a.pin, a.tag) == std::tie(b.time, b.type, b.pin, b.tag);
}

struct InsertCase {
  const char* name;
  std::vector<Posted> posts;
  std::vector<int> expected_tags;
};

TEST(EventProcessorTest, InsertionKeepsTimeOrderAndCoalescesPinEvents) {
  const int kSet = UET_EVENT_SETPIN, kStart = UET_EVENT_STREAMING_START, kNote = UET_NOTE_ON;
  const std::vector<InsertCase> cases = {
      {"earlier than all goes to the front",
       {{10, kNote, 0, 1}, {20, kNote, 0, 2}, {5, kNote, 0, 3}},
       {3, 1, 2}},
      {"equal-time non-pin events keep arrival order",
       {{7, kNote, 0, 1}, {7, kNote, 0, 2}},
       {1, 2}},
      {"same pin same time: newest wins", {{7, kSet, 3, 1}, {7, kSet, 3, 2}}, {2}},
      {"a start replaces a set of the same pin", {{7, kSet, 2, 1}, {7, kStart, 2, 2}}, {2}},
      {"pins of one instant ordered by index",
       {{7, kSet, 5, 1}, {7, kSet, 1, 2}, {7, kSet, 3, 3}},
       {2, 3, 1}},
      {"same pin at other times is kept",
       {{7, kSet, 3, 1}, {8, kSet, 3, 2}, {6, kSet, 3, 3}},
       {3, 1, 2}},
      {"pin events walk over non-pin events of their instant",
       {{7, kSet, 1, 1}, {7, kNote, 0, 2}, {7, kSet, 4, 3}, {7, kSet, 2, 4}},
       {1, 4, 3, 2}},
      {"coalescing across a non-pin event",
       {{7, kSet, 2, 1}, {7, kNote, 0, 2}, {7, kSet, 2, 3}},
       {3, 2}},
      {"a later non-pin event stays behind pin events",
       {{7, kSet, 2, 1}, {7, kNote, 0, 2}},
       {1, 2}},
  };
  for (const auto& c : cases) {
    Drain p;
    p.clock = 1000;
    for (const auto& e : c.posts) p.PostEvent(e.time, e.type, e.pin, 0, 0, e.tag, false);
    std::vector<int> tags;
    for (const auto& e : DrainAll(p)) tags.push_back(e.tag);
    EXPECT_EQ(tags, c.expected_tags) << c.name;
  }
}

// Against a simple model: the survivors are every non-pin event and, per (time, pin), the newest
// pin event; the order is by time, pin events of one instant by pin index, and non-pin events of
// one instant in arrival order.
TEST(EventProcessorTest, RandomInsertionMatchesSortedListModel) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; ++round) {
    Drain p;
    p.clock = 1 << 20;
    std::vector<Posted> non_pin;
    std::map<std::pair<SampleTime, int>, Posted> newest_pin;
    const int count = 1 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) {
      const SampleTime t = rng() % 8;
      const int kind = rng() % 4;
      const int type = kind == 0 ? UET_NOTE_ON : UET_EVENT_SETPIN + static_cast<int>(rng() % 3);
      const int pin = static_cast<int>(rng() % 5);
      Posted e{t, type, pin, i};
      p.PostEvent(e.time, e.type, e.pin, 0, 0, e.tag, false);
      if (IsPinEvent(type)) {
        newest_pin[{t, pin}] = e;
      } else {
        non_pin.push_back(e);
      }
    }
    const auto out = DrainAll(p);
    ASSERT_EQ(out.size(), non_pin.size() + newest_pin.size());
    std::vector<Posted> out_non_pin;
    for (size_t i = 0; i < out.size(); ++i) {
      if (i > 0) {
        ASSERT_LE(out[i - 1].time, out[i].time);
      }
      if (IsPinEvent(out[i].type)) {
        const auto it = newest_pin.find({out[i].time, out[i].pin});
        ASSERT_NE(it, newest_pin.end());
        EXPECT_EQ(it->second, out[i]);
        for (size_t j = 0; j < i; ++j) {
          if (out[j].time == out[i].time && IsPinEvent(out[j].type)) {
            EXPECT_LT(out[j].pin, out[i].pin);
          }
        }
      } else {
        out_non_pin.push_back(out[i]);
      }
    }
    std::stable_sort(non_pin.begin(), non_pin.end(),
                     [](const Posted& a, const Posted& b) { return a.time < b.time; });
    EXPECT_EQ(out_non_pin, non_pin);
  }
}

// The queue's order, step for step, against the insertion rule written out on a list: the place
// is behind the last event stamped at or before the new one (walked to from the back); a pin event
// walks on over the events of its instant that are not pin events or carry a higher pin index,
// and replaces a pin event of its pin at its instant. Posts come in every order (ascending runs
// among later events, descending runs, random), with due events taken off the front and stale
// ones removed in between, so the places remembered from one insertion to the next are tested
// where events leave.
class Inspect : public Drain {
 public:
  using Drain::Drain;
  std::vector<Posted> Queue() const {
    std::vector<Posted> out;
    for (const WavoricEvent* e = PeekFirstEvent(); e != nullptr; e = NextInChain(e)) {
      out.push_back({e->timeStamp, e->eventType, e->parm1, e->parm4});
    }
    return out;
  }
  void TakeDue(SampleTime time) {
    for (WavoricEvent* e = DetachDueEvents(time); e != nullptr;) {
      WavoricEvent* next = NextInChain(e);
      RecycleEvent(e);
      e = next;
    }
  }
};

void ModelAdd(std::vector<Posted>& queue, const Posted& e) {
  std::size_t at = queue.size();  // the new event goes in front of queue[at]
  while (at > 0 && queue[at - 1].time > e.time) --at;
  if (at > 0 && IsPinEvent(e.type)) {
    while (at > 0 && queue[at - 1].time == e.time &&
           (!IsPinEvent(queue[at - 1].type) || queue[at - 1].pin > e.pin)) {
      --at;
    }
  }
  queue.insert(queue.begin() + static_cast<std::ptrdiff_t>(at), e);
  if (IsPinEvent(e.type) && at > 0 && queue[at - 1].time == e.time &&
      IsPinEvent(queue[at - 1].type) && queue[at - 1].pin == e.pin) {
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(at - 1));
  }
}

TEST(EventProcessorTest, InsertionInAnyOrderKeepsTheQueueOfTheRuleBitForBit) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 100; ++round) {
    Inspect p;
    std::vector<Posted> model;
    SampleTime now = 0;
    int tag = 0;
    const auto post = [&](SampleTime t) {
      const int kind = static_cast<int>(rng() % 5);
      const int type = kind < 2   ? UET_EVENT_MIDI
                       : kind < 3 ? UET_NOTE_ON
                                  : UET_EVENT_SETPIN + static_cast<int>(rng() % 3);
      const Posted e{t, type, static_cast<int>(rng() % 4), tag++};
      p.PostEvent(e.time, e.type, e.pin, 0, 0, e.tag, false);
      ModelAdd(model, e);
    };
    for (int op = 0; op < 60; ++op) {
      const int what = static_cast<int>(rng() % 8);
      const int n = 1 + static_cast<int>(rng() % 12);
      const SampleTime from = now + static_cast<SampleTime>(rng() % 16);
      if (what < 2) {
        for (int i = 0; i < n; ++i) post(from + i / 2);  // ascending, instants shared
      } else if (what < 4) {
        for (int i = 0; i < n; ++i) post(from + (n - i) / 2);  // descending
      } else if (what < 6) {
        for (int i = 0; i < n; ++i) post(now + static_cast<SampleTime>(rng() % 24));
      } else if (what == 6) {
        now += static_cast<SampleTime>(rng() % 6);
        p.TakeDue(now);
        model.erase(model.begin(), std::find_if(model.begin(), model.end(),
                                                [&](const Posted& e) { return e.time > now; }));
      } else {
        // Stale pin events of one pin: with no engine, the due limit is the clock.
        p.clock = now + static_cast<SampleTime>(rng() % 8);
        const int pin = static_cast<int>(rng() % 4);
        p.RemoveStalePinEvents(pin);
        bool kept = false;
        for (std::size_t i = model.size(); i-- > 0;) {
          const Posted& e = model[i];
          if (e.time > p.clock || !IsPinEvent(e.type) || e.pin != pin) continue;
          if (kept) {
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
          } else {
            kept = true;
          }
        }
      }
      ASSERT_EQ(p.Queue(), model) << "round " << round << ", operation " << op;
    }
  }
}

// A run of events in time order among later ones, or in reverse order, costs a step or two an
// event, not a walk over what is queued behind it; so does an event due soon (a module's call to
// itself a few samples on) among a host block's later events, posted between events at the back.
TEST(EventProcessorTest, RunsAndEventsNearTheFrontCostStepsLinearInTheirCount) {
  constexpr int kCount = 5000;
  for (bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    Inspect p;
    for (int i = 0; i < kCount; ++i) p.PostEvent(kCount + i, UET_EVENT_MIDI, 0, 0, 0, i, false);
    EXPECT_EQ(p.InsertionSteps(), 0u) << "at the back: no step";
    for (int i = 0; i < kCount; ++i) {
      const int t = descending ? kCount - 1 - i : i;
      p.PostEvent(t, UET_EVENT_MIDI, 0, 0, 0, kCount + i, false);
    }
    // The first walks over the later events once; each after it steps once or twice.
    EXPECT_LE(p.InsertionSteps(), 3u * kCount);
    const std::vector<Posted> queue = p.Queue();
    ASSERT_EQ(queue.size(), 2u * kCount);
    for (std::size_t i = 0; i < queue.size(); ++i) ASSERT_EQ(queue[i].time, SampleTime(i));
  }
  {
    SCOPED_TRACE("near the front, between events at the back");
    Inspect p;
    for (int i = 0; i < kCount; ++i) p.PostEvent(i, UET_EVENT_MIDI, 0, 0, 0, i, false);
    for (int t = 0; t < kCount; ++t) {
      p.TakeDue(t);
      p.PostEvent(3 * kCount + t, UET_EVENT_MIDI, 0, 0, 0, 0, false);  // the back
      p.PostEvent(t + 3, UET_CALL_MEMBER, 0, 0, 0, 0, false);          // a call 3 samples on
    }
    EXPECT_LE(p.InsertionSteps(), 10u * kCount);
  }
}

TEST(EventProcessorTest, RemoveStalePinEventsKeepsNewestDueAndLeavesLaterOnes) {
  wvtest::ModuleBench bench(32);
  Drain p(&bench.Engine());
  p.clock = 0;
  // Sub-block start is 0: events stamped 0 are due, later ones are not.
  bench.Process(40);  // sub-block start moves to 32
  p.PostEvent(10, UET_EVENT_SETPIN, 2, 0, 0, 1, false);
  p.PostEvent(20, UET_EVENT_STREAMING_START, 2, 0, 0, 2, false);
  p.PostEvent(30, UET_EVENT_SETPIN, 2, 0, 0, 3, false);
  p.PostEvent(30, UET_EVENT_SETPIN, 1, 0, 0, 4, false);
  p.PostEvent(31, UET_NOTE_ON, 2, 0, 0, 5, false);
  p.PostEvent(33, UET_EVENT_SETPIN, 2, 0, 0, 6, false);
  p.RemoveStalePinEvents(2);
  p.clock = 1000;
  std::vector<int> tags;
  for (const auto& e : DrainAll(p)) tags.push_back(e.tag);
  EXPECT_EQ(tags, (std::vector<int>{4, 3, 5, 6}));

  p.PostEvent(1, UET_NOTE_ON, 0, 0, 0, 7, false);
  p.PostEvent(2, UET_NOTE_ON, 0, 0, 0, 8, false);
  p.PostEvent(3, UET_NOTE_OFF, 0, 0, 0, 9, false);
  p.RemoveStaleEvents(UET_NOTE_ON);
  tags.clear();
  for (const auto& e : DrainAll(p)) tags.push_back(e.tag);
  EXPECT_EQ(tags, (std::vector<int>{8, 9}));
}

TEST(EventProcessorTest, ResumeOnlyWhenSuspendedAndNotAsleep) {
  wvtest::ModuleBench bench(32);
  Drain p(&bench.Engine());
  p.suspended = true;
  p.flags |= UGF_ASLEEP;
  p.PostEvent(5, UET_NOTE_ON, 0, 0, 0, 0, true);
  EXPECT_FALSE(bench.OnRunList(&p));
  EXPECT_TRUE(p.suspended);

  p.flags &= ~UGF_ASLEEP;
  p.PostEvent(6, UET_NOTE_ON, 0, 0, 0, 0, false);
  EXPECT_FALSE(bench.OnRunList(&p));
  p.PostEvent(7, UET_NOTE_ON, 0, 0, 0, 0, true);
  EXPECT_TRUE(bench.OnRunList(&p));
  EXPECT_FALSE(p.suspended);
  bench.Engine().RemoveFromRunList(&p);
}

TEST(EventProcessorTest, AdvanceClockRestampsOverdueEventsOnly) {
  Drain p;
  p.PostEvent(3, UET_NOTE_ON, 0, 0, 0, 1, false);
  p.PostEvent(9, UET_NOTE_ON, 0, 0, 0, 2, false);
  p.PostEvent(12, UET_NOTE_ON, 0, 0, 0, 3, false);
  p.AdvanceClockTo(10);
  EXPECT_EQ(p.clock, 10);
  p.clock = 100;
  const auto out = DrainAll(p);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].time, 10);
  EXPECT_EQ(out[1].time, 10);
  EXPECT_EQ(out[2].time, 12);
}

TEST(EventProcessorTest, ClearEventsAndPoolReuse) {
  Drain p;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 25; ++i) p.PostEvent(i, UET_NOTE_ON, 0, 0, 0, i, false);
    EXPECT_EQ(p.PendingEventCount(), 25);
    p.ClearEvents();
    EXPECT_EQ(p.PendingEventCount(), 0);
    EXPECT_EQ(p.PeekFirstEvent(), nullptr);
  }
}

TEST(EventProcessorTest, SampleTimesPastThirtyTwoBits) {
  Drain p;
  const SampleTime late = (SampleTime{1} << 32) + 5;
  p.PostEvent(late, UET_NOTE_ON, 0, 0, 0, 2, false);
  p.PostEvent(7, UET_NOTE_ON, 0, 0, 0, 1, false);
  p.clock = late + 1;
  const auto out = DrainAll(p);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].tag, 1);
  EXPECT_EQ(out[1].time, late);
  EXPECT_LT(late, kTimeHeld);
}

// A processor a sibling's group call has already run (`ranAhead`) is passed over by the run
// list's walk, which clears the mark; one that joins behind it during the run still runs in this
// run from the present, as behind any processor the walk has yet to reach.
TEST(RunListGroups, PassesOverProcessorsRunAheadAndRunsThoseJoiningBehindThem) {
  struct Counting : EventProcessor {
    int runs = 0;
    SampleTime from = -1;
    std::function<void()> during;
    void DoProcess(int, int count) override {
      ++runs;
      from = clock;
      if (during) during();
      clock += count;
    }
  };
  RunList list;
  Counting a, b, c, d;
  a.sortorder = 10;
  b.sortorder = c.sortorder = d.sortorder = 5;
  list.Insert(&a, 0, 0);
  list.Insert(&b, 0, 0);
  list.Insert(&d, 0, 0);
  a.during = [&] {
    b.ranAhead = d.ranAhead = true;  // as a group call led by a sibling marks them
    b.clock = d.clock = 64;
    list.Insert(&c, 0, 64);  // behind b
    list.Remove(&d);         // leaves the list while marked
  };
  list.Run(0, 64, 0);
  EXPECT_EQ(b.runs, 0);
  EXPECT_FALSE(b.ranAhead);
  EXPECT_FALSE(d.ranAhead);
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(c.from, 0);
  EXPECT_EQ(c.clock, 64);
  a.during = nullptr;
  list.Run(0, 64, 64);
  EXPECT_EQ(b.runs, 1) << "the mark holds for one run only";
}

}  // namespace

}  // namespace event_processor_test
