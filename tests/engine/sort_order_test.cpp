// Sort order: a table of graphs with their orders, feedback paths refused with the two modules
// named (and the half-sorted graph left without orders), and long graphs sorted on a small stack.
#include "engine/sort_order.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ug_base.h"
#include "engine/wv_exception.h"

namespace sort_order_test {
namespace {

// Modules with one output; every wire gets an input pin of its own.
struct Graph {
  // Owns the modules; List hands out plain pointers, so the graph must outlive any sort that uses
  // them.
  std::vector<std::unique_ptr<ug_base>> modules;
  explicit Graph(int n) {
    for (int i = 0; i < n; ++i) {
      modules.push_back(std::make_unique<ug_base>());
      modules.back()->AddPlug(std::make_unique<UPlug>(modules.back().get(), DR_OUT, DT_FLOAT));
    }
  }
  void Wire(int from, int to) {
    ug_base* dest = modules[to].get();
    UPlug* in = dest->AddPlug(std::make_unique<UPlug>(dest, DR_IN, DT_FLOAT));
    // Pin 0 is the output added in the constructor, so the inputs appended here do not shift it. A
    // failed assertion leaves Wire but does not stop the test.
    ASSERT_NE(UPlug::Connect(modules[from]->GetPlug(0), in), nullptr);
  }
  std::vector<ug_base*> List() const {
    std::vector<ug_base*> list;
    for (const auto& m : modules) list.push_back(m.get());
    return list;
  }
  std::vector<int> Orders() const {
    std::vector<int> orders;
    for (const auto& m : modules) orders.push_back(m->sortorder);
    return orders;
  }
  int IndexOf(const ug_base* m) const {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      if (modules[i].get() == m) return static_cast<int>(i);
    }
    // A null pointer ends here too, so an exception that names no module cannot match an expected
    // pair.
    return -1;
  }
};

struct SortCase {
  const char* name;
  int count;
  std::vector<std::pair<int, int>> wires;
  std::vector<int> automators;
  std::vector<int> expected;
};

class SortOrderTable : public testing::TestWithParam<SortCase> {};

TEST_P(SortOrderTable, GivesExpectedOrders) {
  const SortCase& c = GetParam();
  Graph g(c.count);
  for (auto [from, to] : c.wires) g.Wire(from, to);
  for (int a : c.automators) g.modules[a]->flags |= UGF_AUTOMATOR;
  SortModules(g.List());
  EXPECT_EQ(g.Orders(), c.expected);
}

// A sink gets 0, and a module gets 4 more than the highest order it feeds, plus 200 if it is an
// automator. In UnevenBranches module 3 is 0, 2 is 4, 1 is 8, and 0 takes 8 + 4 = 12 rather than
// the 4 + 4 of its short wire. In AutomatorInChain module 1 is 0 + 4 + 200 = 204, which lifts
// module 0 to 208.
INSTANTIATE_TEST_SUITE_P(
    Graphs, SortOrderTable,
    testing::Values(SortCase{"Chain", 3, {{0, 1}, {1, 2}}, {}, {8, 4, 0}},
                    SortCase{"ChainListedBackwards", 3, {{2, 1}, {1, 0}}, {}, {0, 4, 8}},
                    SortCase{"FanOut", 3, {{0, 1}, {0, 2}}, {}, {4, 0, 0}},
                    SortCase{"FanIn", 3, {{0, 2}, {1, 2}}, {}, {4, 4, 0}},
                    SortCase{"Diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {}, {8, 4, 4, 0}},
                    SortCase{
                        "UnevenBranches", 4, {{0, 1}, {1, 2}, {0, 2}, {2, 3}}, {}, {12, 8, 4, 0}},
                    SortCase{"AutomatorFeedingSink", 2, {{0, 1}}, {0}, {204, 0}},
                    SortCase{"AutomatorSink", 2, {{0, 1}}, {1}, {204, 200}},
                    SortCase{"LoneAutomator", 1, {}, {0}, {200}},
                    SortCase{"AutomatorInChain", 3, {{0, 1}, {1, 2}}, {1}, {208, 204, 0}},
                    SortCase{"Unconnected", 3, {}, {}, {0, 0, 0}},
                    SortCase{"TwoChains", 4, {{0, 1}, {2, 3}}, {}, {4, 0, 4, 0}}),
    [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST(SortOrderTest, FeedbackIsRefusedNamingBothModulesAndLeavesNoOrders) {
  struct Loop {
    const char* name;
    int count;
    std::vector<std::pair<int, int>> wires;
    std::pair<int, int> named;  // the two modules, in any order
  };
  // The named pair is the two ends of the wire that closes the loop, so a self-wire names one
  // module twice and the three-module loop names 2 and 0.
  const Loop loops[] = {
      {"self", 2, {{0, 0}, {0, 1}}, {0, 0}},
      {"two", 2, {{0, 1}, {1, 0}}, {0, 1}},
      {"three with exit", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, {0, 2}},
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.name);
    Graph g(loop.count);
    for (auto [from, to] : loop.wires) g.Wire(from, to);
    try {
      SortModules(g.List());
      ADD_FAILURE() << "no exception";
    } catch (const WvException& e) {
      EXPECT_EQ(e.code, WvException::kFeedbackPath);
      std::pair<int, int> named{g.IndexOf(e.first), g.IndexOf(e.second)};
      // The exception may give the pair in either order; the table lists the lower index first.
      if (named.first > named.second) std::swap(named.first, named.second);
      EXPECT_EQ(named, loop.named);
    }
    // Modules outside the loop count too: module 3 in the last case is a plain sink, yet it must
    // also read -1.
    for (int order : g.Orders()) EXPECT_EQ(order, -1) << "a refused graph keeps no order";
  }
}

// A module whose walk ends at itself (it feeds only ordered modules) is seeded one above them.
TEST(SortOrderTest, ModulesAlreadyOrderedKeepTheirOrder) {
  Graph g(3);
  g.Wire(0, 1);
  g.Wire(2, 0);
  // Module 0 feeds module 1 at 40 and is seeded at 41; module 2 then gets 41 + 4 = 45.
  g.modules[1]->sortorder = 40;
  SortModules(g.List());
  EXPECT_EQ(g.Orders(), (std::vector<int>{41, 40, 45}));
}

// Runs `body` on a thread with a 256 KiB stack, far too small for a recursive walk of 10,000
// modules (more so under the sanitizers).
template <typename Body>
void OnSmallStack(Body body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<Body*>(arg))();
    return nullptr;
  };
  // The thread receives the address of body, which lives in this call's frame, so the join must
  // come before the return.
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(SortOrderTest, TenThousandModuleChainSortsWithoutDeepRecursion) {
  constexpr int kCount = 10000;
  for (bool backwards : {false, true}) {
    Graph g(kCount);
    for (int i = 0; i + 1 < kCount; ++i) g.Wire(i, i + 1);
    std::vector<ug_base*> list = g.List();
    // Reversed, the list starts at the sink instead of the source, and the orders must come out
    // the same.
    if (backwards) std::reverse(list.begin(), list.end());
    OnSmallStack([&] { SortModules(list); });
    EXPECT_EQ(g.modules[kCount - 1]->sortorder, 0);
    EXPECT_EQ(g.modules[0]->sortorder, 4 * (kCount - 1));
  }
  // A tree that fans out from one source: the seed walk goes deep along the first branch.
  Graph tree(kCount);
  // Module i is fed by module (i - 1) / 2, so 0 feeds 1 and 2, and 1 feeds 3 and 4. The check
  // below needs a feeder to stand strictly above the modules it feeds.
  for (int i = 1; i < kCount; ++i) tree.Wire((i - 1) / 2, i);
  std::vector<ug_base*> list = tree.List();
  OnSmallStack([&] { SortModules(list); });
  for (int i = 1; i < kCount; ++i) {
    ASSERT_GT(tree.modules[(i - 1) / 2]->sortorder, tree.modules[i]->sortorder);
  }
}

TEST(SortOrderTest, LongFeedbackLoopIsRefusedOnSmallStack) {
  constexpr int kCount = 10000;
  Graph g(kCount);
  for (int i = 0; i + 1 < kCount; ++i) g.Wire(i, i + 1);
  g.Wire(kCount - 1, 0);
  bool thrown = false;
  std::vector<ug_base*> list = g.List();
  // The exception is caught inside the thread's body, because one that leaves a thread's start
  // function ends the process. The join makes the write to thrown visible to the check that
  // follows.
  OnSmallStack([&] {
    try {
      SortModules(list);
    } catch (const WvException&) {
      thrown = true;
    }
  });
  EXPECT_TRUE(thrown);
}

}  // namespace

}  // namespace sort_order_test
