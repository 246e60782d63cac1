// "Patch Copy" over a headless editor with a module that records its copies: the proposal, the
// range limits of the module's program count, the current program left out, an entry out of
// range, and the module going while the dialog is open.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "controls/dlg_assign_controller.h"
#include "controls/dlg_patch_mgr.h"
#include "document/ug_with_patches.h"
#include "patch/patch_parameter.h"
#include "platform/window/headless.h"
#include "platform/window/input.h"
#include "tests/patch/patch_panel_fixture.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"

namespace wvtest {
namespace dialogs_test {
namespace {

using namespace wv::win;

// A module whose program count and current program the test sets freely, and which only records
// the ranges it is asked to copy. Programs count from 0 here but from 1 in the dialog, so current
// = 4 is program 5 to the user.
class CopyModule : public CUG_with_patches {
 public:
  int GetCurrentPatch() override { return current; }
  int GetPatchCount() override { return count; }
  void CopyPrograms(int first, int last) override { copies.emplace_back(first, last); }

  int current = 4;
  int count = 128;
  std::vector<std::pair<int, int>> copies;
};

// Time stands still until a test adds to now, so the dialogs' timed checks run when the test
// decides and not by real delays.
class ManualClock : public Clock {
 public:
  std::uint32_t Milliseconds() override { return now; }
  std::uint32_t now = 1000;
};

class PatchCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&clock_);
    editor_ = TopLevel::OpenHeadless(screen_, POINT{0, 0}, SIZE{500, 300});
  }
  // The dialog goes before the editor window it was shown over. The clock is reset last, since
  // clock_ dies with the fixture and the global pointer must not outlive it.
  void TearDown() override {
    dialog_.reset();
    editor_.reset();
    SetClock(nullptr);
  }
  // The returned reference is valid until the next Open or TearDown. The module is passed by
  // reference and stays owned by the test, which lets a test destroy it while the dialog is open.
  dlg_patch_mgr& Open(CopyModule& module) {
    dialog_ = std::make_unique<dlg_patch_mgr>();
    EXPECT_TRUE(dialog_->Show(*editor_, module));
    return *dialog_;
  }
  std::u16string Text(int id) { return dialog_->GetDlgItem(id)->GetWindowText(); }

  ManualClock clock_;
  // Declared before the window and the dialog, so it is destroyed after them.
  HeadlessScreen screen_{SIZE{500, 300}};
  std::unique_ptr<TopLevel> editor_;
  std::unique_ptr<dlg_patch_mgr> dialog_;
};

TEST(PatchCopyRanges, TheCurrentProgramIsLeftOut) {
  struct Case {
    int from, to, current;
    std::vector<std::pair<int, int>> ranges;
  };
  // All numbers count from 0. The current program splits a range when inside it, shortens it when
  // at an end, and leaves it alone when outside, as with 5..5 at 4.
  const Case cases[] = {
      {0, 7, 4, {{0, 3}, {5, 7}}},  // 1 to 8 at 5: 1-4 and 6-8
      {7, 0, 4, {{0, 3}, {5, 7}}},  // either order
      {4, 4, 4, {}},                // 5 to 5 at 5: nothing
      {4, 7, 4, {{5, 7}}},          // shrinks at the start
      {0, 4, 4, {{0, 3}}},          // and at the end
      {5, 5, 4, {{5, 5}}},
      {4, 5, 4, {{5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " at " << c.current);
    const dlg_patch_mgr::Ranges r = dlg_patch_mgr::CopyRanges(c.from, c.to, c.current);
    std::vector<std::pair<int, int>> got;
    // Only the first count entries of first and last are read.
    for (int i = 0; i < r.count; ++i) got.emplace_back(r.first[i], r.last[i]);
    EXPECT_EQ(got, c.ranges);
  }
}

TEST_F(PatchCopyTest, ProposesTheNextProgramAndCopiesAroundTheCurrentOne) {
  CopyModule module;
  dlg_patch_mgr& dialog = Open(module);
  // The current program 4 is shown as 5, so the next one is proposed as 6 in both entries, a range
  // of one.
  EXPECT_EQ(Text(dlg_patch_mgr::kFromId), u"6");
  EXPECT_EQ(Text(dlg_patch_mgr::kToId), u"6");
  int lower = 0;
  int upper = 0;
  dialog.Item<UpDown>(dlg_patch_mgr::kToSpinId)->GetRange32(&lower, &upper);
  EXPECT_EQ(std::pair(lower, upper), std::pair(1, 128));
  screen_.Pump();
  EXPECT_FALSE(WriteSurfacePngIn(screen_.Snapshot(), "controls", "patch_copy").empty());

  DialogDriver driver(dialog);
  ASSERT_TRUE(driver.Type(dlg_patch_mgr::kFromId, u"1"));
  ASSERT_TRUE(driver.Type(dlg_patch_mgr::kToId, u"8"));
  screen_.Key(VK_RETURN, u'\r');  // "Copy ->" is the default button
  // Entries 1 and 8 become 0..7, and leaving out the current program 4 gives two separate copies.
  EXPECT_EQ(module.copies, (std::vector<std::pair<int, int>>{{0, 3}, {5, 7}}));
  EXPECT_FALSE(dialog.IsOpen());
}

TEST_F(PatchCopyTest, ASmallMemoryLimitsBothEntriesAndAnEntryOutOfRangeKeepsItOpen) {
  CaptureNotifier notifier;
  CopyModule module;
  module.count = 16;
  module.current = 15;  // the last program: 17 would be past the end
  dlg_patch_mgr& dialog = Open(module);
  EXPECT_EQ(Text(dlg_patch_mgr::kFromId), u"16");
  int lower = 0;
  int upper = 0;
  dialog.Item<UpDown>(dlg_patch_mgr::kFromSpinId)->GetRange32(&lower, &upper);
  EXPECT_EQ(upper, 16);
  DialogDriver driver(dialog);
  // Above the range, below it, not a number, and empty. The trace of the empty entry prints 0, its
  // terminator, so reading the first character is valid there too.
  for (const char16_t* entry : {u"17", u"0", u"x", u""}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(entry[0]));
    ASSERT_TRUE(driver.Type(dlg_patch_mgr::kToId, entry));
    ASSERT_TRUE(driver.Press(dlg_patch_mgr::kCopyId));
    EXPECT_TRUE(dialog.IsOpen());
    ASSERT_FALSE(notifier.messages.empty());
    EXPECT_EQ(notifier.messages.back().text, u"Please enter an integer between 1 and 16.");
  }
  EXPECT_TRUE(module.copies.empty());
  ASSERT_TRUE(driver.Type(dlg_patch_mgr::kToId, u"12"));
  ASSERT_TRUE(driver.Press(dlg_patch_mgr::kCopyId));  // 16 down to 12, 16 itself left out
  // From is still 16, so the entries are 15 and 11 counted from 0. Put in order they give 11..15,
  // and without the current program 15 the copy is 11..14.
  EXPECT_EQ(module.copies, (std::vector<std::pair<int, int>>{{11, 14}}));
}

TEST_F(PatchCopyTest, ClosesWhenTheModuleGoes) {
  auto module = std::make_unique<CopyModule>();
  dlg_patch_mgr& dialog = Open(*module);
  // The first step shows that passing time alone does not close the dialog; the second, after the
  // module is destroyed, shows that its absence does.
  clock_.now += 250;
  editor_->Pump();
  EXPECT_TRUE(dialog.IsOpen());
  module.reset();
  clock_.now += 250;
  editor_->Pump();
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_TRUE(editor_->Dialogs().empty());
}

// ----- Assign Controller, on a real patch manager -----

class AssignControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClock(&clock_);
    editor_ = TopLevel::OpenHeadless(screen_, POINT{0, 0}, SIZE{500, 300});
    CUG* osc = f_.AddModule(u"Osc");
    cutoff_ = f_.Create<PatchParameterFloat>(osc, Describe(0, DT_FLOAT, u"Cutoff", u"5"));
    ASSERT_NE(cutoff_, nullptr);
    f_.root.running = true;
  }
  void TearDown() override {
    dialog_.reset();
    editor_.reset();
    SetClock(nullptr);
  }
  // Writes both automation fields directly, without the dialog. Lengths are in bytes: 4 for the id
  // and two per UTF-16 character for the text, so "F07E7F" is 12 bytes with no terminator. Without
  // a second argument the text is written with length 0.
  void Store(std::int32_t id, const std::u16string& sysex = {}) {
    cutoff_->SetFieldRaw(FT_AUTOMATION, &id, 4, 0, -1);
    cutoff_->SetFieldRaw(FT_AUTOMATION_SYSEX, sysex.data(), static_cast<int>(sysex.size() * 2), 0,
                         -1);
  }
  dlg_assign_controller& Open() {
    dialog_ = std::make_unique<dlg_assign_controller>();
    EXPECT_TRUE(dialog_->Show(*editor_, f_.manager, cutoff_->GetHandle()));
    return *dialog_;
  }
  // Gives -1 when no row is selected.
  int Row(int id) { return dialog_->Item<ListBox>(id)->GetCurSel(); }
  bool Shown(int id) { return dialog_->GetDlgItem(id)->IsWindowVisible(); }
  // Unsigned, so ids with the top bit set, such as 0xFF000000, compare directly with the
  // hexadecimal constants.
  std::uint32_t Id() { return static_cast<std::uint32_t>(cutoff_->GetAutomationId()); }

  ManualClock clock_;
  HeadlessScreen screen_{SIZE{500, 300}};
  std::unique_ptr<TopLevel> editor_;
  PanelFixture f_;
  PatchParameterFloat* cutoff_ = nullptr;
  std::unique_ptr<dlg_assign_controller> dialog_;
};

TEST_F(AssignControllerTest, OpensOnTheStoredControllerAndWritesEachChangeAtOnce) {
  Store(0x02000007);
  dlg_assign_controller& dialog = Open();
  // The top byte of the id is the kind and the low part the number: 0x02000007 is kind 2,
  // controller 7. The row is not the kind byte, as kind 2 sits in row 1.
  EXPECT_EQ(Row(dlg_assign_controller::kKindsId), 1);  // "CC"
  EXPECT_EQ(Row(dlg_assign_controller::kNamesId), 7);
  EXPECT_TRUE(Shown(dlg_assign_controller::kNamesId));
  EXPECT_FALSE(Shown(dlg_assign_controller::kNumberId));
  // Resource 197: each control by id at the pixels of its dialog units.
  for (const DialogItem& item : dlg_assign_controller::Template().items) {
    SCOPED_TRACE(item.id);
    ASSERT_NE(dialog.GetDlgItem(item.id), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(item.id)->GetRectInParent(),
              DialogUnitsToPixels(item.x, item.y, item.cx, item.cy, dialog.BaseUnits()));
  }
  EXPECT_EQ(dialog.Item<ListBox>(dlg_assign_controller::kKindsId)->GetCount(), 13);
  EXPECT_EQ(dialog.Item<ListBox>(dlg_assign_controller::kNamesId)->GetCount(), 128);
  screen_.Pump();
  EXPECT_FALSE(WriteSurfacePngIn(screen_.Snapshot(), "controls", "assign_controller").empty());

  DialogDriver driver(dialog);
  // Counted before the change, so that only messages caused by choosing the new kind make the
  // later check pass.
  const std::size_t sent = f_.root.Sent("CCID").size();
  ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kKindsId, 2));  // "RPN"
  EXPECT_TRUE(Shown(dlg_assign_controller::kNumberId));
  EXPECT_FALSE(Shown(dlg_assign_controller::kNamesId));
  int lower = 0;
  int upper = 0;
  dialog.Item<UpDown>(dlg_assign_controller::kNumberSpinId)->GetRange32(&lower, &upper);
  EXPECT_EQ(upper, 16383);
  // Changing the kind replaces the top byte and keeps the number 7.
  EXPECT_EQ(Id(), 0x03000007u);
  EXPECT_GT(f_.root.Sent("CCID").size(), sent) << "the DSP twin hears it";

  struct Case {
    int row;
    std::u16string typed;
    std::uint32_t id;
  };
  // The cases run in order on the same open dialog. An empty entry means nothing is typed; those
  // two kinds end with a low part of 0 although the case before them left 16383 there.
  const Case cases[] = {
      {6, u"300", 0x1400007Fu},    // "Poly Gate": held to 127, not 300 & 0xFF
      {3, u"20000", 0x04003FFFu},  // "NRPN": held to 16383
      {0, u"", 0xFF000000u},       // "<none>"
      {12, u"", 0x06000000u},      // "Bender"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kKindsId, c.row));
    if (!c.typed.empty()) {
      ASSERT_TRUE(driver.Type(dlg_assign_controller::kNumberId, c.typed));
    }
    EXPECT_EQ(Id(), c.id);
  }
  ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kKindsId, 1));
  ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kNamesId, 74));
  // Row 74 is 0x4A in the low part.
  EXPECT_EQ(Id(), 0x0200004Au);
  ASSERT_TRUE(driver.Press(IDOK));
  // OK has nothing left to write, since each change was stored when it was made.
  EXPECT_EQ(Id(), 0x0200004Au);
}

TEST_F(AssignControllerTest, SysexIsShownInPairsStoredPlainAndCancelRestoresBoth) {
  Store(0x05000000, u"F07E7F");
  dlg_assign_controller& dialog = Open();
  EXPECT_EQ(Row(dlg_assign_controller::kKindsId), 4);
  ASSERT_TRUE(Shown(dlg_assign_controller::kSysexId));
  EXPECT_EQ(dialog.GetDlgItem(dlg_assign_controller::kSysexId)->GetWindowText(), u"F0 7E 7F");
  DialogDriver driver(dialog);
  ASSERT_TRUE(driver.Type(dlg_assign_controller::kSysexId, u"f0 7e 01"));
  // Stored without the spaces and in upper case, whatever way it was typed.
  EXPECT_EQ(cutoff_->GetSysex(), u"F07E01");
  // Changes the id as well as the text, so that Cancel has both fields to bring back.
  ASSERT_TRUE(driver.ChooseRow(dlg_assign_controller::kKindsId, 1));
  EXPECT_EQ(Id() >> 24, 2u);
  screen_.Key(VK_ESCAPE);
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_EQ(Id(), 0x05000000u);
  EXPECT_EQ(cutoff_->GetSysex(), u"F07E7F");
}

TEST_F(AssignControllerTest, AnIdWithoutAKindRowSelectsNothingAndWritesNothing) {
  for (const std::int32_t id : {-2, 0, 25 << 24, 1 << 24}) {
    SCOPED_TRACE(id);
    Store(id);
    dlg_assign_controller& dialog = Open();
    EXPECT_EQ(Row(dlg_assign_controller::kKindsId), -1);
    EXPECT_FALSE(Shown(dlg_assign_controller::kNumberId));
    DialogDriver driver(dialog);
    // Opening the dialog and accepting it must leave an id it cannot show exactly as it was.
    ASSERT_TRUE(driver.Press(IDOK));
    EXPECT_EQ(cutoff_->GetAutomationId(), id);
  }
}

TEST_F(AssignControllerTest, ClosesWhenTheParameterGoes) {
  Store(0x02000007);
  dlg_assign_controller& dialog = Open();
  clock_.now += 250;
  editor_->Pump();
  EXPECT_TRUE(dialog.IsOpen());
  // The dialog was given the parameter's handle, and the next timed check has to notice that the
  // parameter is gone. cutoff_ is not used after this point.
  f_.manager.RemoveModuleParameters(f_.modules[0].get());
  clock_.now += 250;
  editor_->Pump();
  EXPECT_FALSE(dialog.IsOpen());
}

}  // namespace
}  // namespace dialogs_test
}  // namespace wvtest
