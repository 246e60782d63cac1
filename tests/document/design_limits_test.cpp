// Loading stays bounded by its input: memory in proportion to the design however often it names
// one description, plugs of very many wires handled in near-linear steps, and every failure,
// memory running out included, a clear error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "document/iterators.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/wire_list.h"
#include "platform/archive/archive_error.h"
#include "tests/document/allocation_watch.h"
#include "tests/document/design_fixture.h"
#include "tests/document/design_samples.h"
#include "tools/design_dump/design_dump.h"

namespace design_limits_test {
namespace {

using wvtest::LoadTestDesign;

TEST(DesignLimits, BackReferencesShareWhatTheyName) {
  // Four descriptions holding texts of 20000 characters, named 1000 times each by the type record's
  // pin list and once each by the plugs of 50 modules: a copy per reference would take hundreds of
  // MB.
  constexpr int kChars = 20000;
  const auto bytes = wvtest::SharedDescriptionsDesign(4, kChars, 1000, 50);
  ModuleDatabase registry;
  std::unique_ptr<wvtest::TestContainer> root;
  std::size_t peak = 0;
  {
    wvtest::AllocationWatch watch;
    root = LoadTestDesign(bytes, registry);
    peak = watch.peak_bytes();
  }
  EXPECT_LT(peak, 3 * bytes.size()) << "design " << bytes.size() << " bytes";

  Module_Info* type = registry.FindModule(u"Shared Descriptions");
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->dsp_pins().size(), 4u);
  ASSERT_EQ(root->GetChildList().size(), 50u);
  for (CDocOb* child : root->GetChildList()) {
    auto* module = dynamic_cast<CUG*>(child);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->GetPlugCount(), 4);
    for (int d = 0; d < 4; ++d) {
      auto* plug = dynamic_cast<CPlug4*>(module->GetPlug(d));
      ASSERT_NE(plug, nullptr);
      EXPECT_EQ(plug->GetDefaultValue().size(), static_cast<std::size_t>(kChars));
      EXPECT_EQ(plug->LastLayer(), type->FindPin(d));
    }
  }
}

TEST(DesignLimits, EveryAllocationFailureEndsInAClearError) {
  (void)wvtest::Types();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // The second design gives its plugs more wires than a plug keeps without an index.
  const std::vector<Case> cases = {
      {"shared descriptions", wvtest::SharedDescriptionsDesign(2, 30, 2, 2)},
      {"many wires", wvtest::ManyWiresDesign(static_cast<int>(WireList::kIndexedFrom) + 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure may strike while the design loads; taking it apart afterwards (which tells
    // observers and so allocates) runs with memory.
    wvtest::AllocationWatch* watching = nullptr;
    auto load = [&c, &watching] {
      ModuleDatabase registry;
      wvtest::RegisterTestTypes(registry);
      auto root = LoadTestDesign(c.bytes, registry);
      if (watching != nullptr) watching->FailAllocation(0);
      for (CDocOb* child : root->GetChildList()) {
        auto* module = dynamic_cast<CUG*>(child);
        for (int i = 0; module != nullptr && i < module->GetPlugCount(); ++i) {
          it_plug_destinations walk(module->GetPlug(i));
          for (walk.First(); !walk.IsDone(); walk.Next()) (void)walk.CurrentItem();
        }
      }
    };
    // The dump reads the objects after the version number.
    const auto dump_bytes = std::span(c.bytes).subspan(4);
    const wvtools::DumpResult whole_dump = wvtools::DumpDesign(dump_bytes);
    std::string error;
    ASSERT_TRUE(wv::GuardLoad(load, &error)) << error;
    int failed_loads = 0, failed_dumps = 0;
    for (std::size_t n = 1;; ++n) {
      bool loaded = false, load_reached = false, dump_reached = false;
      {
        wvtest::AllocationWatch watch;
        watch.FailAllocation(n);
        watching = &watch;
        loaded = wv::GuardLoad(load, &error);
        watching = nullptr;
        load_reached = watch.failed();
      }
      wvtools::DumpResult dump;
      {
        wvtest::AllocationWatch watch;
        watch.FailAllocation(n);
        dump = wvtools::DumpDesign(dump_bytes);  // the tool's edge: it throws nothing
        dump_reached = watch.failed();
      }
      if (!load_reached && !dump_reached) break;  // both made fewer allocations
      if (load_reached && !loaded) {
        EXPECT_EQ(error, "out of memory") << "allocation " << n;
        ++failed_loads;
      }
      // The dump either read as far as it does with memory, or says memory ran out.
      if (dump_reached && dump.error != whole_dump.error) {
        EXPECT_NE(dump.error.find("out of memory"), std::string::npos)
            << "allocation " << n << ": " << dump.error;
        ++failed_dumps;
      }
    }
    EXPECT_GT(failed_loads, 0);
    EXPECT_GT(failed_dumps, 0);
  }
}

TEST(DesignLimits, APlugOfManyWiresLoadsAndComesApart) {
  const auto& t = wvtest::Types();
  constexpr int kWires = 5000;
  auto root = LoadTestDesign(wvtest::ManyWiresDesign(kWires));
  auto* osc = dynamic_cast<CUG*>(root->GetChildList().at(1));
  auto* sum = dynamic_cast<CUG*>(root->GetChildList().at(0));
  ASSERT_TRUE(osc != nullptr && sum != nullptr);
  ASSERT_EQ(osc->GetModuleInfo(), t.osc);
  IPlug* out = osc->GetPlug(0);
  IPlug* in = sum->GetPlug(0);
  ASSERT_EQ(out->GetLineCount(), kWires);
  ASSERT_EQ(in->GetLineCount(), kWires);
  const std::vector<CLine2*> wires = out->GetLines();
  EXPECT_EQ(in->GetLines(), wires);
  for (CLine2* wire : wires) {
    ASSERT_EQ(wire->GetFrom(), out);
    ASSERT_EQ(wire->GetTo(), in);
  }

  // Every other wire goes, from the last: the rest keep their order at both ends.
  std::vector<CLine2*> kept;
  for (int i = kWires - 1; i >= 0; --i) {
    if (i % 2 == 0) {
      wires[static_cast<std::size_t>(i)]->Delete();
    }
  }
  for (int i = 1; i < kWires; i += 2) kept.push_back(wires[static_cast<std::size_t>(i)]);
  EXPECT_EQ(out->GetLines(), kept);
  EXPECT_EQ(in->GetLines(), kept);
  EXPECT_EQ(out->GetConnectedPlug(), in);

  // Removing the oscillator takes the remaining wires along, and with the last one the adder's
  // auto-duplicating input.
  osc->Delete();
  EXPECT_EQ(sum->GetPlugCount(), 0);
  EXPECT_EQ(root->GetChildList().size(), 1u);
}

// The wire list against a plain vector doing the same: random pushes (with repeats), removals
// and takes from the front, across the length where the index starts.
TEST(DesignLimits, WireListKeepsOrderLikeAPlainList) {
  std::mt19937 random(7);
  auto wire = [](int n) { return reinterpret_cast<CLine2*>(static_cast<std::uintptr_t>(16 * n)); };
  for (int round = 0; round < 20; ++round) {
    WireList list;
    std::vector<CLine2*> model;
    for (int step = 0; step < 400; ++step) {
      const int op = static_cast<int>(random() % 10);
      if (op < 5 || model.empty()) {
        CLine2* line = wire(static_cast<int>(random() % 60) + 1);
        list.push_back(line);
        model.push_back(line);
      } else if (op < 8) {
        CLine2* line = model[random() % model.size()];
        ASSERT_TRUE(list.remove(line));
        model.erase(std::find(model.begin(), model.end(), line));
      } else if (op < 9) {
        ASSERT_EQ(list.pop_front(), model.front());
        model.erase(model.begin());
      } else {
        ASSERT_FALSE(list.remove(wire(1000)));
      }
      ASSERT_EQ(list.size(), model.size());
      ASSERT_EQ(list.front(), model.empty() ? nullptr : model.front());
      if (step % 7 == 0) {
        ASSERT_EQ(list.items(), model);
      }
    }
    ASSERT_EQ(list.items(), model);
  }
}

}  // namespace

}  // namespace design_limits_test
