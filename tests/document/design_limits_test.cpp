// Loading stays bounded by its input: memory in proportion to the design however often it names
// one description.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "document/plug.h"
#include "tests/document/allocation_watch.h"
#include "tests/document/design_fixture.h"
#include "tests/document/design_samples.h"

namespace {

using wvtest::LoadTestDesign;

TEST(DesignLimits, BackReferencesShareWhatTheyName) {
  // Four descriptions of 20000 characters, named 1000 times each by the type record's pin list
  // and once each by the plugs of 50 modules: a copy per reference would take hundreds of MB.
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
      EXPECT_EQ(plug->GetName().size(), static_cast<std::size_t>(kChars));
      EXPECT_EQ(plug->LastLayer(), type->FindPin(d));
    }
  }
}

}  // namespace
