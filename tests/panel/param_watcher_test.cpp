// Parameter watchers: what reaches the hooks, re-pointing, and a watched parameter that goes away.
#include "panel/param_watcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/generic_parameter.h"
#include "tests/support/panel_bench.h"

namespace param_watcher_test {
namespace {

using Parameter = wvtest::FakeParameter;

// Logs one word per hook call, so a test can compare which hooks ran, how often and in what order.
class Watcher final : public ParamWatcher {
 public:
  void OnParameterChanged() override { log.push_back("changed"); }
  void OnParameterRangeChanged() override { log.push_back("range"); }
  void OnParameterNotify38() override { log.push_back("editable"); }
  std::vector<std::string> log;
};

TEST(ParamWatcher, SetParameterTellsOnceAndRepointingDetaches) {
  Parameter a, b;
  Watcher w;
  // Setting null on a watcher that has no parameter calls no hook.
  w.SetParameter(nullptr);
  EXPECT_TRUE(w.log.empty());
  w.SetParameter(&a);
  EXPECT_EQ(w.log, (std::vector<std::string>{"changed"}));
  w.SetParameter(&b);
  EXPECT_TRUE(a.Observers().empty());
  EXPECT_EQ(b.Observers().size(), 1u);
  // Emptied so that anything logged next could only come from `a`, which is no longer watched.
  w.log.clear();
  a.NotifyValueChanged();
  EXPECT_TRUE(w.log.empty());
  w.SetParameter(nullptr);
  EXPECT_TRUE(b.Observers().empty());
  EXPECT_EQ(w.GetParameter(), nullptr);
}

TEST(ParamWatcher, NotificationsReachTheirHooks) {
  Parameter p;
  Watcher w;
  w.SetParameter(&p);
  w.log.clear();
  p.NotifyValueChanged();
  p.NotifyValueRefresh();
  p.NotifyRangeChanged();
  // Code 38 has its own hook and logs "editable"; code 35 adds nothing, so five notifications
  // leave four entries.
  p.Notify(38, nullptr);
  p.Notify(35, nullptr);
  EXPECT_EQ(w.log, (std::vector<std::string>{"changed", "changed", "range", "editable"}));
}

TEST(ParamWatcher, EitherMayGoFirst) {
  Watcher w;
  {
    // The parameter dies at the end of this block while still watched, and the watcher's pointer
    // must then read null.
    Parameter p;
    w.SetParameter(&p);
  }
  EXPECT_EQ(w.GetParameter(), nullptr);
  Parameter other;
  other.NotifyValueChanged();
  // The single entry dates from SetParameter(&p); neither the end of `p` nor the change in `other`
  // adds one.
  EXPECT_EQ(w.log.size(), 1u);

  Parameter p;
  {
    // The reverse order: the watcher dies first and must take itself off the parameter's observer
    // list.
    Watcher gone;
    gone.SetParameter(&p);
  }
  EXPECT_TRUE(p.Observers().empty());
}

}  // namespace
}  // namespace param_watcher_test
