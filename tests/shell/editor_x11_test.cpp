// The plug-in's editor under Xvfb, driven as a host drives it: the host library's frame as the
// parent window, the editor on its own X11 connection, pictures of the screen probed for the
// panel, the bar at its parameter, and the misuse and teardown a host may inflict.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/system/idle_timer.h"
#include "platform/system/message_box.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/test_bar.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"

namespace editor_x11_test {
namespace {

namespace vst = wv::vst2;
using namespace wvtest::panel_designs;
using wv::vsthost::EditorFrame;

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

int Threads() {
  int count = 0;
  std::error_code ignored;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ignored);
       it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}

class EditorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    // The editor opens its own connection to $DISPLAY, as in a host.
    setenv("DISPLAY", server.Display().c_str(), 1);
    RegisterPluginTypes();
    RegisterTestBar();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    Writer d;
    design = d.Design({d.Bar(u"Level", {}, {20, 20, 220, 36})});
    std::string error;
    frame = EditorFrame::Open(server.Display().c_str(), 0, 0, 64, 64, &error);
    ASSERT_NE(frame, nullptr) << error;
    effect = Make();
    ASSERT_NE(effect, nullptr);
    a = effect->GetAEffect();
  }
  void TearDown() override {
    if (a != nullptr) Call(vst::effClose);
  }
  WvVst* Make() {
    bool failed = true;
    auto* made = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    return failed ? nullptr : made;
  }
  std::intptr_t Call(std::int32_t opcode, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, 0, ptr, 0.0f);
  }
  std::intptr_t Open() {
    return Call(vst::effEditOpen,
                reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window())));
  }
  std::vector<TestBar*> Bars() { return Find<TestBar>(&effect->Editor()->View()); }

  wvtest::Xvfb server;
  std::unique_ptr<EditorFrame> frame;
  std::vector<std::uint8_t> design;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

TEST_F(EditorX11Test, OpensOneChildShowingThePanelAndTheBarFollowsTheHostByTimerIdleAlone) {
  vst::ERect* rect = nullptr;
  ASSERT_EQ(Call(vst::effEditGetRect, &rect), 1) << "asked before the editor opens";
  ASSERT_NE(rect, nullptr);
  const int width = rect->right - rect->left;
  const int height = rect->bottom - rect->top;
  EXPECT_EQ(width, 530);
  EXPECT_EQ(height, 330);
  ASSERT_TRUE(frame->Resize(width, height));
  ASSERT_EQ(Open(), 1);
  const std::vector<std::uint64_t> children = frame->Children();
  ASSERT_EQ(children.size(), 1u);
  int w = 0;
  int h = 0;
  ASSERT_TRUE(frame->WindowSize(children[0], &w, &h));
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);

  Call(vst::effEditIdle);
  ASSERT_EQ(Bars().size(), 1u);
  TestBar* bar = Bars()[0];
  const wv::gfx::RECT on_screen = bar->GetRectInWindow();
  const int y = (on_screen.top + on_screen.bottom) / 2;
  const int quarter = on_screen.left + on_screen.Width() / 4;
  const int three_quarters = on_screen.left + on_screen.Width() * 3 / 4;
  wv::gfx::Surface shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "editor_x11");
  EXPECT_EQ(wvtest::ColorAt(shot, quarter, y), TestBar::kColour) << "the bar at its value 0.5";
  EXPECT_NE(wvtest::ColorAt(shot, three_quarters, y), TestBar::kColour);
  EXPECT_GT(wvtest::CountUnlike(shot, wvtest::ColorAt(shot, 2, 2)), 0) << "more than a plain fill";

  // The host moves the parameter and never calls effEditIdle: the timer's passes repaint.
  {
    std::lock_guard gui(effect->App().GuiLock());  // the change acts at once, not queued
    a->setParameter(a, 0, 1.0f);
  }
  for (int i = 0; i < 4; ++i) {
    wv::RunIdleTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "editor_x11_moved");
  EXPECT_EQ(wvtest::ColorAt(shot, three_quarters, y), TestBar::kColour);

  Call(vst::effEditClose);
  EXPECT_TRUE(frame->Children().empty());
}

TEST_F(EditorX11Test, MisuseAndTeardownAreHarmless) {
  // Close twice, idle after close.
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditClose);
  Call(vst::effEditClose);
  Call(vst::effEditIdle);
  EXPECT_TRUE(frame->Children().empty());
  // Open while open: one child.
  ASSERT_EQ(Open(), 1);
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditIdle);
  EXPECT_EQ(frame->Children().size(), 1u);
  // The host's window destroyed first: idle and close meet a window that is gone.
  frame->Destroy();
  Call(vst::effEditIdle);
  wv::RunIdleTick();
  Call(vst::effEditClose);
  EXPECT_EQ(wvtest::HostWindow::HostErrors(), 0);
  // The effect destroyed with its editor open.
  std::string error;
  frame = EditorFrame::Open(server.Display().c_str(), 0, 0, 530, 330, &error);
  ASSERT_NE(frame, nullptr) << error;
  ASSERT_EQ(Open(), 1);
  Call(vst::effClose);
  a = nullptr;
  EXPECT_TRUE(frame->Children().empty()) << "nothing of X11 outlives the effect";
}

TEST_F(EditorX11Test, FiftyOpenCloseCyclesLeaveNoWindowsThreadsOrDescriptors) {
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditClose);
  const int descriptors = wvtest::OpenFileDescriptors();
  const int threads = Threads();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Open(), 1);
    Call(vst::effEditIdle);
    Call(vst::effEditClose);
  }
  EXPECT_TRUE(frame->Children().empty());
  EXPECT_EQ(wvtest::OpenFileDescriptors(), descriptors);
  EXPECT_EQ(Threads(), threads);
}

TEST_F(EditorX11Test, MessagesShowInTheOpenEditorAndAnswerAtOnce) {
  ASSERT_TRUE(frame->Resize(530, 330));
  ASSERT_EQ(Open(), 1);
  Call(vst::effEditIdle);
  const wv::gfx::Surface before = frame->Grab();
  EXPECT_EQ(wv::ShowMessage(u"Save Disabled by plugin"), wv::kIdOk);
  Call(vst::effEditIdle);
  const wv::gfx::Surface after = frame->Grab();
  wvtest::WriteSurfacePngIn(after, "shell", "editor_x11_message");
  int changed = 0;
  for (int y = 150; y < 180; ++y)
    for (int x = 200; x < 330; ++x) changed += before.Row(y)[x] != after.Row(y)[x];
  EXPECT_GT(changed, 100) << "the message box shows at the centre";
  Call(vst::effEditClose);
  EXPECT_TRUE(frame->Children().empty());
}

}  // namespace
}  // namespace editor_x11_test
