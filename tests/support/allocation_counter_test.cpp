#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace wvtest {
namespace allocation_counter_test {
namespace {

TEST(AllocationCounter, CountsThisThreadsAllocationsInsideTheScopeOnly) {
  std::vector<std::unique_ptr<int>> kept;
  kept.push_back(std::make_unique<int>(1));  // before any scope: not counted anywhere
  CountAllocations outer;
  EXPECT_EQ(outer.Count(), 0);
  kept.push_back(std::make_unique<int>(2));
  const std::int64_t after_one = outer.Count();
  EXPECT_GE(after_one, 1);
  {
    // Allocations made inside the C++ library's own code (a long string) count too.
    CountAllocations inner;
    std::string text(200, 'x');
    EXPECT_GE(inner.Count(), 1);
    kept.push_back(std::make_unique<int>(static_cast<int>(text.size())));
  }
  kept.reserve(kept.size() + 10);
  const std::int64_t before_pause = outer.Count();
  {
    DoNotCountAllocations bookkeeping;
    for (int i = 0; i < 10; ++i) kept.push_back(std::make_unique<int>(i));
  }
  EXPECT_EQ(outer.Count(), before_pause);
  const std::int64_t before_thread = outer.Count();
  std::thread other([] {
    std::vector<std::unique_ptr<int>> theirs;
    for (int i = 0; i < 10; ++i) theirs.push_back(std::make_unique<int>(i));
  });
  other.join();
  // Starting the thread may allocate on this thread; the other thread's ten never count here.
  EXPECT_LT(outer.Count() - before_thread, 10);
}

TEST(AllocationCounter, CountsThisThreadsFreesInsideTheScopeOnly) {
  auto early = std::make_unique<int>(1);
  auto late = std::make_unique<int>(2);
  CountAllocations scope;
  EXPECT_EQ(scope.Frees(), 0);
  early.reset();  // made before the scope, freed inside it: counted
  EXPECT_EQ(scope.Frees(), 1);
  {
    DoNotCountAllocations bookkeeping;
    late.reset();
  }
  EXPECT_EQ(scope.Frees(), 1);
}

TEST(AllocationCounter, PeakBytesIsTheMostHeldAtOnceInsideTheScope) {
  constexpr std::int64_t kMiB = 1 << 20;
  auto before = std::make_unique<char[]>(kMiB);  // freed inside the scope: less than nothing held
  CountAllocations scope;
  EXPECT_EQ(scope.PeakBytes(), 0);
  before.reset();
  auto one = std::make_unique<char[]>(kMiB);
  one.reset();
  EXPECT_EQ(scope.PeakBytes(), 0) << "back to where it began";
  auto two = std::make_unique<char[]>(2 * kMiB);
  {
    CountAllocations inner;  // sees its own peak; the outer scope keeps seeing its own
    auto three = std::make_unique<char[]>(kMiB / 2);
    EXPECT_GE(inner.PeakBytes(), kMiB / 2);
    EXPECT_LT(inner.PeakBytes(), kMiB / 2 + 8192);
  }
  two.reset();
  EXPECT_GE(scope.PeakBytes(), kMiB + kMiB / 2);
  EXPECT_LT(scope.PeakBytes(), kMiB + kMiB / 2 + 8192);
  {
    DoNotCountAllocations bookkeeping;
    auto uncounted = std::make_unique<char[]>(8 * kMiB);
  }
  EXPECT_LT(scope.PeakBytes(), kMiB + kMiB / 2 + 8192);
}

}  // namespace
}  // namespace allocation_counter_test
}  // namespace wvtest
