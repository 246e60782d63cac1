// Dialog windows: the layout of a template in dialog units, Tab order, Enter, Escape and the
// window manager's close, closing with the owner, the test driver; and under Xvfb the dialog as a
// managed window of dialog type, transient for the host's window, gone with the editor.
#include "platform/window/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/gfx_probes.h"
#include "tests/support/xvfb.h"
#include "tests/window/window_fixture.h"

namespace wvtest {
namespace dialog_test {
namespace {

using namespace wv::win;
using wv::gfx::RECT;

// A template with every kind of control, one starting hidden (ids as a dialog of ours uses).
DialogTemplate AssignTemplate() {
  DialogTemplate t;
  t.title = u"Mixed";
  t.cx = 240;
  t.cy = 150;
  t.face = u"MS Shell Dlg";
  using K = DialogControl;
  // clang-format off
  t.items = {
      {1, K::kDefaultButton, u"OK", 183, 6, 50, 14},
      {2, K::kButton, u"Cancel", 183, 24, 50, 14},
      {1061, K::kListBox, u"", 10, 10, 90, 120},
      {1076, K::kListBox, u"", 110, 45, 120, 90},
      {1044, K::kEdit, u"", 130, 56, 40, 12},
      {1029, K::kUpDown, u"", 172, 56, 12, 14},
      {1075, K::kEdit, u"", 110, 90, 120, 14, 0, true},
  };
  // clang-format on
  return t;
}

class Recorder : public Dialog {
 public:
  std::vector<std::string> events;

 protected:
  void OnItemNotify(int id, unsigned code) override {
    if (code == EN_SETFOCUS || code == EN_KILLFOCUS) return;
    events.push_back("notify " + std::to_string(id) + " " + std::to_string(code));
  }
  void OnClosed(int result) override { events.push_back("closed " + std::to_string(result)); }
};

class DialogTest : public WindowTest {
 protected:
  void Open(Recorder& dialog) { ASSERT_TRUE(dialog.Open(*top, AssignTemplate())); }
  int FocusId() {
    auto* control = dynamic_cast<Control*>(Window::GetFocus());
    return control != nullptr ? control->GetDlgCtrlID() : 0;
  }
};

TEST_F(DialogTest, ControlsSitAtThePixelsOfTheirDialogUnits) {
  Recorder dialog;
  Open(dialog);
  const SIZE base = dialog.BaseUnits();
  // The 8-point sans-serif face: 11 px high, about 6 px a character.
  EXPECT_GE(base.cx, 5);
  EXPECT_LE(base.cx, 8);
  EXPECT_GE(base.cy, 12);
  EXPECT_LE(base.cy, 15);
  for (const DialogItem& item : AssignTemplate().items) {
    SCOPED_TRACE(item.id);
    Control* control = dialog.GetDlgItem(item.id);
    ASSERT_NE(control, nullptr);
    const RECT expected{item.x * base.cx / 4, item.y * base.cy / 8,
                        (item.x + item.cx) * base.cx / 4, (item.y + item.cy) * base.cy / 8};
    EXPECT_EQ(control->GetRectInParent(), expected);
    EXPECT_EQ(control->IsWindowVisible(), !item.hidden);
  }
  // Its own top-level, over the editor, at the template's size; the editor's owns it.
  TopLevel* own = dialog.DialogTopLevel();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Owner(), top.get());
  EXPECT_EQ(top->Dialogs(), std::vector<TopLevel*>{own});
  EXPECT_EQ(own->GetSize().cx, 240 * base.cx / 4);
  EXPECT_EQ(own->GetSize().cy, 150 * base.cy / 8);
  EXPECT_EQ(dialog.GetDlgItem(1)->GetWindowText(), u"OK");
  EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
  // A dialog cannot own dialogs; a second Open of an open dialog is refused.
  EXPECT_EQ(own->OpenDialog(SIZE{10, 10}, u"x"), nullptr);
  EXPECT_FALSE(dialog.Open(*top, AssignTemplate()));

  screen.Pump();
  EXPECT_FALSE(WriteWindowPng(screen.Snapshot(), "dialog_layout").empty());
}

TEST_F(DialogTest, TabFollowsTheTemplateSkippingHiddenAndDisabledStops) {
  Recorder dialog;
  Open(dialog);
  EXPECT_EQ(FocusId(), 1);  // the first tab stop, and the dialog has the keyboard
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    screen.Key(VK_TAB);
    order.push_back(FocusId());
  }
  EXPECT_EQ(order, (std::vector<int>{2, 1061, 1076, 1044, 1}));
  dialog.GetDlgItem(2)->EnableWindow(false);
  screen.KeyDown(VK_SHIFT);
  screen.Key(VK_TAB);  // back from 1 past the end...
  EXPECT_EQ(FocusId(), 1044);
  screen.KeyUp(VK_SHIFT);
  screen.Key(VK_TAB);
  screen.Key(VK_TAB);  // ...and forward from 1 over the disabled Cancel
  EXPECT_EQ(FocusId(), 1061);
  EXPECT_TRUE(dialog.events.empty());
}

TEST_F(DialogTest, EnterEscapeAndTheWindowManagersCloseEndItOnce) {
  struct Case {
    const char* name;
    std::function<void(HeadlessScreen&, std::unique_ptr<TopLevel>&, Recorder&)> act;
    const char* result;
  };
  const std::vector<Case> cases = {
      {"Enter in the number edit presses the default button",
       [](HeadlessScreen& screen, std::unique_ptr<TopLevel>&, Recorder& d) {
         d.GetDlgItem(1044)->SetFocus();
         screen.Key(VK_RETURN, u'\r');
       },
       "closed 1"},
      {"Enter on the focused Cancel presses Cancel",
       [](HeadlessScreen& screen, std::unique_ptr<TopLevel>&, Recorder& d) {
         d.GetDlgItem(2)->SetFocus();
         screen.Key(VK_RETURN, u'\r');
       },
       "closed 2"},
      {"Escape",
       [](HeadlessScreen& screen, std::unique_ptr<TopLevel>&, Recorder&) { screen.Key(VK_ESCAPE); },
       "closed 2"},
      {"the window manager's close",
       [](HeadlessScreen&, std::unique_ptr<TopLevel>&, Recorder& d) {
         d.DialogTopLevel()->RequestClose();
       },
       "closed 2"},
      {"the owner closing",
       [](HeadlessScreen&, std::unique_ptr<TopLevel>& owner, Recorder&) { owner.reset(); },
       "closed 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (top == nullptr) top = TopLevel::OpenHeadless(screen, POINT{50, 40}, SIZE{300, 200});
    Recorder dialog;
    Open(dialog);
    c.act(screen, top, dialog);
    // Pumps after the end, and a second Escape, change nothing.
    screen.Pump();
    screen.Key(VK_ESCAPE);
    EXPECT_EQ(dialog.events, std::vector<std::string>{c.result});
    EXPECT_FALSE(dialog.IsOpen());
    if (top != nullptr) {
      EXPECT_TRUE(top->Dialogs().empty());
    }
  }
}

TEST_F(DialogTest, DriverFindsTypesChoosesAndPressesOnlyWhatAUserCould) {
  Recorder dialog;
  Open(dialog);
  DialogDriver driver(dialog);
  auto* kinds = dialog.Item<ListBox>(1061);
  ASSERT_NE(kinds, nullptr);
  kinds->AddString(u"<none>");
  kinds->AddString(u"CC");
  EXPECT_TRUE(driver.ChooseRow(1061, 1));
  EXPECT_TRUE(driver.ChooseRow(1061, 1));  // no change: no notification
  EXPECT_FALSE(driver.ChooseRow(1061, 2));
  EXPECT_TRUE(driver.Type(1044, u"74"));
  EXPECT_EQ(dialog.GetDlgItem(1044)->GetWindowText(), u"74");
  EXPECT_FALSE(driver.Type(1075, u"F0"));  // hidden
  EXPECT_FALSE(driver.Press(1061));        // not a button
  EXPECT_EQ(dialog.events, (std::vector<std::string>{"notify 1061 1", "notify 1044 768"}));
  EXPECT_TRUE(driver.Press(1));
  EXPECT_EQ(dialog.events.back(), "closed 1");
  EXPECT_FALSE(driver.Press(2));  // closed
  screen.Pump();
  EXPECT_TRUE(top->Dialogs().empty());
}

// ----- X11 -----

TEST(X11Dialog, AManagedDialogTransientForTheHostThatEscapeCancelsAndTheEditorTakesAlong) {
  PinTestFonts();
  Xvfb server(1024, 768, 24);
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  auto host = std::make_unique<HostWindow>(server.Display(), RECT{100, 80, 600, 480});
  ASSERT_TRUE(host->Valid());
  std::string error;
  auto editor = TopLevel::OpenX11(server.Display().c_str(), host->Id(), SIZE{500, 400}, &error);
  ASSERT_NE(editor, nullptr) << error;
  const auto PumpUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      editor->Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  const std::vector<std::uint64_t> before = host->RootChildren();
  Recorder dialog;
  DialogTemplate t = AssignTemplate();
  t.title = u"Zuordnung \u00fcber MIDI";
  ASSERT_TRUE(dialog.Open(*editor, t));
  const std::uint64_t id = dialog.DialogTopLevel()->NativeWindow();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(host->TransientFor(id), host->Id());
  EXPECT_EQ(host->Property(id, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DIALOG");
  EXPECT_EQ(host->Property(id, "_NET_WM_NAME"),
            "Zuordnung \xc3\xbc"
            "ber MIDI");
  EXPECT_EQ(host->Property(id, "WM_PROTOCOLS").empty(), false);
  HostWindow::Attributes a;
  ASSERT_TRUE(PumpUntil([&] { return host->Query(id, &a) && a.mapped; }));
  EXPECT_FALSE(a.override_redirect);
  // Over the editor, centred.
  const SIZE size = dialog.DialogTopLevel()->GetSize();
  EXPECT_EQ(a.rect.left, 100 + (500 - size.cx) / 2);
  EXPECT_EQ(a.rect.top, 80 + (400 - size.cy) / 2);

  // The keyboard is the dialog's once it is mapped: Escape typed by xdotool cancels.
  if (Xvfb::MissingXdoTool().empty()) {
    PumpUntil([&] { return Window::GetFocus() != nullptr; });
    EXPECT_EQ(server.XdoTool({"key", "--window", std::to_string(id), "Escape"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return !dialog.IsOpen(); }));
    EXPECT_EQ(dialog.events, std::vector<std::string>{"closed 2"});
    EXPECT_TRUE(PumpUntil([&] { return editor->Dialogs().empty(); }));
    const std::vector<std::uint64_t> now = host->RootChildren();
    EXPECT_EQ(std::find(now.begin(), now.end(), id), now.end());
  }

  // A dialog open when the editor closes goes with it; nothing of ours stays on the root.
  Recorder second;
  ASSERT_TRUE(second.Open(*editor, AssignTemplate()));
  editor->Pump();
  editor.reset();
  EXPECT_EQ(second.events, std::vector<std::string>{"closed 2"});
  EXPECT_EQ(host->RootChildren(), before);
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

}  // namespace
}  // namespace dialog_test
}  // namespace wvtest
