// The drop-down list, the list box, the track bar and the up-down control on the headless screen
// with the fake clock: the look of each state (one table, PNGs list_*.png in test-output/window),
// the open list as a popup below the field, keys, mouse, wheel, notifications and auto-repeat.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device_context.h"
#include "platform/window/controls.h"
#include "tests/support/gfx_probes.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace list_controls_test {
namespace {

using wv::gfx::COLORREF;
using wv::gfx::RECT;
using namespace wv::win;

// The parent: fills the top-level, records notifications, scroll actions and wheel notches.
class Parent : public Window {
 public:
  // The codes are kept in arrival order without their sender, and no test clears them, so the
  // expected counts grow through a test.
  std::vector<unsigned> notes;
  std::vector<std::pair<int, int>> scrolls;  // (code, position)
  // This is the sum of raw deltas, so one notch towards the user leaves -WHEEL_DELTA here. It
  // stays 0 while a child handles the wheel itself.
  int wheel = 0;
  // Counts left presses that reach the parent's own area. Tests use it to tell whether a click was
  // taken by a control or its popup, or went through.
  int presses = 0;

 protected:
  void OnPaint(wv::gfx::DeviceContext& dc) override {
    dc.FillRect(GetClientRect(), wv::gfx::Brush(0xFFFFFF));
  }
  bool OnControlNotify(Window*, int, unsigned code) override {
    notes.push_back(code);
    return true;
  }
  bool OnControlVScroll(Window*, int, int code, int position) override {
    scrolls.emplace_back(code, position);
    return true;
  }
  bool OnMouseWheel(unsigned, int delta, POINT) override {
    wheel += delta;
    return true;
  }
  void OnLButtonDown(unsigned, POINT) override { ++presses; }
};

// The controls are locals of each test while the parent is a fixture member, so a control is
// destroyed before the window it was created in.
class ListControlsTest : public WindowTest {
 public:
  using WindowTest::screen;

  ListControlsTest() {
    parent.Create(*top, WS_VISIBLE, RECT{0, 0, 300, 200});
    screen.Pump();
    screen.Click(MouseButton::kLeft, POINT{340, 230});  // the top-level takes the keyboard
    // Zeroed after the focusing click so that a test counts only the presses it makes itself.
    parent.presses = 0;
  }

  // The caller owns the box, and resetting the pointer destroys the control, which one test does
  // with the list open. No item is selected here; a test that needs a selection sets it.
  std::unique_ptr<ComboBox> MakeCombo(int items, RECT rect = RECT{20, 20, 140, 42},
                                      unsigned style = 0) {
    auto box = std::make_unique<ComboBox>();
    box->Create(parent, WS_VISIBLE | WS_CHILD | WS_TABSTOP | CBS_DROPDOWNLIST | style, rect, 33);
    for (int i = 0; i < items; ++i) {
      box->AddString(Name(i));
      box->SetItemData(i, 100 + i);
    }
    return box;
  }
  // The first eight names have different initials, so a typed letter has one target: 'e' finds
  // Echo at 4, 'd' finds Delta at 3. Later names take a letter from i % 26 and repeat in long
  // lists: 8 and 34 both give "Item i".
  static std::u16string Name(int i) {
    static const char16_t* const kNames[] = {u"Alpha", u"Bravo",   u"Charlie", u"Delta",
                                             u"Echo",  u"Foxtrot", u"Golf",    u"Hotel"};
    return i < 8 ? kNames[i] : u"Item " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  }
  // The bar is 110 pixels high over 0..100, so its middle at y = 55 corresponds to position 50.
  // The position tests rely on that geometry.
  std::unique_ptr<TrackBar> MakeTrack(unsigned style = 0) {
    auto t = std::make_unique<TrackBar>();
    t->Create(parent, WS_VISIBLE | WS_CHILD | TBS_VERT | TBS_AUTOTICKS | style,
              RECT{20, 20, 50, 130}, 33);
    t->SetTicFreq(10);
    t->SetRange(0, 100);
    return t;
  }
  // An up-down control 18 x 40 over 0..10.
  std::unique_ptr<UpDown> MakeSpin(int position, unsigned style = 0) {
    // The upper arrow covers y 0..19 and the lower y 20..39. A position of 5 leaves both
    // directions open, while 0 or 10 greys one arrow.
    auto u = std::make_unique<UpDown>();
    u->Create(parent, WS_VISIBLE | WS_CHILD | style, RECT{20, 20, 38, 60}, 1023);
    u->SetRange32(0, 10);
    u->SetPos32(position);
    return u;
  }
  int Count(unsigned code) const {
    int n = 0;
    for (unsigned c : parent.notes) n += c == code;
    return n;
  }

  // Being a member of the derived fixture, it is destroyed before the base fixture's members,
  // among them the screen it is shown on.
  Parent parent;
};

// ----- The look of each state -----

struct Look {
  // Used for the failure trace and the PNG's file name, and compared by the test to pick out the
  // one entry that needs a second snapshot.
  const char* name;
  // Builds the control and brings it into its state. It may leave the button down or the pointer
  // over the control, because the snapshot has to show that; the test loop undoes both.
  std::function<std::unique_ptr<Control>(ListControlsTest&)> make;
  // Receives the whole screen's snapshot and the control's rectangle in screen coordinates. The
  // control is not const because one entry moves its position for a second look.
  std::function<void(const wv::gfx::Surface&, const RECT&, Control&)> check;
};

// Takes x and y from the control's own top left corner, so a check does not depend on where the
// window stands on the screen. Only the list below an open field is probed with ColorAt directly.
COLORREF At(const wv::gfx::Surface& s, const RECT& r, int x, int y) {
  return ColorAt(s, r.left + x, r.top + y);
}

// The checks compare with the current palette and not with fixed values, so changing a colour
// there needs no change here.
const ControlColours& C() { return GetControlColours(); }

// The entries run one after another in a single fixture, so each must build everything it needs.
// The lambdas capture nothing and reach the screen and the parent through the fixture they are
// given.
const Look kLooks[] = {
    {"combo_normal",
     [](ListControlsTest& t) {
       auto b = t.MakeCombo(3);
       // A selected item gives the field text to paint; the pixel count below relies on it.
       b->SetCurSel(1);
       return b;
     },
     [](const auto& s, const RECT& r, Control&) {
       // The point (5, 3) lies inside the border but above the text, so it shows the plain face.
       // The point (0, 5) is on the left border.
       EXPECT_EQ(At(s, r, 5, 3), C().face);
       EXPECT_EQ(At(s, r, 0, 5), C().border);
       EXPECT_GT(CountColor(s, r, C().text), 20) << "the text and the arrow";
     }},
    {"combo_hover",
     [](ListControlsTest& t) {
       auto b = t.MakeCombo(3);
       t.screen.Pump();
       // The screen takes pointer positions in screen coordinates, so client points go through
       // ClientToScreen first.
       t.screen.MoveTo(b->ClientToScreen({30, 10}));
       return b;
     },
     [](const auto& s, const RECT& r, Control& c) {
       EXPECT_TRUE(c.IsHovered());
       EXPECT_EQ(At(s, r, 5, 3), C().face_hover);
     }},
    {"combo_focused",
     [](ListControlsTest& t) {
       auto b = t.MakeCombo(3);
       b->SetFocus();
       // Probes the same border pixel as combo_normal, where focus replaces the border colour with
       // the ring.
       return b;
     },
     [](const auto& s, const RECT& r, Control&) { EXPECT_EQ(At(s, r, 0, 5), C().focus_ring); }},
    {"combo_disabled",
     [](ListControlsTest& t) {
       // The rectangle repeats the default only because the style parameter comes after it.
       auto b = t.MakeCombo(3, RECT{20, 20, 140, 42}, WS_DISABLED);
       b->SetCurSel(0);
       return b;
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_GT(CountColor(s, r, C().disabled_text), 10);
       // A count of zero shows that neither the text nor the arrow was still drawn in the enabled
       // colour.
       EXPECT_EQ(CountColor(s, r, C().text), 0);
     }},
    {"combo_open",
     [](ListControlsTest& t) {
       auto b = t.MakeCombo(3);
       b->SetCurSel(1);
       t.screen.Pump();
       t.screen.Click(MouseButton::kLeft, b->ClientToScreen({30, 10}));
       return b;
     },
     [](const auto& s, const RECT& r, Control& c) {
       auto& box = static_cast<ComboBox&>(c);
       ASSERT_TRUE(box.GetDroppedState());
       const RECT list = box.GetDroppedRect();
       EXPECT_EQ(list.top, r.bottom) << "just below the field";
       EXPECT_EQ(list.left, r.left);
       EXPECT_EQ(list.Width(), r.Width());
       // The extra 2 is one border pixel above the rows and one below.
       EXPECT_EQ(list.Height(), 3 * box.GetItemHeight() + 2) << "less than 100 for three rows";
       // The highlighted row (the selection) in the highlight colour, in the screen's snapshot.
       const int row = list.top + 1 + box.GetItemHeight() + box.GetItemHeight() / 2;
       // Four pixels in from the right edge is inside the border and beyond these short names, so
       // the probe hits the row's background and not a letter.
       EXPECT_EQ(ColorAt(s, list.right - 4, row), C().selection);
       EXPECT_EQ(ColorAt(s, list.right - 4, list.top + 4), C().edit_face);
       EXPECT_EQ(At(s, r, 5, 3), C().face_pressed);
     }},
    {"track_at_0", [](ListControlsTest& t) { return t.MakeTrack(); },
     [](const auto& s, const RECT& r, Control& c) {
       // The thumb's rectangle is in client coordinates, which is why it can be passed on to At as
       // it is.
       const RECT thumb = static_cast<TrackBar&>(c).GetThumbRect();
       EXPECT_LT(thumb.top, 6);
       EXPECT_EQ(At(s, r, thumb.left + 1, thumb.top + 2), C().face);
     }},
    {"track_at_50",
     [](ListControlsTest& t) {
       auto b = t.MakeTrack();
       b->SetPos(50);
       return b;
     },
     [](const auto& s, const RECT& r, Control& c) {
       const RECT thumb = static_cast<TrackBar&>(c).GetThumbRect();
       // The bar is 110 high, so the thumb's centre has to lie between 53 and 57.
       EXPECT_NEAR((thumb.top + thumb.bottom) / 2, r.Height() / 2, 2);
     }},
    {"track_at_100",
     [](ListControlsTest& t) {
       auto b = t.MakeTrack();
       b->SetPos(100);
       return b;
     },
     [](const auto& s, const RECT& r, Control& c) {
       EXPECT_GT(static_cast<TrackBar&>(c).GetThumbRect().bottom, r.Height() - 6);
     }},
    {"track_dragged",
     [](ListControlsTest& t) {
       auto b = t.MakeTrack();
       t.screen.Pump();
       const RECT thumb = b->GetThumbRect();
       // Pressing the thumb's centre and moving without a release keeps the drag going while the
       // snapshot is taken. The loop releases the button afterwards.
       t.screen.Press(MouseButton::kLeft, b->ClientToScreen({15, (thumb.top + thumb.bottom) / 2}));
       t.screen.MoveTo(b->ClientToScreen({15, 60}));
       return b;
     },
     [](const auto& s, const RECT& r, Control& c) {
       auto& track = static_cast<TrackBar&>(c);
       EXPECT_TRUE(track.IsDragging());
       const RECT thumb = track.GetThumbRect();
       EXPECT_EQ(At(s, r, thumb.left + 1, thumb.top + 2), C().face_pressed);
     }},
    {"updown_normal", [](ListControlsTest& t) { return t.MakeSpin(5); },
     [](const auto& s, const RECT& r, Control&) {
       // One probe in each half of the 40-pixel control: y = 2 is in the upper arrow, y = 38 in
       // the lower. The hover and pressed entries use the same pair to show that only one half
       // changes.
       EXPECT_EQ(At(s, r, 2, 2), C().face);
       EXPECT_EQ(At(s, r, 2, 38), C().face);
       EXPECT_EQ(CountColor(s, r, C().disabled_text), 0);
     }},
    {"updown_hover",
     [](ListControlsTest& t) {
       auto u = t.MakeSpin(5);
       t.screen.Pump();
       t.screen.MoveTo(u->ClientToScreen({9, 5}));
       return u;
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(At(s, r, 2, 2), C().face_hover);
       EXPECT_EQ(At(s, r, 2, 38), C().face);
     }},
    {"updown_pressed",
     [](ListControlsTest& t) {
       auto u = t.MakeSpin(5);
       t.screen.Pump();
       // The button stays down for the snapshot, and the loop releases it before the control is
       // destroyed.
       t.screen.Press(MouseButton::kLeft, u->ClientToScreen({9, 35}));
       return u;
     },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_EQ(At(s, r, 2, 38), C().face_pressed);
       EXPECT_EQ(At(s, r, 2, 2), C().face);
     }},
    {"updown_disabled", [](ListControlsTest& t) { return t.MakeSpin(5, WS_DISABLED); },
     [](const auto& s, const RECT& r, Control&) {
       EXPECT_GT(CountColor(s, r, C().disabled_text), 10);
       EXPECT_EQ(CountColor(s, r, C().text), 0);
     }},
    {"updown_at_the_top_and_bottom", [](ListControlsTest& t) { return t.MakeSpin(10); },
     [](const auto& s, const RECT& r, Control& c) {
       const RECT up{r.left, r.top, r.right, r.top + 20};
       const RECT down{r.left, r.top + 20, r.right, r.bottom};
       EXPECT_GT(CountColor(s, up, C().disabled_text), 5) << "greyed at the upper end";
       EXPECT_GT(CountColor(s, down, C().text), 5);
       // Runs after the checks on the upper end. The snapshot in hand does not change, so the test
       // pumps and takes another to see the lower arrow greyed.
       static_cast<UpDown&>(c).SetPos32(0);
     }},
    {"listbox_selected_and_scrolled",
     [](ListControlsTest& t) {
       auto l = std::make_unique<ListBox>();
       l->Create(t.parent, WS_VISIBLE | WS_CHILD | WS_BORDER, RECT{20, 20, 160, 100}, 5);
       for (int i = 0; i < 20; ++i) l->AddString(ListControlsTest::Name(i));
       // Row 12 does not fit in the first view of an 80-pixel box, so selecting it has to scroll.
       l->SetCurSel(12);
       return l;
     },
     [](const auto& s, const RECT& r, Control& c) {
       auto& list = static_cast<ListBox&>(c);
       EXPECT_GT(list.GetTopIndex(), 0) << "scrolled to the selection";
       // Three pixels into the selected row, counted from the first visible one. With a top index
       // of 9 and rows of 16 pixels this is 1 + 3 * 16 + 3 = 52.
       const int row = 1 + (12 - list.GetTopIndex()) * list.GetItemHeight() + 3;
       EXPECT_EQ(At(s, r, 4, row), C().selection);
       EXPECT_EQ(At(s, r, r.Width() - 3, 30), C().face) << "the scroll bar";
     }},
};

TEST_F(ListControlsTest, EachStateLooksItsOwn) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.name);
    // The pointer owns the control until the reset below, so the control is alive for the paint,
    // the snapshot and the check.
    std::unique_ptr<Control> made = look.make(*this);
    screen.Pump();
    const wv::gfx::Surface snapshot = screen.Snapshot();
    WriteWindowPng(snapshot, std::string("list_") + look.name);
    look.check(snapshot, made->GetWindowRect(), *made);
    // Compared as a std::string, because comparing two char pointers would compare addresses and
    // not the text.
    if (std::string(look.name) == "updown_at_the_top_and_bottom") {
      screen.Pump();
      const wv::gfx::Surface low = screen.Snapshot();
      const RECT r = made->GetWindowRect();
      EXPECT_GT(CountColor(low, RECT{r.left, r.top + 20, r.right, r.bottom}, C().disabled_text), 5)
          << "greyed at the lower end";
    }
    // Ends the press that track_dragged and updown_pressed leave open. It comes before the reset
    // so that the control still exists when its button goes up.
    screen.Release(MouseButton::kLeft, {0, 0});
    made.reset();
    // The next control is created at the same place, so a pointer left there would show it
    // hovered. The pump then paints the screen without the old control.
    screen.MoveTo({0, 0});
    screen.Pump();
  }
}

// ----- The drop-down list -----

TEST_F(ListControlsTest, KeysMoveTheHighlightAndEnterChoosesEscapeChangesNothing) {
  auto box = MakeCombo(5);
  box->SetCurSel(0);
  box->SetFocus();
  screen.Key(VK_F4);
  ASSERT_TRUE(box->GetDroppedState());
  screen.Key(VK_DOWN);
  screen.Key(VK_DOWN);
  // The highlight started on the selection at 0 and took both steps, while the selection waits for
  // Enter.
  EXPECT_EQ(box->GetCurSel(), 0) << "the open list moves only its highlight";
  EXPECT_EQ(box->GetHighlight(), 2);
  screen.Key(VK_RETURN, u'\r');
  EXPECT_FALSE(box->GetDroppedState());
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(Count(CBN_SELCHANGE), 1);

  // Alt has to be held around the Down key, since Down alone on the closed field changes the
  // selection.
  screen.KeyDown(VK_MENU);
  screen.Key(VK_DOWN);  // Alt+Down opens
  screen.KeyUp(VK_MENU);
  ASSERT_TRUE(box->GetDroppedState());
  screen.Key(VK_DOWN);
  screen.Key(VK_ESCAPE, 27);
  EXPECT_FALSE(box->GetDroppedState());
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(Count(CBN_SELCHANGE), 1);

  // On the closed field Up, Down and type-ahead change the selection, each with a notification.
  screen.Key(VK_DOWN);
  screen.Key(VK_UP);
  screen.Key(VK_UP);
  EXPECT_EQ(box->GetCurSel(), 1);
  EXPECT_EQ(Count(CBN_SELCHANGE), 4);
  screen.Key('E', u'e');
  EXPECT_EQ(box->GetCurSel(), 4);
  // The letter and Home add one notification each, which makes six; Up at item 0 adds none.
  screen.Key(VK_HOME);
  screen.Key(VK_UP);  // at the first item: no change
  EXPECT_EQ(box->GetCurSel(), 0);
  EXPECT_EQ(Count(CBN_SELCHANGE), 6);
}

TEST_F(ListControlsTest, AClickOpensAClickOnARowChoosesAClickElsewhereClosesAndGoesOn) {
  auto box = MakeCombo(4);
  box->SetCurSel(0);
  screen.Pump();
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  ASSERT_TRUE(box->GetDroppedState());
  EXPECT_TRUE(box->HasFocus());
  const RECT list = box->GetDroppedRect();
  const int rh = box->GetItemHeight();
  // The middle of the third row: the border pixel, two whole rows and half a row. With rows of 16
  // pixels that is 41 below the list's top.
  const POINT third{list.left + 20, list.top + 1 + 2 * rh + rh / 2};
  screen.MoveTo(third);
  EXPECT_EQ(box->GetHighlight(), 2) << "the highlight follows the pointer";
  screen.Click(MouseButton::kLeft, third);
  EXPECT_FALSE(box->GetDroppedState());
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(Count(CBN_SELCHANGE), 1);

  // A second click on the field closes; a click elsewhere closes and reaches the parent.
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  ASSERT_TRUE(box->GetDroppedState());
  // The click that closes the list must not open it again at once, although it lands on the field
  // that opens it.
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  EXPECT_FALSE(box->GetDroppedState());
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  ASSERT_TRUE(box->GetDroppedState());
  screen.Click(MouseButton::kLeft, POINT{300, 200});
  EXPECT_FALSE(box->GetDroppedState());
  // Exactly one press shows that the earlier clicks on the field and on the row did not reach the
  // parent.
  EXPECT_EQ(parent.presses, 1) << "the click went on to where it was made";
  EXPECT_EQ(box->GetCurSel(), 2);
  EXPECT_EQ(Count(CBN_SELCHANGE), 1);
  screen.Pump();
  EXPECT_EQ(screen.Snapshot().Width(), 400);
}

TEST_F(ListControlsTest,
       ALongListShowsTheRowsThatFitScrollsByWheelAndBarAndOpensUpwardAtTheBottom) {
  auto box = MakeCombo(40);
  box->SetCurSel(30);
  screen.Pump();
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  ASSERT_TRUE(box->GetDroppedState());
  // As many rows as the screen holds below the field (it ends at 300), up to kDropRows.
  RECT list = box->GetDroppedRect();
  // The division drops any remainder, so the next check fails if the list showed part of a row.
  // With rows of 16, a height of 130 gives 8 rows and 8 * 16 + 2 = 130 again, but 135 would not
  // match.
  const int rows = (list.Height() - 2) / box->GetItemHeight();
  EXPECT_EQ(list.Height(), rows * box->GetItemHeight() + 2);
  EXPECT_LE(rows, ComboBox::kDropRows);
  EXPECT_LE(list.bottom, 300);
  // One more row would cross the screen's edge, so the list has used all the height it could.
  EXPECT_GT(list.bottom + box->GetItemHeight(), 300);
  const int top = box->GetDroppedTopIndex();
  EXPECT_LE(top, 30);
  EXPECT_GT(top + rows, 30) << "the selection in view";
  screen.Wheel(1, POINT{list.left + 10, list.top + 10});
  // One notch moves three rows. The open list handles it, so the parent's sum stays at 0.
  EXPECT_EQ(box->GetDroppedTopIndex(), top - 3);
  EXPECT_EQ(parent.wheel, 0);
  // The bar's up arrow: a row up.
  screen.Click(MouseButton::kLeft, POINT{list.right - 8, list.top + 4});
  EXPECT_EQ(box->GetDroppedTopIndex(), top - 4);
  EXPECT_TRUE(box->GetDroppedState());
  screen.Pump();
  WriteWindowPng(screen.Snapshot(), "list_combo_scrolled");
  screen.Key(VK_ESCAPE, 27);
  // Scrolling moved only the view, and Escape leaves the selection where it was before the list
  // opened.
  EXPECT_EQ(box->GetCurSel(), 30);

  // The wheel over the closed field goes to the parent.
  screen.Wheel(-1, box->ClientToScreen({30, 10}));
  EXPECT_EQ(parent.wheel, -WHEEL_DELTA);

  // Near the screen's bottom the list opens upward; the screen's bottom is 300, the top-level's
  // 240, so a field at 180..202 of the top-level ends at 242.
  auto low = MakeCombo(40, RECT{20, 170, 140, 192});
  screen.Pump();
  screen.Click(MouseButton::kLeft, low->ClientToScreen({30, 10}));
  ASSERT_TRUE(low->GetDroppedState());
  list = low->GetDroppedRect();
  // Opened upward, the list's lower edge meets the field's upper edge, so the field stays visible.
  EXPECT_EQ(list.bottom, low->GetWindowRect().top);
  // An empty list opens one empty row high and chooses nothing.
  screen.Key(VK_ESCAPE, 27);
  auto empty = MakeCombo(0, RECT{160, 20, 260, 42});
  empty->SetFocus();
  screen.Key(VK_F4);
  ASSERT_TRUE(empty->GetDroppedState());
  EXPECT_EQ(empty->GetDroppedRect().Height(), empty->GetItemHeight() + 2);
  // With no rows there is nothing to highlight, and Enter must cope with that; CB_ERR says that
  // nothing is selected.
  screen.Key(VK_DOWN);
  screen.Key(VK_RETURN, u'\r');
  EXPECT_EQ(empty->GetCurSel(), CB_ERR);
}

// Items wider than the field: the open list is as wide as the widest needs, so every item reads
// whole.
TEST_F(ListControlsTest, TheOpenListIsAsWideAsItsWidestItem) {
  auto box = MakeCombo(3, RECT{20, 20, 80, 42});
  box->AddString(u"A name longer than the field");
  screen.Pump();
  screen.Click(MouseButton::kLeft, box->ClientToScreen({30, 10}));
  ASSERT_TRUE(box->GetDroppedState());
  // Nothing is drawn here. The one-pixel surface only gives the device context something to
  // measure with, and the box's own font makes the width comparable with what the list shows.
  wv::gfx::Surface scratch(1, 1);
  wv::gfx::DeviceContext dc(&scratch);
  dc.SelectObject(box->GetFont());
  EXPECT_GE(box->GetDroppedRect().Width(),
            dc.GetTextExtentPoint32(u"A name longer than the field").cx + 8);
  screen.Key(VK_ESCAPE, 27);
}

TEST_F(ListControlsTest, TheListClosesWhenTheFieldGoes) {
  auto box = MakeCombo(3);
  box->SetFocus();
  screen.Key(VK_F4);
  ASSERT_TRUE(box->GetDroppedState());
  // Destroys the field while its list is still open, so the popup has to go with it.
  box.reset();
  screen.Pump();
  EXPECT_FALSE(box != nullptr);
  // The pointer is the top-level's again.
  screen.Click(MouseButton::kLeft, POINT{300, 200});
  EXPECT_EQ(parent.presses, 1);
}

// ----- The track bar -----

TEST_F(ListControlsTest, TrackBarStepsByKeysWheelAndChannelAndFollowsTheThumb) {
  auto track = MakeTrack();
  track->SetPos(50);
  track->SetFocus();
  struct Case {
    int key;
    int code;
    int position;
  };
  // The cases run in order from 50, each starting where the last one ended, so their order
  // matters. A line is 1 and a page 20: 51, 50, 70, 50, 100, then 0. A code of -1 marks a key that
  // changes nothing and must send no message.
  const Case cases[] = {{VK_DOWN, SB_LINEDOWN, 51}, {VK_UP, SB_LINEUP, 50},
                        {VK_NEXT, SB_PAGEDOWN, 70}, {VK_PRIOR, SB_PAGEUP, 50},
                        {VK_END, SB_BOTTOM, 100},   {VK_DOWN, -1, 100},
                        {VK_HOME, SB_TOP, 0},       {VK_UP, -1, 0}};
  for (const Case& c : cases) {
    // Cleared for each key so that the size check sees only that key's message.
    parent.scrolls.clear();
    screen.Key(c.key);
    EXPECT_EQ(track->GetPos(), c.position) << c.key;
    if (c.code < 0) {
      EXPECT_TRUE(parent.scrolls.empty()) << "no change at the end, no message";
    } else {
      ASSERT_EQ(parent.scrolls.size(), 1u);
      EXPECT_EQ(parent.scrolls[0], std::make_pair(c.code, c.position));
    }
  }
  screen.Pump();
  parent.scrolls.clear();
  // The table ends at 0, so a notch down gives 1 and a notch up returns to 0, with one message
  // each.
  screen.Wheel(-1, track->ClientToScreen({15, 50}));
  EXPECT_EQ(track->GetPos(), 1);
  screen.Wheel(1, track->ClientToScreen({15, 50}));
  EXPECT_EQ(track->GetPos(), 0);
  EXPECT_EQ(parent.scrolls.size(), 2u);
  // A press on the channel below the thumb pages towards it.
  screen.Click(MouseButton::kLeft, track->ClientToScreen({15, 100}));
  EXPECT_EQ(track->GetPos(), 20);
  // The thumb dragged to the channel's middle.
  const RECT thumb = track->GetThumbRect();
  screen.Press(MouseButton::kLeft, track->ClientToScreen({15, (thumb.top + thumb.bottom) / 2}));
  // Cleared after the press so that only the messages of the drag are looked at.
  parent.scrolls.clear();
  screen.MoveTo(track->ClientToScreen({15, 55}));
  EXPECT_NEAR(track->GetPos(), 50, 1);
  EXPECT_EQ(parent.scrolls.back().first, SB_THUMBTRACK);
  screen.MoveTo(track->ClientToScreen({15, 500}));  // beyond the window, under the capture
  // A pointer far below the channel gives the end of the range and not a value beyond it.
  EXPECT_EQ(track->GetPos(), 100);
  screen.Release(MouseButton::kLeft, track->ClientToScreen({15, 500}));
  EXPECT_FALSE(track->IsDragging());
}

// A range of all 32 bits: steps past either end stop there, and a tick every unit paints (as a
// band: the ticks are less than a pixel apart) without walking the four billion positions.
TEST_F(ListControlsTest, TrackBarTakesTheWhole32BitRange) {
  auto track = MakeTrack();
  track->SetTicFreq(1);
  track->SetRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  track->SetPos(std::numeric_limits<int>::min());
  // With steps this large, position minus step does not fit in an int at the lower end, nor does
  // position plus step at the upper, so plain int arithmetic would overflow.
  track->SetLineSize(std::numeric_limits<int>::max());
  track->SetPageSize(std::numeric_limits<int>::max());
  track->SetFocus();
  parent.scrolls.clear();
  screen.Key(VK_UP);
  screen.Key(VK_PRIOR);
  screen.Wheel(1, track->ClientToScreen({15, 50}));
  EXPECT_EQ(track->GetPos(), std::numeric_limits<int>::min());
  EXPECT_TRUE(parent.scrolls.empty()) << "no change at the end, no message";
  screen.Key(VK_END);
  screen.Key(VK_DOWN);
  screen.Key(VK_NEXT);
  screen.Wheel(-3, track->ClientToScreen({15, 50}));
  EXPECT_EQ(track->GetPos(), std::numeric_limits<int>::max());
  // The one message comes from End, which crosses the whole range. The keys and the three notches
  // after it find the position already at the maximum.
  EXPECT_EQ(parent.scrolls.size(), 1u);
  screen.Pump();
  const wv::gfx::Surface snapshot = screen.Snapshot();
  const RECT r = track->GetWindowRect();
  // A strip within the tick column, 3 wide and 110 - 19 = 91 high. All 273 pixels must have the
  // text colour, so a single gap between ticks fails the check.
  const RECT ticks{r.left + 1, r.top + 9, r.left + 4, r.bottom - 10};
  EXPECT_EQ(CountColor(snapshot, ticks, C().text), ticks.Width() * ticks.Height())
      << "one solid band of ticks";
}

// ----- The up-down control -----

TEST_F(ListControlsTest, UpDownSteps32BitsWritesItsBuddyAndStopsAtTheEnds) {
  // Declared before the up-down control, so it is destroyed after it.
  Edit buddy;
  buddy.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER, RECT{20, 20, 80, 40}, 1);
  UpDown spin;
  spin.Create(parent, WS_VISIBLE | WS_CHILD | UDS_SETBUDDYINT | UDS_ARROWKEYS, RECT{80, 20, 98, 40},
              1023);
  spin.SetBuddy(&buddy);
  // The upper end is above 65535, so a position cut to 16 bits anywhere on the way would show.
  spin.SetRange32(0, 100000);
  spin.SetPos32(99998);
  EXPECT_EQ(buddy.GetWindowText(), u"99998");
  screen.Pump();
  screen.Click(MouseButton::kLeft, spin.ClientToScreen({9, 3}));
  EXPECT_EQ(spin.GetPos32(), 99999);
  EXPECT_EQ(buddy.GetWindowText(), u"99999");
  // The focus is in the edit field and not in the up-down control: with UDS_ARROWKEYS the buddy's
  // Up and Down keys step the position.
  buddy.SetFocus();
  screen.Key(VK_UP);
  screen.Key(VK_UP);  // at the end: nothing
  EXPECT_EQ(spin.GetPos32(), 100000);
  EXPECT_EQ(buddy.GetWindowText(), u"100000");
  // One message from the click and one from the first Up. Neither setting the position nor the key
  // at the end sends any.
  ASSERT_EQ(parent.scrolls.size(), 2u);
  EXPECT_EQ(parent.scrolls.back(), std::make_pair(SB_THUMBPOSITION, 100000));
  screen.Key(VK_DOWN);
  EXPECT_EQ(spin.GetPos32(), 99999);

  // Held: a step at once, then after 400 ms, then every 100 ms.
  spin.SetRange32(-5, 5);
  spin.SetPos32(0);
  parent.scrolls.clear();
  screen.Press(MouseButton::kLeft, spin.ClientToScreen({9, 15}));
  EXPECT_EQ(spin.GetPos32(), -1);
  Run(399);
  EXPECT_EQ(spin.GetPos32(), -1);
  Run(1);
  EXPECT_EQ(spin.GetPos32(), -2);
  Run(100);
  EXPECT_EQ(spin.GetPos32(), -3);
  // The steps due at 600 and 700 ms reach -4 and -5, and the one at 800 ms finds the end. With the
  // steps to -1, -2 and -3 that makes five messages.
  Run(300);
  EXPECT_EQ(spin.GetPos32(), -5) << "stops at the lower end";
  EXPECT_EQ(parent.scrolls.size(), 5u);
  screen.Release(MouseButton::kLeft, spin.ClientToScreen({9, 15}));
  Run(200);
  EXPECT_EQ(spin.HeldArrow(), 0);

  // Without a buddy the position steps and there is no text to write.
  UpDown alone;
  alone.Create(parent, WS_VISIBLE | WS_CHILD | UDS_SETBUDDYINT, RECT{120, 20, 138, 40}, 1023);
  alone.SetRange32(1, 128);
  alone.SetPos32(1);
  // True steps upward. UDS_SETBUDDYINT is set although there is no buddy yet, so the step must not
  // try to write any text.
  alone.Step(true);
  EXPECT_EQ(alone.GetPos32(), 2);
  // A buddy that goes first leaves no link behind.
  {
    // The inner scope destroys the edit field while the control still refers to it. The control
    // has to drop the link, or the next step would write to a destroyed window.
    Edit gone;
    gone.Create(parent, WS_VISIBLE | WS_CHILD, RECT{140, 20, 180, 40}, 1);
    alone.SetBuddy(&gone);
  }
  EXPECT_EQ(alone.GetBuddy(), nullptr);
  alone.Step(true);
  EXPECT_EQ(alone.GetPos32(), 3);
}

// A held arrow whose capture goes (disabled mid-press) and whose release lands elsewhere stops
// repeating: enabled again, the control does not step on by itself.
TEST_F(ListControlsTest, UpDownStopsRepeatingWhenItsPressLosesTheCapture) {
  auto spin = MakeSpin(5);
  screen.Pump();
  // The step comes at once with the press, so 6 is the value that must still stand at the end.
  screen.Press(MouseButton::kLeft, spin->ClientToScreen({9, 5}));
  EXPECT_EQ(spin->GetPos32(), 6);
  spin->EnableWindow(false);
  screen.MoveTo({200, 150});
  // Released away from the control, so no button-up over the arrow can end the repeat; losing the
  // capture has to do it.
  screen.Release(MouseButton::kLeft, {200, 150});
  spin->EnableWindow(true);
  // An arrow still counted as held would step after 400 ms and then every 100 ms, which this
  // second would show.
  Run(1000);
  EXPECT_EQ(spin->GetPos32(), 6);
  EXPECT_EQ(spin->HeldArrow(), 0);
}

// ----- The list box -----

TEST_F(ListControlsTest, ListBoxSelectsByKeysClickAndLetterScrollsAndTimesItsDoubleClick) {
  ListBox list;
  list.Create(parent, WS_VISIBLE | WS_CHILD | WS_BORDER, RECT{20, 20, 160, 100}, 5);
  for (int i = 0; i < 20; ++i) {
    list.AddString(Name(i));
    list.SetItemData(i, i * 10);
  }
  EXPECT_EQ(list.GetItemData(3), 30);
  // Index 20 is one past the last of the 20 items.
  EXPECT_EQ(list.GetItemData(20), LB_ERR);
  list.SetFocus();
  screen.Key(VK_DOWN);
  // With nothing selected, the first Down chooses item 0 and does not skip to 1.
  EXPECT_EQ(list.GetCurSel(), 0);
  screen.Key(VK_END);
  EXPECT_EQ(list.GetCurSel(), 19);
  // End scrolls just far enough to put the last item on the bottom row.
  EXPECT_EQ(list.GetTopIndex(), 20 - list.VisibleRows());
  screen.Key(VK_HOME);
  screen.Key('d', u'd');
  EXPECT_EQ(list.GetCurSel(), 3);
  // Down, End, Home and the letter each changed the selection once.
  EXPECT_EQ(Count(LBN_SELCHANGE), 4);
  screen.Pump();
  screen.Wheel(-1, list.ClientToScreen({10, 10}));
  EXPECT_EQ(list.GetTopIndex(), 3);
  EXPECT_EQ(parent.wheel, 0);

  // Two clicks on one row: a double click only within the time.
  const int rh = list.GetItemHeight();
  // The wheel left item 3 at the top, so the second visible row is item 4.
  const POINT row = list.ClientToScreen({10, 1 + rh + rh / 2});  // the top row + 1
  screen.Click(MouseButton::kLeft, row);
  EXPECT_EQ(list.GetCurSel(), 4);
  // A gap of exactly kDoubleClickMs is already too long, so the second click counts as a new first
  // one. The third comes one millisecond under the limit after it and completes the double click.
  clock.now += kDoubleClickMs;
  screen.Click(MouseButton::kLeft, row);
  EXPECT_EQ(Count(LBN_DBLCLK), 0);
  clock.now += kDoubleClickMs - 1;
  screen.Click(MouseButton::kLeft, row);
  EXPECT_EQ(Count(LBN_DBLCLK), 1);
  // Only the first of the three clicks changed the selection; clicking the row already selected
  // adds no LBN_SELCHANGE.
  EXPECT_EQ(Count(LBN_SELCHANGE), 5);
}

}  // namespace
}  // namespace list_controls_test
}  // namespace wvtest
