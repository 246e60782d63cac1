// "IO Mod": the container's connection module hosts the hidden drivers of unconnected inputs and
// announces their defaults when it opens, then sleeps for good. Run on the module bench at every
// host block, with recorders as the inputs that take defaults.
#include "modules/built_in_modules.h"
#include "modules/voices/ug_io_mod.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace io_mod_test {
namespace {

class IoModTest : public testing::TestWithParam<int> {};

TEST_P(IoModTest, AnnouncesDefaultsAtOpenThenSleeps) {
  ModuleBench bench(GetParam());
  RegisterBuiltInModulesInto(bench.Registry(), {});
  Recorder& audio = bench.AddRecorder(DT_AUDIO);
  Recorder& value = bench.AddRecorder(DT_FLOAT);
  audio.Input()->SetDefault(u"8");
  value.Input()->SetDefault(u"0.25");

  const auto io = bench.ModulesOf<ug_io_mod>();
  ASSERT_EQ(io.size(), 1u) << "one I/O module hosts both drivers";
  EXPECT_EQ(io[0]->flags & (UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR),
            UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR);
  ASSERT_EQ(io[0]->GetPlugCount(), 2);
  EXPECT_FALSE(audio.Input()->HasRealSource()) << "a wire from the I/O module is no real source";

  bench.Run(3 * bench.SubBlock());
  EXPECT_EQ(audio.states, (std::vector<StateChange>{{0, ST_STATIC}}));
  for (float s : audio.samples) ASSERT_FLOAT_EQ(s, 0.8f);
  ASSERT_EQ(value.values.size(), 1u);
  EXPECT_EQ(value.values[0].time, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(value.values[0].number), 0.25f);
  EXPECT_FALSE(bench.OnRunList(io[0]));
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, IoModTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace io_mod_test
}  // namespace wvtest
