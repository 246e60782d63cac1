// Notifier / Notifiable: order, duplicates, detaching during walks, release order, and either side
// going first.
#include "document/notifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace notifier_test {
namespace {

using Log = std::vector<std::string>;

// Logs each call as "name:code", so one shared log shows the order across several watchers. With
// detaches_on_release false it ignores the release code 8 and leaves the cleanup to the notifier.
class Watcher : public Notifiable {
 public:
  Watcher(std::string name, Log* log, bool detaches_on_release = true)
      : name_(std::move(name)), log_(log), detaches_(detaches_on_release) {}
  void OnNotify(Notifier* sender, int code, void*) override {
    log_->push_back(name_ + ":" + std::to_string(code));
    if (code == 8 && detaches_) sender->Detach(this);
    // Runs after the logging and the detach, so a hook sees this call already recorded. Nothing in
    // this method reads a member after the hook returns.
    if (hook) hook(sender);
  }
  std::function<void(Notifier*)> hook;

 private:
  std::string name_;
  Log* log_;
  bool detaches_;
};

// Members are destroyed in reverse order: the watchers go before the notifier, and the log goes
// last, so a late code 8 still has a log to write to. The notifier is held by pointer so that a
// test can destroy it early.
class NotifierTest : public ::testing::Test {
 protected:
  Log log;
  std::unique_ptr<Notifier> notifier = std::make_unique<Notifier>();
  Watcher a{"a", &log}, b{"b", &log}, c{"c", &log};
  void AttachAll() {
    notifier->Attach(&a);
    notifier->Attach(&b);
    notifier->Attach(&c);
  }
};

TEST_F(NotifierTest, NotifyTellsFirstAttachedFirst) {
  AttachAll();
  notifier->Notify(9, nullptr);
  EXPECT_EQ(log, (Log{"a:9", "b:9", "c:9"}));
}

// Attaching does not filter duplicates: each Attach adds an entry on both sides, and each Detach
// takes away exactly one.
TEST_F(NotifierTest, AttachedTwiceIsToldTwiceAndOneDetachRemovesOne) {
  notifier->Attach(&a);
  notifier->Attach(&a);
  notifier->Notify(1, nullptr);
  EXPECT_EQ(log, (Log{"a:1", "a:1"}));
  notifier->Detach(&a);
  log.clear();
  notifier->Notify(2, nullptr);
  EXPECT_EQ(log, (Log{"a:2"}));
  EXPECT_EQ(a.Notifiers().size(), 1u);
}

// The first watcher removes the third before its turn, so the third must be skipped even though
// NotifyCopy is under way. On the second walk the same hook detaches a watcher that is no longer
// attached, which must change nothing.
TEST_F(NotifierTest, DetachingDuringTheWalk) {
  AttachAll();
  a.hook = [&](Notifier* n) { n->Detach(&c); };  // a later one
  b.hook = [&](Notifier* n) { n->Detach(&b); };  // itself
  notifier->NotifyCopy(5, nullptr);
  EXPECT_EQ(log, (Log{"a:5", "b:5"}));
  log.clear();
  notifier->Notify(6, nullptr);
  EXPECT_EQ(log, (Log{"a:6"}));
}

// The doomed watcher sits between the other two: it must not be called once it is gone, and the
// one behind it must still get its turn.
TEST_F(NotifierTest, ObserverDeletingAnotherObserverDuringTheWalk) {
  auto doomed = std::make_unique<Watcher>("d", &log);
  notifier->Attach(&a);
  notifier->Attach(doomed.get());
  notifier->Attach(&b);
  a.hook = [&](Notifier*) { doomed.reset(); };
  notifier->Notify(3, nullptr);
  EXPECT_EQ(log, (Log{"a:3", "b:3"}));
}

TEST_F(NotifierTest, ObserverDestroyingTheNotifierDuringTheWalk) {
  AttachAll();
  a.hook = [&](Notifier*) {
    a.hook = nullptr;
    notifier.reset();
  };
  // The walk starts from a raw pointer because the unique_ptr is emptied while Notify is still
  // running. The other two watchers never hear 4, since the destruction ends the walk.
  Notifier* raw = notifier.get();
  raw->Notify(4, nullptr);
  // a was told 4, then the notifier went away telling everyone 8 (last first).
  EXPECT_EQ(log, (Log{"a:4", "c:8", "b:8", "a:8"}));
  EXPECT_TRUE(a.Notifiers().empty());
}

// Release runs opposite to Notify, from the last attached to the first.
TEST_F(NotifierTest, DestructionTellsTheLastObserverFirst) {
  AttachAll();
  notifier.reset();
  EXPECT_EQ(log, (Log{"c:8", "b:8", "a:8"}));
  EXPECT_TRUE(a.Notifiers().empty());
  EXPECT_TRUE(c.Notifiers().empty());
}

TEST_F(NotifierTest, ReleaseDetachesAnObserverThatStays) {
  Watcher stubborn("s", &log, /*detaches_on_release=*/false);
  notifier->Attach(&a);
  notifier->Attach(&stubborn);
  // A second entry for the same watcher: it is told 8 once per entry, and both entries must be
  // gone afterwards.
  notifier->Attach(&stubborn);
  notifier.reset();  // would never end if it waited for the observer to detach
  EXPECT_EQ(log, (Log{"s:8", "s:8", "a:8"}));
  EXPECT_TRUE(stubborn.Notifiers().empty());
}

// An observer that dies first takes itself off every notifier it was attached to, here two, so a
// later Notify does not reach it.
TEST_F(NotifierTest, ObserverGoingFirstLeavesNoEntry) {
  auto early = std::make_unique<Watcher>("e", &log);
  Notifier second;
  notifier->Attach(early.get());
  second.Attach(early.get());
  notifier->Attach(&a);
  early.reset();
  EXPECT_EQ(notifier->Observers(), (std::vector<Notifiable*>{&a}));
  EXPECT_TRUE(second.Observers().empty());
  notifier->Notify(1, nullptr);
  EXPECT_EQ(log, (Log{"a:1"}));
}

TEST_F(NotifierTest, ObserverDeletingItselfOnRelease) {
  auto self = std::make_unique<Watcher>("self", &log, false);
  self->hook = [&](Notifier*) { self.reset(); };
  notifier->Attach(&a);
  // Attached last and therefore released first; the "a:8" that follows shows that the release goes
  // on after an observer has deleted itself. It was built not to detach on 8, so its own
  // destruction has to remove the entry.
  notifier->Attach(self.get());
  notifier.reset();
  EXPECT_EQ(log, (Log{"self:8", "a:8"}));
  EXPECT_EQ(self, nullptr);
}

}  // namespace

}  // namespace notifier_test
