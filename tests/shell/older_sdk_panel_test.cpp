// An older-interface module's panel part in the plug-in's editor: a design holding a CPlugin2 of
// the test library (tests/hosting/wvm) read by the effect, its panel part painted on a headless
// screen inside its rectangle, mouse and show reaching it with their records, and a module whose
// library is missing standing as the placeholder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "hosting/sdk1/cplugin.h"
#include "panel/owner_drawn.h"
#include "panel/panel_box.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "sdk/wvm_sdk.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/hosting/wvm/test_library.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"

namespace older_sdk_panel_test {
namespace {

namespace vst = wv::vst2;
using wvtest::panel_designs::Find;
using wvtest::panel_designs::Writer;

// Where the editor's top-level lies on the screen.
constexpr wv::gfx::POINT kOrigin{10, 10};

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// A CPlugin2 at `rect` in the panel view: of a registered type, its plugs as the registry lists
// them; or (`missing`) of a type whose library is gone, its stored record shown on the panel.
wvtest::Writes PanelPart(Writer& d, const std::u16string& id, std::array<int, 4> rect, int handle,
                         bool missing = false) {
  return [&d, id, rect, handle, missing] {
    wvtools::PluginRecord record;
    record.panel = true;
    std::copy(rect.begin(), rect.end(), record.module.panel_rect);
    wvtest::Writes type = [&d, id] {
      wvtools::ModuleInfoRecord stored;
      stored.id = id;
      stored.flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW;
      wvtools::WriteModuleInfo(d.w, stored);
    };
    wvtest::Writes doc_ob = missing ? wvtest::Writes([&d, type, handle] {
      wvtools::WriteDocObPart(d.w, Writer::kVersion, type, handle);
    })
                                    : d.DocOb(id, handle);
    wvtools::WritePlugin(d.w, Writer::kVersion, doc_ob, d.Plugs(id, {}), record);
  };
}

TEST(OlderSdkPanel, ThePanelPartPaintsAndTakesTheMouseInTheEditor) {
  RegisterPluginTypes();
  const std::string path = std::string(WAVORIC_TEST_WVM_DIR) + "/test_two.wvm";
  wvtest::WvmTestLibrary library(path);
  GetModuleDatabase().LoadModuleFile(u"", u"test_two.wvm", wv::Utf8ToUtf16(path));
  ASSERT_NE(GetModuleDatabase().FindModule(u"WvTest CK Alpha"), nullptr);
  library.Reset();

  wv::win::HeadlessScreen screen({600, 400});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, wv::gfx::SIZE size, std::string*) {
    return wv::win::TopLevel::OpenHeadless(screen, kOrigin, size);
  });
  Writer d;
  const std::vector<std::uint8_t> design =
      d.Design({PanelPart(d, u"WvTest CK Alpha", {40, 40, 100, 80}, 900),
                PanelPart(d, u"WvTest Gone", {200, 40, 260, 80}, 901, true)});
  bool failed = true;
  auto* effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
  ASSERT_FALSE(failed);
  vst::AEffect* a = effect->GetAEffect();
  // Loaded from the design: the panel part opened with 1; it asks for its size.
  EXPECT_EQ(library.Log(), "make 0 2;gui 0 1;");
  {
    std::lock_guard gui(effect->App().GuiLock());
    library.Gui(GUI_HOST_SET_SIZE, 60, 40);
  }
  library.Reset();
  ASSERT_EQ(a->dispatcher(a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f), 1);
  a->dispatcher(a, vst::effEditIdle, 0, 0, nullptr, 0.0f);

  wv::gfx::RECT part{};
  {
    std::lock_guard gui(effect->App().GuiLock());
    CVisualOb& view = effect->Editor()->View();
    const std::vector<CMyOwnerDrawn2*> parts = Find<CMyOwnerDrawn2>(&view);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_NE(dynamic_cast<CPlugin2*>(parts[0]->GetDrawer()), nullptr);
    part = parts[0]->GetRectInWindow();
    EXPECT_EQ(Find<wvm_gui_placeholder>(&view).size(), 1u);
  }
  EXPECT_EQ(part.Width(), 60);
  EXPECT_EQ(part.Height(), 40);
  const std::string shown = library.Log();
  EXPECT_NE(shown.find("gui 8 60x40 object;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("gui paint 60x40 clip 0,0,60,40;"), std::string::npos) << shown;

  const wv::gfx::Surface picture = screen.Snapshot();
  wvtest::WriteSurfacePngIn(picture, "panel", "older_sdk_panel_in_editor");
  const int left = kOrigin.x + part.left, top = kOrigin.y + part.top;
  const int right = kOrigin.x + part.right, bottom = kOrigin.y + part.bottom;
  // The part fills far beyond its rectangle in green: none of it shows outside.
  constexpr wv::gfx::COLORREF kGreen = 0x00FF00, kRed = 0x0000FF, kBlue = 0xFF0000;
  for (const wv::gfx::POINT outside : {wv::gfx::POINT{left - 1, top + 20},
                                       {right, top + 20},
                                       {left + 30, top - 1},
                                       {left + 30, bottom}}) {
    EXPECT_NE(wvtest::ColorAt(picture, outside.x, outside.y), kGreen)
        << outside.x << "," << outside.y;
  }
  EXPECT_EQ(wvtest::ColorAt(picture, left, top + 20), kRed);
  EXPECT_EQ(wvtest::ColorAt(picture, left + 2, top + 20), kGreen);
  EXPECT_EQ(wvtest::ColorAt(picture, left + 20, top + 30), kBlue);

  // The mouse, in the part's own coordinates with the button flags; its rectangle's size.
  library.Reset();
  screen.Press(wv::win::MouseButton::kLeft, {left + 5, top + 7});
  screen.MoveTo({left + 6, top + 8});
  screen.Release(wv::win::MouseButton::kLeft, {left + 6, top + 8});
  const std::string mouse = library.Log();
  EXPECT_NE(mouse.find("gui 3 5,7 flags 1 60x40;"), std::string::npos) << mouse;
  EXPECT_NE(mouse.find("gui 5 6,8 flags 1 60x40;"), std::string::npos) << mouse;
  EXPECT_NE(mouse.find("gui 4 6,8 flags 0 60x40;"), std::string::npos) << mouse;

  library.Reset();
  a->dispatcher(a, vst::effEditClose, 0, 0, nullptr, 0.0f);
  EXPECT_NE(library.Log().find("gui 9 60x40 object;"), std::string::npos) << library.Log();
  a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  wv_vst_editor::SetTopLevelOpener({});
  EXPECT_NE(library.Log().find("gui 1 0;"), std::string::npos) << library.Log();
}

}  // namespace
}  // namespace older_sdk_panel_test
