// The text edit controls on the control bench: CMyEdit on a float or text parameter (commit on
// Enter and on focus loss only when typed, a host change while typing, read-only, whole long
// texts, sizes), CMyEdit2 multi-line, and the editable label's temporary editor.
#include <gtest/gtest.h>

#include "controls/control_fonts.h"
#include "controls/my_edit.h"
#include "controls/text_labels.h"
#include "panel/scroll_decorator.h"
#include "platform/text/codepage.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/control_bench.h"
#include "values/variable.h"

namespace wvtest {
namespace edits_test {
namespace {

using namespace wv::win;

// The factories below connect controls to these variables by address, so they live at namespace
// scope and outlast every bench. Their values also carry over from one test to the next: a test
// sets what it needs before it builds its bench, and g_multiline and g_mode are put back at the
// end of the tests that change them.
variable<std::u16string, MetaData_filename> g_text;
variable<bool, MetaData_none> g_multiline;
variable<short, MetaData_enum> g_mode;

// Each test calls this before building its ControlBench, because the bench's .control field picks
// a factory by the name registered here. Only "Edit" uses the parameter it is handed; "Edit2" and
// "Label2" work on the shared variables, so their tests read results from g_text instead of the
// bench parameter.
void RegisterEdits() {
  RegisterBenchControl(u"Edit", [](generic_parameter* p) {
    auto* edit = new CMyEdit();
    edit->SetParameter(p);
    return edit;
  });
  RegisterBenchControl(u"Read-Only Edit", [](generic_parameter*) {
    auto* edit = new CMyEdit(DT_FLOAT);
    // Set while the edit is still being made, with no parameter attached, so the read-only test
    // can tell this flag's effect from that of a later notification.
    edit->SetFlags(VO_READ_ONLY, true);
    return edit;
  });
  RegisterBenchControl(u"Edit2", [](generic_parameter*) {
    auto* edit = new CMyEdit2();
    edit->TextControl().ConnectTo(&g_text);
    edit->MultilineControl().ConnectTo(&g_multiline);
    return edit;
  });
  RegisterBenchControl(u"Label2", [](generic_parameter*) {
    auto* label = new CMyTextLabel2();
    label->TextControl().ConnectTo(&g_text);
    label->ModeControl().ConnectTo(&g_mode);
    return label;
  });
}

// Leaves the edit: the scrolling window takes the keyboard focus.
void FocusElsewhere(ControlBench& bench) {
  bench.Locked([&] {
    const auto scrolls = panel_designs::Find<ScrollDecorator>(&bench.effect->Editor()->View());
    // With no ScrollDecorator in the view this does nothing and the focus stays where it was.
    if (!scrolls.empty()) scrolls[0]->TakeFocus();
  });
}

// Control must be down around the 'A' for it to act as a shortcut. Text typed next replaces the
// selection; without this step it would be added to what the edit already shows, such as "0.5".
void SelectAll(ControlBench& bench) {
  bench.KeyDown(VK_CONTROL);
  bench.Key('A');
  bench.KeyUp(VK_CONTROL);
}

TEST(MyEdit, CommitsOnceWhenTypedAndNothingWhenOnlyVisited) {
  RegisterEdits();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Edit", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetWindowText(), u"0.5");
  // The baseline is read after the bench is set up, so writes made while the initial value was
  // applied do not count.
  const int writes = bench.Parameter().writes;
  bench.Click(5, 5);
  EXPECT_EQ(CVisualOb::s_keyboardFocus, edit);
  FocusElsewhere(bench);
  EXPECT_EQ(bench.Parameter().writes, writes) << "focus and leave write nothing";

  bench.Click(5, 5);
  SelectAll(bench);
  bench.Type(u"0.25");
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(bench.Parameter().writes, writes + 1) << "committed once";
  EXPECT_NE(Window::GetFocus(), static_cast<Window*>(edit)) << "the focus moved on";
  // The DSP value is read only after blocks have run, since the commit is made on the editor's
  // side and has to reach the processing side first.
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.25f);
  EXPECT_NEAR(bench.HostParameter(), 0.25f, 1e-6f);
  // Enter has already committed the text, so a further loss of focus must not write the same value
  // a second time.
  FocusElsewhere(bench);
  EXPECT_EQ(bench.Parameter().writes, writes + 1);
}

// A number's text that no number starts (a word, an emptied field, blanks) commits nothing: the
// value stays, and the edit shows its text again; a number with a unit after it is the number.
TEST(MyEdit, ANumbersTextThatNoNumberStartsCommitsNothing) {
  RegisterEdits();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Edit", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit>();
  ASSERT_NE(edit, nullptr);
  // Taken once for the whole loop, so a commit by any of the three rejected texts would also shift
  // the later checks, including the writes + 1 for "0.25 Hz".
  const int writes = bench.Parameter().writes;
  for (const char16_t* typed : {u"abc", u"", u"  "}) {
    bench.Click(5, 5);
    SelectAll(bench);
    // Needed for the empty case: typing u"" sends no characters, so the selected "0.5" would
    // otherwise stay and Enter would not meet an emptied field.
    bench.Key(VK_BACK);
    bench.Type(typed);
    bench.Key(VK_RETURN, 13);
    EXPECT_EQ(bench.Parameter().writes, writes) << "'" << wv::Utf16ToUtf8(typed) << "'";
    EXPECT_EQ(edit->GetWindowText(), u"0.5");
  }
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.5f);
  bench.Click(5, 5);
  SelectAll(bench);
  bench.Type(u"0.25 Hz");
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(bench.Parameter().writes, writes + 1);
  bench.Blocks();
  EXPECT_FLOAT_EQ(bench.DspValue(), 0.25f);
}

TEST(MyEdit, HostChangeWhileTypingReplacesTheTextWhichIsNeverCommitted) {
  RegisterEdits();
  ControlBench bench({.datatype = BenchDatatype::kFloat, .control = u"Edit", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit>();
  bench.Click(5, 5);
  SelectAll(bench);
  bench.Type(u"9");
  EXPECT_TRUE(edit->IsDirty());
  bench.SetHostParameter(0.3f);
  EXPECT_EQ(edit->GetWindowText(), u"0.3");
  EXPECT_FALSE(edit->IsDirty());
  // Counted after the host's change, so only a commit caused by leaving the edit could raise it.
  // The typed "9" is gone by then, and the value has to stay at the host's 0.3.
  const int writes = bench.Parameter().writes;
  FocusElsewhere(bench);
  EXPECT_EQ(bench.Parameter().writes, writes);
  bench.Blocks();
  EXPECT_NEAR(bench.DspValue(), 0.3f, 1e-6f);
}

TEST(MyEdit, ReadOnlyBeforeShowAndByNotification38) {
  RegisterEdits();
  ControlBench bench(
      {.datatype = BenchDatatype::kFloat, .control = u"Read-Only Edit", .initial = u"0.5"});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit>();
  EXPECT_TRUE(edit->IsReadOnly()) << "VO_READ_ONLY before Show";
  // The factory attached no parameter, so it is connected here; the edit then shows the
  // parameter's text and follows its SetEditable calls.
  bench.Locked([&] { edit->SetParameter(&bench.Parameter()); });
  EXPECT_EQ(edit->GetWindowText(), u"0.5");
  bench.Locked([&] { bench.Parameter().SetEditable(true); });
  EXPECT_FALSE(edit->IsReadOnly());
  EXPECT_FALSE(edit->TestFlags(VO_READ_ONLY));
  bench.Locked([&] { bench.Parameter().SetEditable(false); });
  EXPECT_TRUE(edit->IsReadOnly());
  // The edit is read-only again after SetEditable(false), so neither the typed "7" nor Enter may
  // alter the parameter's text.
  bench.Click(5, 5);
  bench.Type(u"7");
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(bench.Parameter().GetValueText(), u"0.5");
}

TEST(MyEdit, LongTextsCommitWholeAndSizesCountCharacters) {
  RegisterEdits();
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"Edit",
                      .initial = u"x",
                      .rect = {20, 20, 200, 44}});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit>();
  std::u16string text;
  // The letters cycle from a to z, so the last one, at index 299, is 'n' (299 % 26 = 13). A text
  // that is cut or loses a part compares unequal.
  for (int i = 0; i < 300; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
  bench.Click(5, 5);
  SelectAll(bench);
  bench.Type(text);
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(bench.Parameter().GetValueText(), text) << "not cut at 255";
  bench.Blocks();
  EXPECT_EQ(bench.DspValueText(), text);
  bench.Locked([&] {
    EXPECT_EQ(edit->GetDatatype(), DT_TEXT);
    const wv::gfx::SIZE c = controls::StyleNamed(edit, u"control_edit").GetCharSize();
    // Sizes are derived from the measured character size, not fixed pixels, so the check holds for
    // whatever font the style gets. With c.cx = 8 a text edit needs 6 * 8 + 2 = 50 pixels and a
    // number edit 34.
    EXPECT_EQ(edit->GetMinimumSize(), (wv::gfx::SIZE{6 * c.cx + 2, c.cy}));
    CMyEdit number(DT_FLOAT);
    EXPECT_EQ(number.GetMinimumSize(), (wv::gfx::SIZE{4 * c.cx + 2, c.cy}));
    EXPECT_EQ(number.GetFlags(), 0x10004u);
    EXPECT_EQ(CMyEdit(DT_TEXT).GetFlags(), 0x10010u);
  });
}

TEST(MyEdit2, EnterInsertsALineInAMultiLineEditAndTheFocusLossCommits) {
  RegisterEdits();
  g_text.SetValue(u"ab", nullptr);
  g_multiline.SetValue(true, nullptr);
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"Edit2",
                      .initial = {},
                      .rect = {20, 20, 200, 80}});
  ASSERT_TRUE(bench.Ok());
  auto* edit = bench.ControlAs<CMyEdit2>();
  EXPECT_EQ(edit->GetWindowText(), u"ab");
  EXPECT_NE(edit->GetStyle() & ES_MULTILINE, 0u);
  bench.Click(5, 5);
  // Moves the caret behind "ab" wherever the click put it; otherwise the line break could land
  // inside the text.
  bench.Key(VK_END);
  bench.Key(VK_RETURN, 13);
  bench.Type(u"c");
  // The line break is a single "\n" in the window text, and it is committed in that form too.
  EXPECT_EQ(edit->GetWindowText(), u"ab\nc");
  EXPECT_EQ(g_text.GetValue(), u"ab") << "Enter did not commit";
  FocusElsewhere(bench);
  EXPECT_EQ(g_text.GetValue(), u"ab\nc");
  g_multiline.SetValue(false, nullptr);
}

TEST(TextLabel2, AClickOpensAnEditorOverItWhoseCommitChangesTheText) {
  RegisterEdits();
  g_text.SetValue(u"Old", nullptr);
  g_mode.SetValue(0, nullptr);
  ControlBench bench({.datatype = BenchDatatype::kText,
                      .control = u"Label2",
                      .initial = {},
                      .rect = {20, 20, 120, 44}});
  ASSERT_TRUE(bench.Ok());
  auto* label = bench.ControlAs<CMyTextLabel2>();
  ASSERT_NE(label, nullptr);
  CWavoricViewBase* view = &bench.effect->Editor()->View();
  bench.Locked([&] {
    EXPECT_EQ(label->Measure(20000, 20000), (wv::gfx::SIZE{10, 10})) << "kept size, panel view";
    // Without the keep flags Measure returns the label's own smaller size. They are set again
    // below so that the rest of the test runs on the label as it was.
    label->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, false);
    EXPECT_EQ(label->Measure(20000, 20000), (wv::gfx::SIZE{4, 4}));
    label->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, true);
  });
  // Later counts are compared with this one, so the test sees both that one editor is made and
  // that it is deleted, not merely taken off the panel.
  const int live = CMyEdit2::InstanceCount();
  bench.Click(5, 5);
  std::vector<CMyEdit2*> editors = panel_designs::Find<CMyEdit2>(view);
  ASSERT_EQ(editors.size(), 1u);
  EXPECT_EQ(CMyEdit2::InstanceCount(), live + 1);
  CMyEdit2* editor = editors[0];
  EXPECT_EQ(Window::GetFocus(), static_cast<Window*>(editor));
  EXPECT_EQ(editor->GetWindowText(), u"Old");
  bench.Locked([&] {
    EXPECT_EQ(editor->GetWindowRect().left, bench.OnScreen().left) << "over the label";
    EXPECT_EQ(editor->GetWindowRect().top, bench.OnScreen().top);
  });
  // There is no SelectAll here: the result "New", not "OldNew", shows that typing replaces the
  // text the editor opened with.
  bench.Type(u"New");
  // Losing the focus commits the text and deletes the editor, so the editor pointer must not be
  // used from here on.
  FocusElsewhere(bench);
  EXPECT_EQ(g_text.GetValue(), u"New");
  EXPECT_TRUE(panel_designs::Find<CMyEdit2>(view).empty()) << "the editor left the panel";
  EXPECT_EQ(CMyEdit2::InstanceCount(), live) << "and was deleted";
  bench.Idle();

  // Enter opens one too; "Read-Only" opens none.
  bench.Locked([&] { label->TakeFocus(); });
  bench.Key(VK_RETURN, 13);
  EXPECT_EQ(panel_designs::Find<CMyEdit2>(view).size(), 1u);
  EXPECT_EQ(CMyEdit2::InstanceCount(), live + 1);
  // Nothing was typed this time; leaving still has to remove and delete the editor.
  FocusElsewhere(bench);
  EXPECT_TRUE(panel_designs::Find<CMyEdit2>(view).empty());
  EXPECT_EQ(CMyEdit2::InstanceCount(), live);
  // Changed only once the previous editor is gone, so the empty search below can only mean that
  // the click opened none.
  g_mode.SetValue(1, nullptr);
  bench.Click(5, 5);
  EXPECT_TRUE(panel_designs::Find<CMyEdit2>(view).empty()) << "read-only: no editor";
  EXPECT_EQ(CMyEdit2::InstanceCount(), live);
  g_mode.SetValue(0, nullptr);
}

}  // namespace
}  // namespace edits_test
}  // namespace wvtest
