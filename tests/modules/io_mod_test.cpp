/*
 * Checks how an I/O module feeds the defaults of unconnected inputs to another module. The parent
 * hands out the I/O module, the receiver's two pins are given default texts, and opening the I/O
 * module then sends each value once. The receiver records what it is told, so the test can compare
 * times, states and values. The order matters: master, parent and run list are set up first, then
 * the defaults, then Open, then the blocks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/samp_block.h"
#include "modules/utility/ug_io_mod.h"
#include "tests/support/test_audio_master.h"

namespace {

using wvtest::TestAudioMaster;

// Hands out the I/O module as the driver of unconnected inputs, as a container does.
class Parent : public ug_base {
 public:
  ug_base* ProvideDriverModule(bool) override { return io; }
  ug_base* io = nullptr;
};

class IoReceiver : public ug_base {
 public:
  explicit IoReceiver(IWvAudioMaster* engine) : ug_base(engine) {
    for (int datatype : {DT_AUDIO, DT_FLOAT}) {
      AddPlug(std::make_unique<UPlug>(this, DR_IN, datatype))->CreateValueStorage(BlockSize());
    }
    // Pins follow the order of the loop above, so pin 1 is the DT_FLOAT one.
    float_value = GetPlug(1)->VariableAs<float>();
  }
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override {
    changes.push_back({time, wire->to->index, state});
  }
  struct Change {
    SampleTime time;
    int pin;
    state_type state;
  };
  std::vector<Change> changes;
  float* float_value;
};

TEST(IoModTest, AnnouncesDefaultsAtOpenThenSleeps) {
  TestAudioMaster master(32);
  Parent parent;
  ug_io_mod io;
  io.master = &master;
  parent.io = &io;
  IoReceiver receiver(&master);
  receiver.parent = &parent;
  master.InsertInRunList(&receiver);
  EXPECT_EQ(io.flags & (UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR),
            UGF_IO_PASSTHROUGH | UGF_POLY_AGGREGATOR);

  receiver.GetPlug(0)->SetDefault(u"8");
  receiver.GetPlug(1)->SetDefault(u"0.25");
  // One plug for each of the two defaults, present before Open.
  ASSERT_EQ(io.GetPlugCount(), 2);
  // A connection from the I/O module is no real source.
  EXPECT_FALSE(receiver.GetPlug(0)->HasRealSource());

  io.Open();
  master.ProcessBlock(32);
  master.ProcessBlock(32);  // the receiver ran before the I/O module in the first block
  ASSERT_EQ(receiver.changes.size(), 2u);
  for (const auto& c : receiver.changes) {
    EXPECT_EQ(c.time, 0);
    EXPECT_EQ(c.state, ST_STATIC);
  }
  // The audio default arrives as a tenth of its text, 8 as 0.8, while the float default arrives as
  // written.
  EXPECT_FLOAT_EQ(receiver.GetPlug(0)->GetSamplePtr()[0], 0.8f);
  EXPECT_FLOAT_EQ(*receiver.float_value, 0.25f);
  EXPECT_FALSE(master.InRunList(&io));
  // The receiver is destroyed before the master, so it leaves the run list first.
  master.RemoveFromRunList(&receiver);
}

}  // namespace
