// Real plug-ins' own editors in our panel under Xvfb: a design whose "VST Plugin" module hosts a
// Debian plug-in with "Controls On Panel" at "1". ZamEQ2 (zam-plugins) and DPF's 3BandEQ
// (dpf-plugins-vst): the plug-in's window sits in our editor, inside the native child window, at
// its own size; the timer's idle passes alone make it draw; closing leaves no window or X error;
// twenty open-close cycles leave no window, X error or descriptor behind. ZamEQ2's editor is wider
// than the designs' 530-pixel panel: it keeps its whole size, and the panel's scrolling window
// brings its far edge into view, drawn as a panel wide enough shows it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "hosting/vst/control_client_vst2.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "panel/scroll_decorator.h"
#include "panel/ui_lock.h"
#include "platform/system/idle_timer.h"
#include "platform/window/native_child.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/xvfb.h"

namespace vst_panel_x11_test {
namespace {

namespace vst = wv::vst2;
using namespace wvtest::panel_designs;

constexpr const char* kVstFolder = "/usr/lib/vst";
constexpr const char* kZamEq2 = "ZamEQ2-vst.so";
constexpr const char* kThreeBandEq = "3BandEQ-vst.so";

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The position of a pin among the plugs the writer writes for the type.
int PlugIndex(const std::u16string& type_id, const std::u16string& name) {
  Module_Info* type = GetModuleDatabase().FindModule(type_id);
  if (type == nullptr) return -1;
  int i = 0;
  for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
    for (const auto& [id, pin] : *pins) {
      if (pin->GetNameRef() == name) return i;
      ++i;
    }
  }
  return -1;
}

class VstPanelX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.Available()) GTEST_SKIP() << server.Reason();
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("VST_PATH", kVstFolder, 1);
    Ctl_VST_Plugin::ResetVstPathScan();
    RegisterPluginTypes();
    InstallPanelDesignViews().Parts() = StandardDesignViewParts();
    host = std::make_unique<wvtest::HostWindow>(server.Display(), wv::gfx::RECT{0, 0, 900, 700});
    ASSERT_TRUE(host->Valid());
  }
  // The effect of a design whose panel of `width` x `height` holds the plug-in `file` (of
  // /usr/lib/vst) at (10, 10); `a` stays null, the test skipped, when the plug-in is not installed.
  void Load(const char* file, int width = 530, int height = 330) {
    if (!std::filesystem::exists(std::filesystem::path(kVstFolder) / file)) {
      GTEST_SKIP() << file << " is not installed (scripts/setup installs it)";
    }
    Close();
    const int controls_on_panel = PlugIndex(u"VST Plugin", u"Controls On Panel");
    EXPECT_GE(controls_on_panel, 0);
    wvtools::DocumentHeaderRecord header = Writer::Header();
    header.panel_width = width;
    header.panel_height = height;
    Writer d(header);
    wvtools::VstPluginRecord record;
    record.file_name = wv::Utf8ToUtf16(file);
    record.panel_rect[0] = 10;
    record.panel_rect[1] = 10;
    record.panel_rect[2] = 110;
    record.panel_rect[3] = 60;
    const std::vector<Writes> plugs = d.Plugs(u"VST Plugin", {{controls_on_panel, u"1"}});
    design = d.Design({[&d, plugs, record] {
      wvtools::WriteVstPlugin(d.w, Writer::kVersion, d.DocOb(u"VST Plugin", 5000), plugs, record);
    }});
    bool failed = true;
    effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    EXPECT_FALSE(failed);
    a = failed ? nullptr : effect->GetAEffect();
  }
  void Close() {
    if (a != nullptr) a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
    a = nullptr;
    effect = nullptr;
  }
  void TearDown() override { Close(); }
  std::intptr_t Call(std::int32_t opcode, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, 0, ptr, 0.0f);
  }
  std::intptr_t Open() {
    return Call(vst::effEditOpen, reinterpret_cast<void*>(static_cast<std::uintptr_t>(host->Id())));
  }
  CControlClient_vst2* Client() {
    if (effect->Editor() == nullptr) return nullptr;
    std::lock_guard gui(effect->App().GuiLock());
    wv::panel::UiLock ui;
    const auto clients = Find<CControlClient_vst2>(&effect->Editor()->View());
    return clients.size() == 1 ? clients[0] : nullptr;
  }
  // Every window below `window`.
  std::set<std::uint64_t> Below(std::uint64_t window) const {
    std::set<std::uint64_t> all;
    for (std::uint64_t child : host->Children(window)) {
      all.insert(child);
      for (std::uint64_t deeper : Below(child)) all.insert(deeper);
    }
    return all;
  }
  void TimerIdle(int passes) {
    for (int i = 0; i < passes; ++i) {
      wv::RunIdleTick();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }

  void OpensDrawsAndCloses(const char* png);

  wvtest::Xvfb server;
  std::unique_ptr<wvtest::HostWindow> host;
  std::vector<std::uint8_t> design;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
};

// The editor opens in the native child, at its size; the timer's passes alone make it draw
// (written to test-output/shell/`png`.png); closing leaves nothing of it.
void VstPanelX11Test::OpensDrawsAndCloses(const char* png) {
  ASSERT_EQ(Open(), 1);
  CControlClient_vst2* client = Client();
  ASSERT_NE(client, nullptr) << "the panel shows the plug-in's editor";
  ASSERT_NE(client->Native(), nullptr);
  const std::uint64_t inner = client->Native()->Id();
  const wv::gfx::SIZE size = client->GetMeasuredSize();
  const std::vector<std::uint64_t> plugin_windows = host->Children(inner);
  if (plugin_windows.empty())
    GTEST_SKIP() << "the plug-in made no window on this display (no OpenGL for it under Xvfb?)";
  // Our top-level, then the frame, then the window whose id the plug-in got.
  const std::set<std::uint64_t> ours = Below(host->Id());
  EXPECT_EQ(ours.count(inner), 1u);
  EXPECT_GT(size.cx, 100);
  EXPECT_GT(size.cy, 100);

  // No effEditIdle from the host: the timer's passes call the plug-in's idle, which maps and
  // draws its window.
  TimerIdle(20);
  bool at_size = false;
  std::string seen;
  for (std::uint64_t window : plugin_windows) {
    wvtest::HostWindow::Attributes attributes;
    ASSERT_TRUE(host->Query(window, &attributes));
    at_size |= attributes.mapped && attributes.rect.Width() == size.cx &&
               attributes.rect.Height() == size.cy;
    seen += " " + std::to_string(attributes.rect.Width()) + "x" +
            std::to_string(attributes.rect.Height()) + (attributes.mapped ? "" : " (unmapped)");
  }
  EXPECT_TRUE(at_size) << "the plug-in's editor is " << size.cx << " x " << size.cy
                       << "; its windows:" << seen;
  const wv::gfx::RECT in_top = client->Native()->RectInTop();
  const wv::gfx::Surface shot = host->RootImage(wv::gfx::RECT{0, 0, 900, 700});
  wvtest::WriteSurfacePngIn(shot, "shell", png);
  std::set<wv::gfx::COLORREF> colours;
  for (int y = in_top.top; y < in_top.bottom; y += 3)
    for (int x = in_top.left; x < in_top.right; x += 3) colours.insert(wvtest::ColorAt(shot, x, y));
  EXPECT_GT(colours.size(), 20u) << "the plug-in's drawing fills its window";
  EXPECT_EQ(wvtest::HostWindow::HostErrors(), 0);

  Call(vst::effEditClose);
  EXPECT_TRUE(host->Children().empty());
  EXPECT_FALSE(wv::win::NativeChild::IsLive(inner));
}

TEST_F(VstPanelX11Test, PluginEditorSitsInOurEditorAndDrawsByTimerIdle) {
  Load(kZamEq2);
  if (a == nullptr) return;
  OpensDrawsAndCloses("vst_panel_x11");
}

TEST_F(VstPanelX11Test, ThreeBandEqEditorSitsInOurEditorAndDrawsByTimerIdle) {
  Load(kThreeBandEq);
  if (a == nullptr) return;
  OpensDrawsAndCloses("vst_panel_x11_3bandeq");
}

// ZamEQ2's editor is wider than the 530-pixel panel. It keeps its whole size: the plug-in's
// scrolling window sizes to it and shows no bar. The instrument's window is the panel's size, so
// the panel's own scrolling window shows a horizontal bar; scrolled to its end, the editor's right
// edge is in view, drawn as a panel 700 pixels wide shows it whole without a bar.
TEST_F(VstPanelX11Test, AWideEditorKeepsItsWholeSizeAndScrollsIntoView) {
  constexpr int kStrip = 100;  // the editor's rightmost pixels, compared between the two panels
  std::vector<wv::gfx::COLORREF> whole_strip;
  for (const int width : {700, 530}) {
    SCOPED_TRACE(width);
    Load(kZamEq2, width, 330);
    if (a == nullptr) return;
    ASSERT_EQ(Open(), 1);
    CControlClient_vst2* client = Client();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->Native(), nullptr);
    if (host->Children(client->Native()->Id()).empty())
      GTEST_SKIP() << "ZamEQ2 made no window on this display (no OpenGL for it under Xvfb?)";
    TimerIdle(20);
    ScrollDecorator* own = nullptr;
    ScrollDecorator* panel = nullptr;
    wv::gfx::SIZE size{};
    {
      std::lock_guard gui(effect->App().GuiLock());
      wv::panel::UiLock ui;
      size = client->GetMeasuredSize();
      for (CVisualOb* v = static_cast<CVisualOb*>(client)->GetParent(); v != nullptr;
           v = v->GetParent()) {
        if (auto* scroll = dynamic_cast<ScrollDecorator*>(v))
          (own == nullptr ? own : panel) = scroll;
      }
      ASSERT_NE(own, nullptr);
      ASSERT_NE(panel, nullptr);
      ASSERT_GT(size.cx, 530) << "ZamEQ2's editor is wider than the narrow panel";
      EXPECT_EQ(own->GetRect().Width(), size.cx);
      EXPECT_EQ(own->GetRect().Height(), size.cy);
      EXPECT_FALSE(own->HasHorizontalBar());
      EXPECT_FALSE(own->HasVerticalBar());
      EXPECT_EQ(client->Native()->RectInTop().Width(), size.cx);
      EXPECT_EQ(client->Native()->RectInTop().Height(), size.cy);
      EXPECT_EQ(panel->HasHorizontalBar(), width == 530);
      if (width == 530) {
        EXPECT_LT(client->Native()->VisibleInTop().right, client->Native()->RectInTop().right);
        panel->ScrollTo(panel->GetScrollStop().x, 0);
      }
    }
    TimerIdle(20);
    const wv::gfx::RECT in_top = client->Native()->RectInTop();
    if (width == 530) {
      EXPECT_EQ(client->Native()->VisibleInTop().right, in_top.right) << "its right edge in view";
    } else {
      EXPECT_EQ(client->Native()->VisibleInTop(), in_top) << "the whole editor in view";
    }
    const wv::gfx::Surface shot = host->RootImage(wv::gfx::RECT{0, 0, 900, 700});
    wvtest::WriteSurfacePngIn(shot, "shell",
                              width == 530 ? "vst_panel_x11_wide_scrolled" : "vst_panel_x11_wide");
    std::vector<wv::gfx::COLORREF> strip;
    for (int y = in_top.top; y < in_top.bottom; ++y)
      for (int x = in_top.right - kStrip; x < in_top.right; ++x)
        strip.push_back(wvtest::ColorAt(shot, x, y));
    if (whole_strip.empty()) {
      whole_strip = strip;
      EXPECT_GT(std::set<wv::gfx::COLORREF>(strip.begin(), strip.end()).size(), 20u);
    } else {
      ASSERT_EQ(strip.size(), whole_strip.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < strip.size(); ++i) differing += strip[i] != whole_strip[i];
      EXPECT_LT(differing, strip.size() / 100) << "scrolled into view, drawn as when whole";
    }
    EXPECT_EQ(wvtest::HostWindow::HostErrors(), 0);
    Call(vst::effEditClose);
  }
}

TEST_F(VstPanelX11Test, TwentyOpenCloseCyclesLeaveNothing) {
  Load(kZamEq2);
  if (a == nullptr) return;
  // The first cycle loads what the plug-in's drawing needs for the process.
  ASSERT_EQ(Open(), 1);
  TimerIdle(2);
  Call(vst::effEditClose);
  const int descriptors = wvtest::OpenFileDescriptors();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Open(), 1);
    ASSERT_NE(Client(), nullptr);
    TimerIdle(1);
    Call(vst::effEditClose);
    ASSERT_TRUE(host->Children().empty()) << "cycle " << i;
  }
  EXPECT_LE(wvtest::OpenFileDescriptors(), descriptors);
  EXPECT_EQ(wvtest::HostWindow::HostErrors(), 0);
}

}  // namespace
}  // namespace vst_panel_x11_test
