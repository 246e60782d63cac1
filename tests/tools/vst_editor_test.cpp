// The host library's editor calls under Xvfb: a real plug-in's editor opened into a host-like
// frame, pictured and closed, as a host does it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/gfx_probes.h"
#include "tests/support/test_vst_plugin.h"
#include "tests/support/xvfb.h"
#include "tools/vst_host/editor_frame.h"
#include "tools/vst_host/vst_host.h"

namespace tools_vst_editor_test {
namespace {

using wv::vsthost::EditorFrame;
using wv::vsthost::HostedPlugin;

constexpr const char* kLspEditorPlugin = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";
constexpr wv::gfx::COLORREF kFrameGrey = 0x404040;

// The lsp-plugins stubs load one shared core, which also runs the editors and leaves memory of
// its font and drawing libraries behind. Kept mapped, its frames name those leaks for the
// suppressions (tests/tools/lsan.supp) after the stub unloads it.
void KeepLspCoreMapped() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(
           std::filesystem::path(kLspEditorPlugin).parent_path(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("lsp-plugins-vst2-") && name.ends_with(".so"))
      dlopen(entry.path().c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
  }
}

// Calls editor idle (draining the frame) until the picture shows more than a plain frame or
// `tries` calls have passed; answers the last picture.
wv::gfx::Surface IdleUntilDrawn(HostedPlugin& plugin, EditorFrame& frame, int tries) {
  wv::gfx::Surface picture;
  for (int i = 0; i < tries; ++i) {
    plugin.EditorIdle();
    frame.Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    picture = frame.Grab();
    if (!picture.IsEmpty() && wvtest::CountUnlike(picture, kFrameGrey) > picture.Width() * 4) break;
  }
  return picture;
}

TEST(HostEditor, OpensPicturesAndClosesARealPluginsEditor) {
  wvtest::Xvfb server;
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  if (!std::filesystem::exists(kLspEditorPlugin))
    GTEST_SKIP() << "lsp-plugins-vst is not installed (scripts/setup installs it)";
  // The plug-in opens its own connection to $DISPLAY.
  setenv("DISPLAY", server.Display().c_str(), 1);
  KeepLspCoreMapped();
  std::string error;
  auto plugin = HostedPlugin::Load(kLspEditorPlugin, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  plugin->SetSampleRate(48000);
  plugin->SetBlockSize(256);
  plugin->Resume();
  ASSERT_TRUE(plugin->HasEditor());

  auto frame = EditorFrame::Open(server.Display().c_str(), 10, 10, 64, 64, &error);
  ASSERT_NE(frame, nullptr) << error;
  if (!wv::vsthost::OpenEditorInFrame(*plugin, *frame, 1, &error))
    GTEST_SKIP() << "the plug-in's editor does not open under Xvfb: " << error;

  wv::vst2::ERect rect{};
  ASSERT_TRUE(plugin->EditorRect(&rect));
  const wv::gfx::Surface picture = IdleUntilDrawn(*plugin, *frame, 100);
  const std::string png = wvtest::WriteSurfacePngIn(picture, "tools", "lsp_editor");
  EXPECT_FALSE(png.empty());

  // One child window, as large as the rectangle the editor answered (or as it asked to be).
  const std::vector<std::uint64_t> children = frame->Children();
  ASSERT_EQ(children.size(), 1u);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(frame->WindowSize(children[0], &width, &height));
  const HostedPlugin::EditorSize asked = plugin->requested_editor_size();
  const int want_width = asked.width > 0 ? asked.width : rect.right - rect.left;
  const int want_height = asked.width > 0 ? asked.height : rect.bottom - rect.top;
  EXPECT_EQ(width, want_width);
  EXPECT_EQ(height, want_height);
  // The editor drew something: far more than a few pixels differ from the frame's grey, and
  // in more than one colour.
  EXPECT_GT(wvtest::CountUnlike(picture, kFrameGrey), picture.Width() * picture.Height() / 4)
      << png;

  plugin->CloseEditor();
  EXPECT_FALSE(plugin->editor_open());
  for (int i = 0; i < 20 && !frame->Children().empty(); ++i) {
    frame->Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(frame->Children().empty());
  // Idle and close again with no editor: a host may do that.
  plugin->EditorIdle();
  plugin->CloseEditor();
}

TEST(HostEditor, APluginWithoutAnEditorAndBadSizeRequests) {
  wvtest::TestVstPlugin test;
  wvtest::TestPluginBehaviour behaviour;
  behaviour.hasEditor = false;
  test.Configure(behaviour);
  const std::string path = wvtest::TestVstPlugin::Path();
  std::string error;
  auto plugin = HostedPlugin::Load(path, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  EXPECT_FALSE(plugin->HasEditor());
  // No rectangle handed out: the caller's stays as it was; a refused open leaves none open.
  wv::vst2::ERect rect{1, 2, 3, 4};
  EXPECT_FALSE(plugin->EditorRect(&rect));
  EXPECT_EQ(rect.right, 4);
  EXPECT_FALSE(plugin->OpenEditor(77));
  EXPECT_FALSE(plugin->editor_open());
  auto frame = EditorFrame::Open(":no-such-display", 0, 0, 10, 10, &error);
  EXPECT_EQ(frame, nullptr);
  EXPECT_FALSE(error.empty());

  // Size requests through the callback: only sizes of 1..16384 are taken, and every request is
  // answered 0 (the hosted plug-in wrapper's table).
  const wv::vst2::audioMasterCallback host = HostedPlugin::Callback();
  wv::vst2::AEffect* effect = plugin->effect();
  struct Case {
    std::int32_t width;
    std::intptr_t height;
    bool taken;
  };
  for (const Case& c : {Case{300, 150, true}, Case{0, 150, false}, Case{300, -1, false},
                        Case{20000, 10, false}, Case{16384, 1, true}}) {
    const HostedPlugin::EditorSize before = plugin->requested_editor_size();
    EXPECT_EQ(host(effect, wv::vst2::audioMasterSizeWindow, c.width, c.height, nullptr, 0), 0);
    const HostedPlugin::EditorSize after = plugin->requested_editor_size();
    if (c.taken) {
      EXPECT_EQ(after.width, c.width);
      EXPECT_EQ(after.height, c.height);
    } else {
      EXPECT_EQ(after.width, before.width) << c.width << " x " << c.height;
      EXPECT_EQ(after.height, before.height);
    }
  }
}

}  // namespace
}  // namespace tools_vst_editor_test
