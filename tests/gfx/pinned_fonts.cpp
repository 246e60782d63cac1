// Every test of this executable draws with the pinned fonts, set before the first font resolves.
#include <gtest/gtest.h>

#include "tests/support/gfx_probes.h"

namespace pinned_fonts_cpp {
namespace {

class PinnedFonts : public testing::Environment {
 public:
  void SetUp() override { wvtest::PinTestFonts(); }
};

[[maybe_unused]] testing::Environment* const kPinnedFonts =
    testing::AddGlobalTestEnvironment(new PinnedFonts);

}  // namespace
}  // namespace pinned_fonts_cpp
