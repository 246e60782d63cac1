// Window controls on the headless screen with the fake clock: the look of each state (one table,
// PNGs in test-output/window), the edit window's keys (one table), the mouse, the clipboard,
// notifications, enabling, hover and the caret's blink.
#include "platform/window/controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/text/codepage.h"
#include "platform/window/ui_lock.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace controls_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::RECT;
using namespace wv::win;

// The parent of the controls: fills the top-level, records the notifications that reach it.
class Parent : public Window {
 public:
  // Id and code pairs in the order they arrive. Focus changes can land here too, so tests clear
  // the list once set-up is done, or pick one code out with Count.
  std::vector<std::pair<int, unsigned>> notes;

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override {
    dc.FillRect(GetClientRect(), wv::gfx::Brush(0xFFFFFF));
  }
  // Takes the note whatever its id or code, so a control that reports too much shows up in the
  // list instead of being filtered out here.
  bool OnControlNotify(Window*, int id, unsigned code) override {
    notes.emplace_back(id, code);
    return true;
  }
};

// The using-declaration makes `screen` public: the lambdas of kLooks are not members of the
// fixture, yet they have to move the pointer and press buttons through it.
class ControlsTest : public WindowTest {
 public:
  using WindowTest::screen;

 protected:
  ControlsTest() {
    // The tests place their controls in the client coordinates of this 300 by 200 area, and turn
    // them into screen points with ClientToScreen before using the mouse.
    parent.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    screen.Pump();
    screen.Click(MouseButton::kLeft, POINT{340, 230});  // the top-level takes the keyboard
  }
  // Adds up a comparison that is 0 or 1 per note, over all control ids since the last clear. A
  // test of one control must therefore keep the others quiet or clear the list first.
  int Count(unsigned code) const {
    int n = 0;
    for (const auto& note : parent.notes) n += note.second == code;
    return n;
  }
  // The control's area on the screen snapshot.
  RECT OnScreen(const Window& w) const { return w.GetWindowRect(); }

  // As a member of the derived fixture it is destroyed before the base's `top`, which it was
  // created in. Controls local to a test body are gone earlier still, so a child does not outlive
  // its parent.
  Parent parent;
};

// ----- The look of each state -----

struct Look {
  // Used three ways: the failure trace, the end of the PNG's file name, and the key for the extra
  // alignment checks. Two equal names would write to the same PNG, and renaming
  // "static_three_ways" without the test would silently drop its checks.
  const char* name;
  // Appends the controls it creates to the vector, which owns them. It must add at least one, as
  // the first is the one handed to `check`.
  std::function<void(ControlsTest&, Parent&, std::vector<std::unique_ptr<Control>>&)> make;
  // Checks on the snapshot, with the control's screen rectangle.
  std::function<void(const wv::gfx::Surface&, const RECT&, Control&)> check;
};

// Samples halfway across but just 3 px below the top edge, so that the pixel is plain face above
// the caption. For the button at 20..120 by 20..44 that is client point (50, 3); halfway down, a
// letter could be hit.
COLORREF Centre(const wv::gfx::Surface& s, const RECT& r) {
  return ColorAt(s, (r.left + r.right) / 2, r.top + 3);
}

// The button is 100 by 24 px, so the client point {50, 12} used by the rows below is its middle.
// `style` adds to the usual bits, as WS_DISABLED does for the disabled look.
std::unique_ptr<Control> MakeButton(Parent& p, unsigned style = 0) {
  auto b = std::make_unique<Button>();
  b->Create(p, WS_VISIBLE | WS_CHILD | WS_TABSTOP | style, RECT{20, 20, 120, 44}, 1, u"Press");
  return b;
}

std::unique_ptr<Control> MakeEdit(Parent& p, std::u16string_view text, unsigned style = 0) {
  auto e = std::make_unique<Edit>();
  // The border takes the outermost pixel on each side, which is why the checks look for the focus
  // ring at r.left and inset by 1 to see the bare face.
  e->Create(p, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | style, RECT{20, 20, 160, 40},
            1);
  // Set from code after creation, also for an ES_READONLY edit: read-only bars the user's keys,
  // not this call, and the read-only row relies on its text being there.
  e->SetWindowText(text);
  return e;
}

// The rows run in order on one shared parent and screen. A row may leave the pointer on its
// control or the mouse button down, because the test's loop undoes both before the next.
const Look kLooks[] = {
    {"button_normal", [](auto&, Parent& p, auto& c) { c.push_back(MakeButton(p)); },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(Centre(s, r), GetControlColours().face);
       EXPECT_EQ(ColorAt(s, r.left, r.top + 5), GetControlColours().border);
       EXPECT_GT(CountColor(s, r, GetControlColours().text), 0) << "the caption";
     }},
    {"button_hover",
     [](ControlsTest& t, Parent& p, auto& c) {
       c.push_back(MakeButton(p));
       // Pumped before the pointer arrives, so the button first exists in its normal state and the
       // hover look has to come from the move.
       t.screen.Pump();
       t.screen.MoveTo(c.back()->ClientToScreen({50, 12}));
     },
     [](const auto& s, const RECT& r, Control& c) {
       EXPECT_TRUE(c.IsHovered());
       EXPECT_EQ(Centre(s, r), GetControlColours().face_hover);
     }},
    {"button_pressed",
     [](ControlsTest& t, Parent& p, auto& c) {
       c.push_back(MakeButton(p));
       t.screen.Pump();
       // Pressed and not released, so that the snapshot catches the button held down. The release
       // comes at the end of the loop in EachStateLooksItsOwn.
       t.screen.Press(MouseButton::kLeft, c.back()->ClientToScreen({50, 12}));
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(Centre(s, r), GetControlColours().face_pressed);
     }},
    {"button_focused",
     [](ControlsTest& t, Parent& p, auto& c) {
       c.push_back(MakeButton(p));
       c.back()->SetFocus();
     },
     [](const auto& s, const RECT& r, Control&) {
       // A button keeps its border in the outermost column and draws the ring one pixel inside it;
       // an edit, checked further down, shows the ring in the border column itself.
       EXPECT_EQ(ColorAt(s, r.left + 1, r.top + 5), GetControlColours().focus_ring);
       EXPECT_EQ(Centre(s, r), GetControlColours().face);
     }},
    {"button_disabled",
     [](ControlsTest& t, Parent& p, auto& c) {
       c.push_back(MakeButton(p, WS_DISABLED));
       t.screen.Pump();
       // The pointer is put over the disabled button on purpose: without it, the check for the
       // plain face would pass even if disabled buttons lit up.
       t.screen.MoveTo(c.back()->ClientToScreen({50, 12}));
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(Centre(s, r), GetControlColours().face) << "no hover face";
       EXPECT_GT(CountColor(s, r, GetControlColours().disabled_text), 0);
       EXPECT_EQ(CountColor(s, r, GetControlColours().text), 0);
     }},
    {"edit_empty", [](auto&, Parent& p, auto& c) { c.push_back(MakeEdit(p, u"")); },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(Centre(s, r), GetControlColours().edit_face);
       // Leaves out the 1-px border. The row never focuses the edit, so there is no caret either
       // and the inside must be one flat colour.
       EXPECT_EQ(CountUnlike(s, wv::gfx::RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
                             GetControlColours().edit_face),
                 0);
     }},
    {"edit_text_and_selection",
     [](ControlsTest& t, Parent& p, auto& c) {
       c.push_back(MakeEdit(p, u"Selected text"));
       c.back()->SetFocus();
       // Characters 0 to 7, "Selected", get the selection colour; " text" stays outside it, so
       // that both colours can be looked for in one picture.
       static_cast<Edit&>(*c.back()).SetSel(0, 8);
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_GT(CountColor(s, r, GetControlColours().selection), 40);
       EXPECT_GT(CountColor(s, r, GetControlColours().text), 0) << "the unselected part";
       EXPECT_EQ(ColorAt(s, r.left, r.top + 5), GetControlColours().focus_ring);
     }},
    {"edit_read_only",
     [](auto&, Parent& p, auto& c) { c.push_back(MakeEdit(p, u"Fixed", ES_READONLY)); },
     [](const auto& s, const RECT& r, Control&) {
       // Sampled near the right end, well clear of a short text that starts at the left.
       EXPECT_EQ(ColorAt(s, r.right - 4, r.top + 4), GetControlColours().edit_readonly_face);
       EXPECT_GT(CountColor(s, r, GetControlColours().text), 0);
     }},
    {"edit_disabled",
     [](auto&, Parent& p, auto& c) { c.push_back(MakeEdit(p, u"Off", WS_DISABLED)); },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(ColorAt(s, r.right - 4, r.top + 4), GetControlColours().edit_readonly_face);
       EXPECT_GT(CountColor(s, r, GetControlColours().disabled_text), 0);
       EXPECT_EQ(CountColor(s, r, GetControlColours().text), 0);
     }},
    {"edit_300_characters_at_the_caret",
     [](ControlsTest& t, Parent& p, auto& c) {
       std::u16string text;
       // Runs through the alphabet again and again: character 25 is z, character 26 is a again.
       for (int i = 0; i < 300; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
       c.push_back(MakeEdit(p, text));
       auto& edit = static_cast<Edit&>(*c.back());
       edit.SetFocus();
       // Equal ends make a bare caret, here after the last of the 300 characters. SetSel is
       // followed by ScrollCaret to bring that place into view.
       edit.SetSel(300, 300);
       edit.ScrollCaret();
     },
     [](const auto& s, const RECT& r, Control& c) {
       auto& edit = static_cast<Edit&>(c);
       EXPECT_GT(edit.GetScrollX(), 1000) << "scrolled to the end";
       // The caret: a column of ink at the right end of the text area.
       const int x = r.right - 3;
       // Relies on the caret being in the lit half of its blink: it has just been focused and the
       // loop does not advance the fake clock.
       EXPECT_EQ(ColorAt(s, x, (r.top + r.bottom) / 2), GetControlColours().text);
     }},
    {"static_three_ways",
     [](auto&, Parent& p, auto& c) {
       int y = 20;
       // Tops at 20, 44 and 68 with a height of 18, so the labels do not overlap. The order left,
       // centre, right is what the indexes into `lefts` in the test depend on.
       for (unsigned align : {SS_LEFT, SS_CENTER, SS_RIGHT}) {
         auto label = std::make_unique<StaticText>();
         label->Create(p, WS_VISIBLE | WS_CHILD | align, RECT{20, y, 220, y + 18}, 1, u"Label");
         c.push_back(std::move(label));
         y += 24;
       }
     },
     [](const auto& s, const RECT&, Control&) {}},
};

TEST_F(ControlsTest, EachStateLooksItsOwn) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    std::vector<std::unique_ptr<Control>> made;
    look.make(*this, parent, made);
    screen.Pump();
    const wv::gfx::Surface snapshot = screen.Snapshot();
    WriteWindowPng(snapshot, std::string("control_") + look.name);
    // An assertion that ends the test, since the next line reads made[0].
    ASSERT_FALSE(made.empty());
    look.check(snapshot, OnScreen(*made[0]), *made[0]);
    // Done here because `check` is given the first control alone, while alignment can be judged
    // only by comparing all three labels.
    if (std::string(look.name) == "static_three_ways") {
      std::vector<int> lefts;
      for (auto& label : made) {
        const RECT r = OnScreen(*label);
        // Each label is copied to a surface of its own size, so that the ink's bounds come out
        // relative to the label and can be compared between labels.
        wv::gfx::Surface part(r.Width(), r.Height());
        wv::gfx::DeviceContext to(&part);
        // The context wants a non-const surface; the cast is harmless here as `from` serves just
        // as the source of the BitBlt.
        wv::gfx::DeviceContext from(const_cast<wv::gfx::Surface*>(&snapshot));
        to.BitBlt(0, 0, r.Width(), r.Height(), from, r.left, r.top);
        const RECT ink = InkBounds(part, GetControlColours().static_face);
        lefts.push_back(ink.left);
        // The third label is the right-aligned one. Its width is 200, so the ink must reach 198 or
        // more.
        if (lefts.size() == 3) {
          EXPECT_GE(ink.right, r.Width() - 2) << "right-aligned";
        }
      }
      EXPECT_LE(lefts[0], 2);
      // In a 200 px label centred ink starts at (200 - width) / 2: a word 30 px wide would start
      // at 85. The bound of 60 allows for fonts up to 80 px for the word.
      EXPECT_GT(lefts[1], 60);
      EXPECT_GT(lefts[2], lefts[1]);
    }
    // Puts the shared state back for the next row. The controls go before the mouse button is
    // released, so the held button of "button_pressed" is no longer there to receive the release.
    parent.notes.clear();
    made.clear();
    screen.MoveTo({0, 0});
    screen.Release(MouseButton::kLeft, {0, 0});
    screen.Pump();
  }
}

// ----- The edit window's keys -----

struct Stroke {
  int key;
  // The character the key brings along, 0 for keys that type nothing. Enter needs both: VK_RETURN
  // with 13.
  char16_t ch = 0;
  bool shift = false;
  bool ctrl = false;
};
using Strokes = std::vector<Stroke>;

Strokes Type(std::u16string_view text) {
  Strokes out;
  for (char16_t c : text) out.push_back({c >= u'a' && c <= u'z' ? c - u'a' + 'A' : 'X', c});
  return out;
}
// K, S, C and CS make a stroke without a character: the key plain, with Shift, with Ctrl, and with
// both.
Stroke K(int key) { return {key}; }
Stroke S(int key) { return {key, 0, true}; }
Stroke C(int key) { return {key, 0, false, true}; }
Stroke CS(int key) { return {key, 0, true, true}; }
// Takes the left side by value and appends to that copy. A braced list cannot be an operand of +,
// hence the explicit Strokes{...} in the table.
Strokes operator+(Strokes a, const Strokes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct KeyCase {
  const char* name;
  std::u16string text;
  // This and the other positions count UTF-16 units, so a surrogate pair takes up two.
  int caret;
  Strokes keys;
  std::u16string want_text;
  int want_caret;
  // Start is the lower end even when the caret sits there: Shift+Left twice from 5 gives caret 3
  // and selection 3 to 5. Without a selection both equal the caret.
  int want_sel_start;  // the selection [start, end)
  int want_sel_end;
  // How many EN_CHANGE notes the keys cause. Keys that alter nothing, such as Backspace at 0, must
  // cause none.
  int want_changes;
  unsigned style = 0;
};

// Four units long: a at 0, the pair at 1 and 2, b at 3. The caret may rest at 1 or 3 but not at 2.
const std::u16string kEmoji = u"a\U0001F600b";  // a, a surrogate pair, b

// Undo has one level and toggles: typing "cd" is 2 changes, Ctrl+Z removes both letters as the
// 3rd, and a second Ctrl+Z brings them back as the 4th. Backspaces are not grouped: two of them on
// "abc" leave "a", and Ctrl+Z returns to "ab". Going down from column 3 of "abc" to the line "d"
// stops at its end, position 5. Replacing a selection by typing counts as one change.
const KeyCase kKeyCases[] = {
    {"typing", u"ab", 2, Type(u"cd"), u"abcd", 4, 4, 4, 2},
    {"typing in the middle", u"ad", 1, Type(u"bc"), u"abcd", 3, 3, 3, 2},
    {"shift left twice selects", u"hello", 5, {S(VK_LEFT), S(VK_LEFT)}, u"hello", 3, 3, 5, 0},
    {"typing replaces the selection", u"hello", 5, Strokes{S(VK_LEFT), S(VK_LEFT)} + Type(u"p"),
     u"help", 4, 4, 4, 1},
    {"left collapses a selection",
     u"hello",
     5,
     {S(VK_LEFT), S(VK_LEFT), K(VK_LEFT)},
     u"hello",
     3,
     3,
     3,
     0},
    {"ctrl left by words",
     u"one two three",
     13,
     {C(VK_LEFT), C(VK_LEFT)},
     u"one two three",
     4,
     4,
     4,
     0},
    {"ctrl right by words",
     u"one two three",
     0,
     {C(VK_RIGHT), C(VK_RIGHT)},
     u"one two three",
     8,
     8,
     8,
     0},
    {"ctrl shift right selects a word", u"one two", 0, {CS(VK_RIGHT)}, u"one two", 4, 0, 4, 0},
    {"home and end", u"abc", 1, {K(VK_HOME)}, u"abc", 0, 0, 0, 0},
    {"shift end", u"abc", 1, {S(VK_END)}, u"abc", 3, 1, 3, 0},
    {"backspace at 0", u"abc", 0, {K(VK_BACK)}, u"abc", 0, 0, 0, 0},
    {"delete at the end", u"abc", 3, {K(VK_DELETE)}, u"abc", 3, 3, 3, 0},
    {"backspace", u"abc", 2, {K(VK_BACK)}, u"ac", 1, 1, 1, 1},
    {"delete", u"abc", 1, {K(VK_DELETE)}, u"ac", 1, 1, 1, 1},
    {"ctrl backspace a word", u"one two", 7, {C(VK_BACK)}, u"one ", 4, 4, 4, 1},
    {"ctrl z undoes the typing", u"ab", 2, Type(u"cd") + Strokes{C('Z')}, u"ab", 2, 2, 2, 3},
    {"ctrl z twice redoes", u"ab", 2, Type(u"cd") + Strokes{C('Z'), C('Z')}, u"abcd", 4, 4, 4, 4},
    {"ctrl z after a delete", u"abc", 3, {K(VK_BACK), K(VK_BACK), C('Z')}, u"ab", 2, 2, 2, 3},
    {"ctrl a then typing", u"abc", 1, Strokes{C('A')} + Type(u"x"), u"x", 1, 1, 1, 1},
    {"enter in a multi-line edit",
     u"ab",
     1,
     {{VK_RETURN, 13}},
     u"a\nb",
     2,
     2,
     2,
     1,
     ES_MULTILINE | ES_WANTRETURN},
    {"enter in a single-line edit", u"ab", 1, {{VK_RETURN, 13}}, u"ab", 1, 1, 1, 0},
    {"up and down between lines", u"abc\nde", 5, {K(VK_UP)}, u"abc\nde", 1, 1, 1, 0, ES_MULTILINE},
    {"down to a shorter line ends it",
     u"abc\nd",
     3,
     {K(VK_DOWN)},
     u"abc\nd",
     5,
     5,
     5,
     0,
     ES_MULTILINE},
    {"home and end of a line",
     u"abc\nde",
     5,
     {K(VK_END), S(VK_HOME)},
     u"abc\nde",
     4,
     4,
     6,
     0,
     ES_MULTILINE},
    {"a surrogate pair moves as one", kEmoji, 3, {K(VK_LEFT)}, kEmoji, 1, 1, 1, 0},
    {"a surrogate pair is deleted as one", kEmoji, 3, {K(VK_BACK)}, u"ab", 1, 1, 1, 1},
    {"delete before a surrogate pair", kEmoji, 1, {K(VK_DELETE)}, u"ab", 1, 1, 1, 1},
    {"shift right over a surrogate pair", kEmoji, 1, {S(VK_RIGHT)}, kEmoji, 3, 1, 3, 0},
    {"copy then paste", u"abc", 3, {C('A'), C('C'), K(VK_END), C('V')}, u"abcabc", 6, 6, 6, 1},
    {"cut then paste", u"abc", 3, {S(VK_HOME), C('X'), C('V'), C('V')}, u"abcabc", 6, 6, 6, 3},
    {"read-only moves and selects only", u"abc", 3, Type(u"x") + Strokes{K(VK_BACK), S(VK_LEFT)},
     u"abc", 2, 2, 3, 0, ES_READONLY},
};

TEST_F(ControlsTest, EditKeys) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    // A new edit for every case, so no undo history carries over. The clipboard is not reset,
    // which is why the paste cases copy or cut first.
    Edit edit;
    edit.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | c.style,
                RECT{10, 10, 200, 90}, 7);
    edit.SetWindowText(c.text);
    edit.SetFocus();
    edit.SetSel(c.caret, c.caret);
    // Must follow the set-up above: whatever setting the text and the focus reports is not to be
    // counted with the keys.
    parent.notes.clear();
    for (const Stroke& s : c.keys) {
      // The modifiers go down before the key and up after it for each stroke, so none stays held
      // into the next stroke or case.
      if (s.shift) screen.KeyDown(VK_SHIFT);
      if (s.ctrl) screen.KeyDown(VK_CONTROL);
      screen.Key(s.key, s.ch);
      if (s.ctrl) screen.KeyUp(VK_CONTROL);
      if (s.shift) screen.KeyUp(VK_SHIFT);
    }
    EXPECT_EQ(edit.GetWindowText(), c.want_text);
    EXPECT_EQ(edit.GetCaret(), c.want_caret);
    int start = 0;
    int end = 0;
    edit.GetSel(&start, &end);
    EXPECT_EQ(start, c.want_sel_start);
    EXPECT_EQ(end, c.want_sel_end);
    EXPECT_EQ(Count(EN_CHANGE), c.want_changes);
    for (const auto& note : parent.notes) EXPECT_EQ(note.first, 7) << "the control id";
  }
}

// ----- The mouse, the clipboard and the rest -----

// The word a double click selects: a run of word characters, a number whole with its sign,
// point and exponent, a run of blanks, else one character.
TEST(WordAtTest, WordsNumbersBlanksAndSigns) {
  struct Case {
    const char16_t* text;
    // The index of the character under the pointer; it may equal the length, as in the last row,
    // where the result is empty.
    std::size_t at;
    const char16_t* word;
  };
  // The sign depends on what comes before it: in "x = -1.5e-3;" the minus at 4 belongs to the
  // number, while in "x-1" it follows a name and stands alone, so index 2 gives just "1".
  const Case cases[] = {
      {u"5 * sin(x/PI)", 8, u"x"},
      {u"5 * sin(x/PI)", 11, u"PI"},
      {u"5 * sin(x/PI)", 5, u"sin"},
      {u"5 * sin(x/PI)", 0, u"5"},
      {u"5 * sin(x/PI)", 2, u"*"},
      {u"5 * sin(x/PI)", 7, u"("},
      {u"-7.9", 0, u"-7.9"},
      {u"-7.9", 2, u"-7.9"},
      {u"-7.9", 3, u"-7.9"},
      {u"1.00", 1, u"1.00"},
      {u"x = -1.5e-3;", 7, u"-1.5e-3"},
      {u"x = -1.5e-3;", 4, u"-1.5e-3"},
      {u"x-1", 2, u"1"},
      {u"x-1", 1, u"-"},
      {u"x2 + 3", 1, u"x2"},
      {u"2x", 0, u"2x"},
      {u"a  b", 1, u"  "},
      {u"grüße", 2, u"grüße"},
      {u"abc", 3, u""},
  };
  for (const Case& c : cases) {
    const std::u16string_view text(c.text);
    // A half-open range, so last - first is the length and an empty word has both ends equal.
    const auto [first, last] = WordAt(text, c.at);
    EXPECT_EQ(text.substr(first, last - first), c.word)
        << wv::Utf16ToUtf8(c.text) << " at " << c.at;
  }
}

// A double click in an edit selects the word under the pointer, so typing replaces it: the
// whole number of a readout, a word of a formula. The press after it places the caret again.
TEST_F(ControlsTest, ADoubleClickSelectsTheWordSoTypingReplacesIt) {
  Edit edit;
  edit.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 290, 34}, 1);
  // The client x of the middle of character `index` (the text starts after the border and the
  // 1-px margin).
  const auto middle = [&](int index) {
    // Measures with the edit's own font instead of fixed pixel positions, so the clicks hit the
    // intended character whatever its width. At 6 px a character, index 2 would give 2 + 12 + 3 =
    // 17. This holds while the text is not scrolled.
    wv::gfx::DeviceContext measure;
    measure.SelectObject(edit.GetFont());
    const std::u16string text = edit.GetWindowText();
    const int before = measure.GetTextExtentPoint32(std::u16string_view(text).substr(0, index)).cx;
    const int width = measure.GetTextExtentPoint32(std::u16string_view(text).substr(index, 1)).cx;
    return 2 + before + width / 2;
  };
  const auto double_click = [&](int index) {
    // The long step keeps the first click from pairing with an earlier one; the short step of 100
    // before the second makes these two a double click.
    clock.now += 1000;
    const POINT at = edit.ClientToScreen({middle(index), 12});
    screen.Click(MouseButton::kLeft, at);
    clock.now += 100;
    screen.Click(MouseButton::kLeft, at);
  };
  const auto selected = [&] {
    // Starting from -1 means a GetSel that wrote nothing would make substr throw for a position
    // out of range, not pass as an empty selection.
    int start = -1;
    int end = -1;
    edit.GetSel(&start, &end);
    return edit.GetWindowText().substr(static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(end - start));
  };
  edit.SetWindowText(u"-7.9");
  screen.Pump();
  // Index 2 is the point of "-7.9", so the sign and the digits on both sides must be taken along.
  double_click(2);
  EXPECT_EQ(selected(), u"-7.9");
  // The minus replaces the selected number and ends the selection; the two digits are then
  // inserted after it.
  screen.Key(VK_OEM_MINUS, u'-');
  screen.Key('1', u'1');
  screen.Key('2', u'2');
  EXPECT_EQ(edit.GetWindowText(), u"-12");

  edit.SetWindowText(u"5 * sin(x/PI)");
  screen.Pump();
  double_click(8);
  EXPECT_EQ(selected(), u"x");
  screen.Key('Z', u'Z');
  EXPECT_EQ(edit.GetWindowText(), u"5 * sin(Z/PI)");
  // A third press is a single one: the caret, no selection.
  const POINT third = edit.ClientToScreen({middle(1), 12});
  screen.Click(MouseButton::kLeft, third);
  EXPECT_EQ(selected(), u"");
}

TEST_F(ControlsTest, ClickAndDragSelectInTheEdit) {
  Edit edit;
  edit.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, RECT{10, 10, 290, 34}, 1);
  edit.SetWindowText(u"hello world");
  screen.Pump();
  screen.MoveTo(edit.ClientToScreen({30, 12}));
  EXPECT_EQ(screen.CurrentCursor(), Cursor::kText) << "the text beam over an edit";
  // Client x 2 is the first column after the border and the margin, hence caret 0.
  screen.Press(MouseButton::kLeft, edit.ClientToScreen({2, 12}));
  EXPECT_EQ(Window::GetFocus(), &edit);
  EXPECT_EQ(edit.GetCaret(), 0);
  // The edit is 280 px wide, so x 400 is outside it, and the drag has to go on following the
  // pointer there while the button is held.
  screen.MoveTo(edit.ClientToScreen({400, 12}));  // beyond the right edge: to the end
  screen.Release(MouseButton::kLeft, edit.ClientToScreen({400, 12}));
  int start = -1;
  int end = -1;
  edit.GetSel(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
  // A click in the middle places the caret; Shift+click extends from it.
  clock.now += 1000;  // not the second click of a double click
  screen.Click(MouseButton::kLeft, edit.ClientToScreen({2, 12}));
  edit.GetSel(&start, &end);
  EXPECT_EQ(start, end);
  screen.KeyDown(VK_SHIFT);
  // Still inside the edit but right of the text's end, so the selection runs from the caret at 0
  // to 11, the length of "hello world".
  screen.Click(MouseButton::kLeft, edit.ClientToScreen({270, 12}));
  screen.KeyUp(VK_SHIFT);
  edit.GetSel(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
  screen.MoveTo({0, 0});
  EXPECT_EQ(screen.CurrentCursor(), Cursor::kArrow);
}

TEST_F(ControlsTest, ThePasteOfOneLineStopsAtItsLineBreak) {
  Edit source;
  // The source is multi-line so that it can hold the break; the target lacks ES_MULTILINE and must
  // keep just what comes before it.
  source.Create(parent, WS_VISIBLE | WS_CHILD | ES_MULTILINE, RECT{10, 10, 200, 80}, 1);
  source.SetWindowText(u"first\nsecond");
  Edit target;
  target.Create(parent, WS_VISIBLE | WS_CHILD, RECT{10, 100, 200, 120}, 2);
  // An end of -1 means the end of the text, so this selects both lines.
  source.SetSel(0, -1);
  source.SetFocus();
  // Ctrl stays down while the focus moves from one edit to the other: the key state belongs to the
  // screen, not to the window that saw it pressed.
  screen.KeyDown(VK_CONTROL);
  screen.Key('C');
  target.SetFocus();
  screen.Key('V');
  screen.KeyUp(VK_CONTROL);
  EXPECT_EQ(target.GetWindowText(), u"first");
}

TEST_F(ControlsTest, ButtonClicksOnReleaseInsideAndBySpace) {
  Button button;
  button.Create(parent, WS_VISIBLE | WS_CHILD | WS_TABSTOP, RECT{20, 20, 120, 44}, 5, u"Go");
  screen.Pump();
  const POINT inside = button.ClientToScreen({50, 12});
  screen.Click(MouseButton::kLeft, inside);
  // Compares the whole list, so the click must bring this one note and nothing beside it.
  EXPECT_EQ(parent.notes, (std::vector<std::pair<int, unsigned>>{{5, BN_CLICKED}}));
  // Released outside: no click; the press shows only while the pointer is over the button.
  screen.Press(MouseButton::kLeft, inside);
  // The button is 100 px wide, so x 200 is outside while the mouse button is still down.
  screen.MoveTo(button.ClientToScreen({200, 12}));
  EXPECT_FALSE(button.IsPressed());
  EXPECT_FALSE(button.IsHovered());
  screen.Release(MouseButton::kLeft, button.ClientToScreen({200, 12}));
  EXPECT_EQ(Count(BN_CLICKED), 1);
  // The space bar: pressed while held (repeats change nothing), clicked on release.
  screen.KeyDown(VK_SPACE, u' ');
  screen.KeyDown(VK_SPACE, u' ');
  EXPECT_TRUE(button.IsPressed());
  EXPECT_EQ(Count(BN_CLICKED), 1);
  screen.KeyUp(VK_SPACE);
  EXPECT_EQ(Count(BN_CLICKED), 2);
  // Disabled: neither.
  button.EnableWindow(false);
  EXPECT_EQ(Window::GetFocus(), &parent) << "a disabled control gives up the focus";
  screen.Click(MouseButton::kLeft, inside);
  // Tries to focus the disabled button before Space, so that neither the mouse nor the keyboard
  // route can raise the count.
  button.SetFocus();
  screen.Key(VK_SPACE, u' ');
  EXPECT_EQ(Count(BN_CLICKED), 2);
  EXPECT_TRUE(button.EnableWindow(true)) << "it was disabled";
  screen.Click(MouseButton::kLeft, inside);
  EXPECT_EQ(Count(BN_CLICKED), 3);
}

// A control that takes its own notifications (reflected) keeps them from its parent.
class CountingButton : public Button {
 public:
  int clicks = 0;

 protected:
  bool OnReflectedNotify(unsigned code) override {
    // Adds 1 for a click and 0 for other codes.
    clicks += code == BN_CLICKED;
    // True marks the notification as taken, which is what keeps it from Parent::OnControlNotify;
    // the test below checks that the parent's list stays empty.
    return true;
  }
};

TEST_F(ControlsTest, ReflectedNotificationsStayWithTheControl) {
  CountingButton button;
  button.Create(parent, WS_VISIBLE | WS_CHILD, RECT{20, 20, 120, 44}, 5, u"Go");
  screen.Click(MouseButton::kLeft, button.ClientToScreen({5, 5}));
  EXPECT_EQ(button.clicks, 1);
  EXPECT_TRUE(parent.notes.empty());
}

TEST_F(ControlsTest, CaretBlinksAndToolTextShows) {
  Edit edit;
  edit.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER, RECT{20, 20, 120, 40}, 1);
  edit.SetToolText(u"Type here");
  edit.SetFocus();
  EXPECT_TRUE(edit.IsCaretShown());
  Run(1, kCaretBlinkMs);
  EXPECT_FALSE(edit.IsCaretShown());
  Run(1, kCaretBlinkMs);
  EXPECT_TRUE(edit.IsCaretShown());
  screen.Key('A', u'a');  // typing shows the caret again and restarts the period
  Run(1, kCaretBlinkMs - 10);
  EXPECT_TRUE(edit.IsCaretShown());
  // Moving the focus away hides the caret at once, without waiting for the blink.
  parent.SetFocus();
  EXPECT_FALSE(edit.IsCaretShown());
  screen.MoveTo(edit.ClientToScreen({10, 5}));
  // The tip appears after the pointer has rested a while; the fake clock supplies the wait.
  Run(1, 600);
  const wv::gfx::Surface snapshot = screen.Snapshot();
  WriteWindowPng(snapshot, "control_tool_text");
  // A box from 18 to 40 px below the pointer and 80 px wide, where the tip is expected. Counting
  // over 100 background pixels leaves room for its text and frame.
  const RECT below{edit.ClientToScreen({10, 5}).x, edit.ClientToScreen({10, 5}).y + 18,
                   edit.ClientToScreen({10, 5}).x + 80, edit.ClientToScreen({10, 5}).y + 40};
  EXPECT_GT(CountColor(snapshot, below, wv::gfx::GetSysColor(wv::gfx::COLOR_INFOBK)), 100)
      << "the tool text's tip";
}

TEST_F(ControlsTest, BitmapButtonDrawsItsImageForEveryState) {
  BitmapButton button;
  button.Create(parent, WS_VISIBLE | WS_CHILD | BS_OWNERDRAW, RECT{20, 20, 41, 41}, 1);
  wv::gfx::Surface image(11, 11);
  image.Fill(0x00FF0000);  // red pixels (0x00RRGGBB)
  // The button takes the image over by move, so `image` is not to be used after this.
  button.LoadBitmaps(std::move(image));
  screen.Pump();
  const RECT r = OnScreen(button);
  // A COLORREF has red in its low byte, so 0x0000FF is the red filled in above. The count is 11 *
  // 11 = 121: the image is drawn once, unscaled and uncut in the 21 by 21 button.
  EXPECT_EQ(CountColor(screen.Snapshot(), r, 0x0000FF), 121);
  screen.Press(MouseButton::kLeft, button.ClientToScreen({10, 10}));
  screen.Pump();
  EXPECT_EQ(CountColor(screen.Snapshot(), r, 0x0000FF), 121) << "the same image pressed";
  screen.Release(MouseButton::kLeft, button.ClientToScreen({10, 10}));
}

}  // namespace
}  // namespace controls_test
}  // namespace wvtest
