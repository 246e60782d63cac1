/*
 * Checks how a ug_base finds its way through parent links and wires, and what the sinc table it
 * gets from its engine contains. The first test sets parent and designObject by hand on stack
 * modules, then reads the path, container and downstream module back. The second makes sure two
 * modules on one engine get the same table, then checks its rows through that pointer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "engine/lookup_table.h"
#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"

namespace ug_base_tree_test {
namespace {

class Titled final : public IModuleDesignObject {
 public:
  explicit Titled(std::u16string title) : title_(std::move(title)) {}
  std::u16string GetTitle() const override { return title_; }
  int GetHandle() const override { return 1; }
  std::atomic<bool>& RefreshPending() override { return pending_; }

 private:
  std::u16string title_;
  std::atomic<bool> pending_{false};
};

TEST(UgBaseTree, PathAndDownstreamModule) {
  WvAudioMaster master;
  ug_base root(&master), container(&master), module(&master), target(&master);
  Titled r(u"R"), c(u"C"), m(u"M");
  root.designObject = &r;
  container.designObject = &c;
  module.designObject = &m;
  container.parent = &root;
  module.parent = &container;
  // Titles run from the outermost parent inwards, each followed by a slash, so even the root alone
  // ends in one.
  EXPECT_EQ(module.GetPath(), u"R/C/M/");
  EXPECT_EQ(root.GetPath(), u"R/");
  EXPECT_EQ(module.GetContainer(), &container);
  EXPECT_EQ(module.GetVoice(), nullptr) << "a plain parent has no voices";

  EXPECT_EQ(module.GetDownstreamModule(), nullptr);
  UPlug* out = module.AddPlug(std::make_unique<UPlug>(&module, DR_OUT, DT_FLOAT));
  out->CreateValueStorage(32);
  module.AddPlug(std::make_unique<UPlug>(&module, DR_OUT, DT_FLOAT))->CreateValueStorage(32);
  UPlug* in = target.AddPlug(std::make_unique<UPlug>(&target, DR_IN, DT_FLOAT));
  in->CreateValueStorage(32);
  module.ConnectPlugs(out, in);
  EXPECT_EQ(module.GetDownstreamModule(), &target) << "found past an unwired later output";
}

TEST(UgBaseTree, SincTableRowsAreNormalisedAndShared) {
  WvAudioMaster master;
  ug_base a(&master), b(&master);
  ULookup* table = a.GetSincInterpolationTable();
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->initialised);
  EXPECT_EQ(b.GetSincInterpolationTable(), table) << "one table per instance";
  EXPECT_FLOAT_EQ(table->GetValue(3), 1.0f);
  for (int j : {0, 1, 2, 4, 5, 6, 7}) EXPECT_NEAR(table->GetValue(j), 0.0f, 1e-6f) << j;
  // The bound is inclusive: 33 rows of 8 taps, the last starting at index 256. Weights that sum to
  // 1 keep a constant signal at its level.
  for (int row = 0; row <= 32; ++row) {
    double sum = 0.0;
    for (int j = 0; j < 8; ++j) sum += table->GetValue(row * 8 + j);
    EXPECT_NEAR(sum, 1.0, 1e-5) << row;
  }
  // Row 32 is row 0 one sample on.
  EXPECT_FLOAT_EQ(table->GetValue(32 * 8 + 4), 1.0f);
  // Half way between samples the two nearest taps weigh the same.
  EXPECT_NEAR(table->GetValue(16 * 8 + 3), table->GetValue(16 * 8 + 4), 1e-6f);
}

}  // namespace

}  // namespace ug_base_tree_test
