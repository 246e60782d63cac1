// The window host of newer-interface modules under Xvfb: the window part of the test library of
// tests/hosting/wvm3 makes a real X11 window (Xlib, on a connection of its own, as a module
// does) in the parent it is given. That window sits inside our native child while the panel
// object is shown, goes at Hide and with the object, and is not arranged while hidden; a button
// press it leaves to its parent reaches the panel.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/ui_plugin3.h"
#include "platform/text/codepage.h"
#include "platform/window/native_child.h"
#include "platform/window/top_level.h"
#include "tests/hosting/wvm3/test_module3_description.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tests/support/xvfb.h"

namespace sdk3_window_x11_test {
namespace {

using wv::gfx::RECT;
using wvtest::HostWindow;

// The module window's background (the test library's), as the root image shows it.
constexpr wv::gfx::Pixel kModuleColour = 0xC02040;

class Library {
 public:
  Library() : handle_(::dlopen(wvtest::TestModule3Path().c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ == nullptr) return;
    UseDisplay(nullptr);
    ::dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool Loaded() const { return handle_ != nullptr; }
  template <typename T>
  T Symbol(const char* name) const {
    return reinterpret_cast<T>(::dlsym(handle_, name));
  }
  std::string Log() const { return Symbol<const char* (*)()>("wvm3_test_log")(); }
  void Reset() const { Symbol<void (*)()>("wvm3_test_reset")(); }
  void UseDisplay(const char* name) const {
    Symbol<void (*)(const char*)>("wvm3_test_use_display")(name);
  }

 private:
  void* handle_;
};

// A painted parent that counts the clicks its children tell it of.
class ClickParent : public wvtest::ProbeObject {
 public:
  using ProbeObject::ProbeObject;
  void OnChildClicked(CVisualOb* child, bool take_focus) override {
    if (child == watched) ++clicks;
    ProbeObject::OnChildClicked(child, take_focus);
  }
  CVisualOb* watched = nullptr;
  int clicks = 0;
};

bool PumpUntil(wv::win::TopLevel& top, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (;;) {
    top.Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(Sdk3WindowX11, TheModulesWindowLivesInOurNativeChildWhileShown) {
  wvtest::Xvfb server(800, 600, 24);
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  const std::string no_xdotool = wvtest::Xvfb::MissingXdoTool();
  if (!no_xdotool.empty()) GTEST_SKIP() << no_xdotool;
  Library library;
  ASSERT_TRUE(library.Loaded()) << dlerror();
  library.UseDisplay(server.Display().c_str());

  // The host's frame at (100, 80) of the root; our top-level fills it from its corner.
  HostWindow host(server.Display(), RECT{100, 80, 500, 380});
  ASSERT_TRUE(host.Valid());
  wvtest::PinTestFonts();
  wvtest::PanelBench bench;
  std::string error;
  bench.top = wv::win::TopLevel::OpenX11(server.Display().c_str(), host.Id(), bench.size, &error);
  ASSERT_NE(bench.top, nullptr) << error;
  bench.Open();
  wv::win::TopLevel& top = *bench.top;

  auto info =
      wvtest::ReadTestModule3(u"WvTest Window3", wv::Utf8ToUtf16(wvtest::TestModule3Path()));
  ASSERT_NE(info, nullptr);
  auto* parent = new ClickParent("parent", &bench.log);
  bench.background->AddOwnedChild(parent);
  parent->SetRect({20, 30, 220, 180});
  parent->Show();
  auto* windowed = dynamic_cast<ui_plugin3_hwnd*>(info->CreateGuiObject());
  ASSERT_NE(windowed, nullptr);
  parent->watched = windowed;
  parent->AddOwnedChild(windowed);
  library.Reset();
  windowed->SetRect({10, 20, 110, 80});  // hidden: not arranged
  EXPECT_EQ(library.Log(), "");

  // Shown: arranged, then the window made in our native child, which lies in our top-level.
  windowed->Show();
  top.Pump();
  wv::win::NativeChild* native = windowed->Native();
  ASSERT_NE(native, nullptr);
  const auto module_window = static_cast<std::uint64_t>(windowed->ModuleWindow());
  ASSERT_NE(module_window, 0u);
  ASSERT_NE(module_window, 0x5151u) << "the library made no window of its own";
  EXPECT_EQ(library.Log(), "gui 0 initialise;gui 0 arrange 50 110 30 130;gui 0 open-window " +
                               std::to_string(native->Id()) + ";");
  const std::vector<std::uint64_t> frames = host.Children(top.NativeWindow());
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(host.Children(frames[0]), std::vector<std::uint64_t>{native->Id()});
  EXPECT_EQ(host.Children(native->Id()), std::vector<std::uint64_t>{module_window});
  HostWindow::Attributes a;
  ASSERT_TRUE(host.Query(module_window, &a));
  EXPECT_TRUE(a.mapped);
  EXPECT_EQ(a.rect, (RECT{0, 0, 100, 60}));
  // On the screen where the panel object is: 100 + 20 + 10, 80 + 30 + 20.
  const RECT on_root{130, 130, 230, 190};
  const wv::gfx::Surface picture = host.RootImage(on_root);
  int module_pixels = 0;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x) module_pixels += picture.At(x, y) == kModuleColour;
  EXPECT_EQ(module_pixels, 100 * 60) << wvtest::WriteSurfacePngIn(picture, "tools", "sdk3_window");

  // The module's window selects no button input: the press goes on to its parents, and so to
  // our top-level, which routes it to the panel object's window.
  ASSERT_EQ(server.XdoTool({"mousemove", "180", "160", "click", "1"}), 0);
  EXPECT_TRUE(PumpUntil(top, [&] { return parent->clicks > 0; }));
  EXPECT_EQ(parent->clicks, 1);

  // Hidden: the window goes; a new rectangle is not arranged; shown again, a new window.
  library.Reset();
  windowed->Hide();
  top.Pump();
  EXPECT_EQ(library.Log(), "gui 0 close-window;");
  EXPECT_EQ(windowed->ModuleWindow(), 0);
  EXPECT_TRUE(host.Children(native->Id()).empty());
  library.Reset();
  windowed->SetRect({10, 20, 90, 60});
  EXPECT_EQ(library.Log(), "");
  windowed->Show();
  top.Pump();
  const auto second = static_cast<std::uint64_t>(windowed->ModuleWindow());
  EXPECT_EQ(host.Children(windowed->Native()->Id()), std::vector<std::uint64_t>{second});
  ASSERT_TRUE(host.Query(second, &a));
  EXPECT_EQ(a.rect, (RECT{0, 0, 80, 40}));

  // The panel object goes while shown: the module's window first, then the native child. No
  // connection of the process (ours, the module's) made an X error on the way. (Windows that
  // are gone are looked for among their parent's children: a query of one would be an error.)
  EXPECT_EQ(HostWindow::HostErrors(), 0);
  parent->DeleteOwnedChildren();
  top.Pump();
  EXPECT_TRUE(host.Children(top.NativeWindow()).empty());
  EXPECT_EQ(HostWindow::HostErrors(), 0);
}

}  // namespace
}  // namespace sdk3_window_x11_test
