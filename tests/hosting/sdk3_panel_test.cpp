// The panel hosts of newer-interface modules on the headless panel bench, with the panel parts of
// the test library of tests/hosting/wvm3: the painted host ui_plugin3 (painting through the
// canvas, the mouse, the capture, context entries, fonts, GUI pins, messages) and the window host
// ui_plugin3_hwnd (the module's window made at Show inside our native child, closed at Hide).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "document/ug.h"
#include "hosting/sdk3/module_info3.h"
#include "hosting/sdk3/sdk3_call.h"
#include "hosting/sdk3/ui_plugin3.h"
#include "hosting/xml/xml_tree.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/text/codepage.h"
#include "tests/hosting/wvm3/test_module3_description.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/panel_bench.h"
#include "tools/design_writer/design_writer.h"
#include "values/gui_array_pin.h"

namespace sdk3_panel_test {
namespace {

std::string LibraryPath() { return wvtest::TestModule3Path(); }

class Library {
 public:
  Library() : handle_(::dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL)) { Reset(); }
  ~Library() {
    SetHook(nullptr);
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <typename T>
  T Symbol(const char* name) const {
    return reinterpret_cast<T>(::dlsym(handle_, name));
  }
  std::string Log() const { return Symbol<const char* (*)()>("wvm3_test_log")(); }
  void Reset() const { Symbol<void (*)()>("wvm3_test_reset")(); }
  int Live() const { return Symbol<int (*)()>("wvm3_test_live")(); }
  using Hook = void (*)(const char*, gmpi::IMpUnknown*, int);
  void SetHook(Hook hook) const { Symbol<void (*)(Hook)>("wvm3_test_set_hook")(hook); }
  // Blocks the painted part copies with put_pixels (x, y, width, height each).
  void SetBlits(const std::vector<std::array<int32_t, 4>>& blits) const {
    Symbol<void (*)(const int32_t*, int)>("wvm3_test_set_blits")(
        blits.empty() ? nullptr : blits.front().data(), static_cast<int>(blits.size()));
  }
  uint32_t BlitPixel(int32_t column, int32_t row) const {
    return Symbol<uint32_t (*)(int32_t, int32_t)>("wvm3_test_blit_pixel")(column, row);
  }

 private:
  void* handle_;
};

std::function<void(const std::string&, gmpi::IMpUnknown*)> g_panel_action;
void RunPanelAction(const char* where, gmpi::IMpUnknown* host, int) {
  if (g_panel_action) g_panel_action(where, host);
}

template <typename T>
T* Query(gmpi::IMpUnknown* unknown, const gmpi::Identifier& iid) {
  void* object = nullptr;
  if (unknown == nullptr || unknown->QueryInterface(iid, &object) != 0) return nullptr;
  return static_cast<T*>(object);
}

std::unique_ptr<Module_Info3> ReadModule(const char16_t* id) {
  return wvtest::ReadTestModule3(id, wv::Utf8ToUtf16(LibraryPath()));
}

class Sdk3PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wvtest::ResetPanelStatics();
    bench.Open();
    library.SetHook(&RunPanelAction);
    gain = ReadModule(u"WvTest Gain3");
    ASSERT_NE(gain, nullptr);
  }
  void TearDown() override {
    g_panel_action = nullptr;
    library.SetHook(nullptr);
  }
  // The painted host of the gain module, placed on the background at (10, 20) - (50, 44).
  ui_plugin3* AddPainted() {
    CVisualOb* object = gain->CreateGuiObject();
    auto* painted = dynamic_cast<ui_plugin3*>(object);
    EXPECT_NE(painted, nullptr);
    if (painted == nullptr) return nullptr;
    painted->SetOwner(&owner);
    owner.Attach(painted);
    bench.background->AddOwnedChild(painted);
    painted->SetRect({10, 20, 50, 44});
    return painted;
  }

  // The tests' own fonts, before any font is used.
  bool fonts_pinned = (wvtest::PinTestFonts(), true);
  wvtest::PanelBench bench;
  Library library;
  std::unique_ptr<Module_Info3> gain;
  wvtest::FakeDesignObject owner{"owner", nullptr, &bench.document};
};

TEST_F(Sdk3PanelTest, ShowsArrangesPaintsInsideItsRectangleAndHides) {
  ui_plugin3* painted = AddPainted();
  ASSERT_NE(painted, nullptr);
  library.Reset();
  painted->SetRect({12, 22, 52, 46});
  painted->Show();
  EXPECT_EQ(painted->Measure(100, 100).cx, 40);
  painted->Hide();
  // Arrange gets top, bottom, left, right; Initialise comes before OnShow.
  EXPECT_EQ(
      library.Log(),
      "gui 0 arrange 22 46 12 52;gui 0 initialise;gui 0 show;gui 0 measure 100 100;gui 0 hide;");
  painted->Show();

  // Painting: the module fills far beyond its rectangle; only the rectangle takes it, and the
  // context's clip is the same after as before.
  wv::gfx::Surface surface(100, 80);
  wv::gfx::DeviceContext dc(&surface);
  dc.FillRect({0, 0, 100, 80}, wv::gfx::Brush(0x00808080));
  dc.SetViewportOrg(12, 22);
  dc.IntersectClipRect(-5, -5, 95, 70);
  wv::gfx::RECT before{}, after{};
  dc.GetClipBox(&before);
  painted->Paint(dc);
  dc.GetClipBox(&after);
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
  EXPECT_EQ(before.right, after.right);
  EXPECT_EQ(before.bottom, after.bottom);
  EXPECT_EQ(surface.At(11, 21) & 0xFFFFFF, 0x808080u);  // outside: untouched
  EXPECT_EQ(surface.At(52, 30) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(surface.At(30, 46) & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(surface.At(20, 40) & 0xFFFFFF, 0xFF0000u);  // inside: the module's fill
  EXPECT_EQ(surface.At(12, 22) & 0xFFFFFF, 0xFFFFFFu);  // its frame
  wvtest::WritePanelPng(surface, "sdk3_painted_host");
}

// put_pixels copies the part's rows where they land inside its rectangle and the context's clip,
// top bytes cleared, and reads nothing else, wherever the part puts them (INT_MIN and INT_MAX
// included).
TEST_F(Sdk3PanelTest, PutPixelsCopiesTheVisibleRowsWhateverTheirCoordinates) {
  ui_plugin3* painted = AddPainted();  // 40 x 24 at (10, 20)
  ASSERT_NE(painted, nullptr);
  painted->Show();
  const std::vector<std::array<int32_t, 4>> blits = {
      {-2, -3, 6, 5},              // over the top left corner
      {10, 8, 5, 4},               // inside
      {26, 20, 8, 8},              // over the bottom edge and the clip's right edge
      {36, 2, 4, 4},               // inside the rectangle, outside the clip
      {INT_MIN, INT_MIN, 4, 4},    // far away, every way
      {INT_MAX, INT_MAX, 4, 4},    //
      {INT_MAX - 1, 0, 4, 4},      //
      {0, INT_MIN + 1, 4, 4},      //
      {INT_MIN, 5, 64, 4},         //
      {5, INT_MAX - 2, 4, 64},     //
      {INT_MIN + 60, 0, 64, 64}};  // ends at INT_MIN + 124
  library.SetBlits(blits);
  wv::gfx::Surface surface(100, 80);
  wv::gfx::DeviceContext dc(&surface);
  dc.FillRect({0, 0, 100, 80}, wv::gfx::Brush(0x00808080));
  dc.SetViewportOrg(10, 20);
  dc.IntersectClipRect(-5, -5, 30, 95);  // the part's columns 30 to 39 are clipped off
  painted->Paint(dc);
  library.SetBlits({});
  wvtest::WritePanelPng(surface, "sdk3_put_pixels");

  int copied = 0;
  for (int sy = 0; sy < 80; ++sy) {
    for (int sx = 0; sx < 100; ++sx) {
      const std::int64_t x = sx - 10;
      const std::int64_t y = sy - 20;
      const wv::gfx::Pixel pixel = surface.At(sx, sy);
      SCOPED_TRACE(testing::Message() << "part pixel " << x << ", " << y);
      if (x < 0 || x >= 30 || y < 0 || y >= 24) {
        ASSERT_EQ(pixel, 0x808080u);  // outside the rectangle or the clip: untouched
        continue;
      }
      std::optional<uint32_t> expected;
      for (const auto& b : blits) {
        if (x >= b[0] && x < std::int64_t{b[0]} + b[2] && y >= b[1] &&
            y < std::int64_t{b[1]} + b[3]) {
          expected =
              library.BlitPixel(static_cast<int32_t>(x - b[0]), static_cast<int32_t>(y - b[1])) &
              0xFFFFFFu;
        }
      }
      if (expected) {
        ASSERT_EQ(pixel, *expected);
        ++copied;
      } else {
        // The part's own fill, frame or line.
        ASSERT_TRUE(pixel == 0xFF0000u || pixel == 0xFFFFFFu) << std::hex << pixel;
      }
    }
  }
  EXPECT_EQ(copied, 4 * 2 + 5 * 4 + 4 * 4);
}

TEST_F(Sdk3PanelTest, MouseCaptureContextEntriesAndFonts) {
  ui_plugin3* painted = AddPainted();
  ASSERT_NE(painted, nullptr);
  painted->Show();
  std::vector<int> captures;
  gmpi::MpFontInfo font{};
  int32_t font_result = -9;
  intptr_t font_handle = 0;
  g_panel_action = [&](const std::string& where, gmpi::IMpUnknown* host) {
    auto* graphics =
        Query<gmpi::IWvGraphicsHostComposited>(host, gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED);
    ASSERT_NE(graphics, nullptr);
    if (where.rfind("mouse-down", 0) == 0) {
      int32_t captured = -1;
      graphics->SetCapture();
      graphics->GetCapture(&captured);
      captures.push_back(captured);
      graphics->ReleaseCapture();
      graphics->GetCapture(&captured);
      captures.push_back(captured);
      font_result = graphics->GetFontInfo(u"Normal", &font, &font_handle);
    }
  };
  library.Reset();
  painted->LButtonDown(1, 5, 6);
  painted->MouseMove(1, 7, 8);
  painted->LButtonUp(0, 7, 8);
  EXPECT_EQ(library.Log(), "gui 0 mouse-down 1 5 6;gui 0 mouse-move 1 7 8;gui 0 mouse-up 0 7 8;");
  EXPECT_EQ(captures, (std::vector<int>{1, 0}));
  EXPECT_EQ(font_result, 0);
  EXPECT_GT(font.size, 0);
  EXPECT_NE(font_handle, 0);

  // The module's entry 2 is offered as 41303 and comes back to it as 2.
  ContextMenuBuilder& builder = ContextMenuBuilder::Instance();
  builder.Clear();
  painted->AddContextMenuItems(&builder, 0, 0);
  bool offered = false;
  for (const ContextMenuEntry& entry : builder.Entries()) {
    if (entry.target == painted && entry.id == 41303 && entry.text == u"Module Entry")
      offered = true;
  }
  EXPECT_TRUE(offered);
  library.Reset();
  painted->OnContextMenuCommand(41303, 0, 0);
  EXPECT_EQ(library.Log(), "gui 0 menu-command 2;");
  // Outside a menu being built the module adds nothing.
  auto* ui_host = Query<gmpi::IMpUserInterfaceHost>(&painted->Host(), gmpi::MP_IID_UI_HOST);
  EXPECT_EQ(ui_host->AddContextMenuItem(u"late", 1), -1);
  builder.Clear();
}

TEST_F(Sdk3PanelTest, GuiPinsBothWaysAndMessagesFromTheOwnerOnly) {
  ui_plugin3* painted = AddPainted();
  ASSERT_NE(painted, nullptr);
  std::unique_ptr<IGuiPin> made(GetGuiPinFactory(DT_FLOAT)->Create(DR_OUT, false));
  auto* pin = dynamic_cast<GuiPin*>(made.get());
  ASSERT_NE(pin, nullptr);
  ASSERT_TRUE(painted->RegisterPin(0, pin, true));
  (void)made.release();
  pin->AddUpdateDelegate(new GuiPinUpdateDelegate_C(painted, 0));

  library.Reset();
  const float value = 0.75f;
  pin->SetValueRaw(&value, 4, 0);
  painted->OnGuiPinUpdate(0, 0);  // what the pin's update delegate calls on a panel-side change
  EXPECT_EQ(library.Log(), "gui 0 setpin 0 0 4 0.75;gui 0 pinchanged 0 0;");

  // The module sets the pin; an id without a pin is refused.
  auto* ui_host = Query<gmpi::IMpUserInterfaceHost>(&painted->Host(), gmpi::MP_IID_UI_HOST);
  ASSERT_NE(ui_host, nullptr);
  const float from_module = 0.25f;
  EXPECT_EQ(ui_host->SetPin(0, 4, &from_module, 0), 0);
  void* data = nullptr;
  int size = 0;
  pin->GetValueRaw(&data, &size, 0);
  ASSERT_EQ(size, 4);
  float read = 0;
  std::memcpy(&read, data, 4);
  std::free(data);
  EXPECT_EQ(read, 0.25f);
  EXPECT_EQ(ui_host->SetPin(9, 4, &from_module, 0), -1);
  int32_t count = 0;
  ui_host->GetPinCount(&count);
  EXPECT_EQ(count, 2);

  // No engine runs: the message to the run-time part is dropped.
  EXPECT_EQ(ui_host->SendMessageToDsp(1, 3, "abc"), 0);
  // One beyond 16 MiB is refused, and the module type hears of it once.
  {
    wvtest::CaptureNotifier limits;
    const std::vector<char> big(static_cast<std::size_t>(sdk3::kMaxValueBytes) + 1);
    const auto size = static_cast<int32_t>(big.size());
    EXPECT_EQ(ui_host->SendMessageToDsp(1, size, big.data()), -1);
    EXPECT_EQ(ui_host->SendMessageToDsp(1, size, big.data()), -1);
    ASSERT_EQ(limits.messages.size(), 1u);
    EXPECT_EQ(limits.messages[0].text,
              u"Module WvTest Gain3 sent a message of 16777217 bytes to its run-time part: refused "
              u"(at most 16777216 bytes).");
  }

  // A "sdk" message reaches the module from the owner, not from anyone else.
  library.Reset();
  const SdkMessage message{5, 3, reinterpret_cast<const std::uint8_t*>("xyz")};
  wvtest::FakeDesignObject stranger{"stranger", nullptr, &bench.document};
  painted->OnNotify(&stranger, kDocObSdkMessage, const_cast<SdkMessage*>(&message));
  EXPECT_EQ(library.Log(), "");
  painted->OnNotify(&owner, kDocObSdkMessage, const_cast<SdkMessage*>(&message));
  EXPECT_EQ(library.Log(), "gui 0 dsp-message 5 3 xyz;");

  // Host answers.
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  ui_host->GetHostId(4, buffer);
  EXPECT_EQ(std::u16string(buffer), u"Wav");
  int32_t handle = 0;
  ui_host->GetHandle(&handle);
  EXPECT_EQ(handle, owner.GetHandle());

  wvtest::CaptureNotifier notifier;
  EXPECT_EQ(painted->PinCheck(0, DR_IN, DT_FLOAT), 0);
  EXPECT_EQ(painted->PinCheck(1, DR_IN, DT_FLOAT), -1);  // a text pin
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            u"SDK3 Module 'Gain 3'. pin 1 : XML file don't match InitPin()");
}

// A stored graphics API the system does not know paints (a window host is made only for 1).
TEST_F(Sdk3PanelTest, AnUnknownStoredGraphicsApiMakesThePaintedHost) {
  wv::ClassRegistry classes;
  RegisterEngineClasses(classes);
  RegisterSdk3Classes(classes);
  wvtools::DesignWriter writer;
  wvtools::ModuleInfoRecord record;
  record.id = u"WvTest Gain3";
  wvtools::WriteModuleInfo(writer, record, "Module_Info3");
  writer.out().WriteInt(0);
  writer.out().WriteInt(7);  // graphics API
  writer.out().WriteString(wv::Utf8ToUtf16(LibraryPath()));
  writer.out().WriteByte(1);  // has GUI
  writer.out().WriteByte(0);
  const auto bytes = writer.TakeBytes();
  wv::Archive archive(bytes, classes);
  auto* read = dynamic_cast<Module_Info3*>(archive.ReadObject(&Module_Info::RuntimeClass()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetGraphicsApi(), 7);
  std::unique_ptr<CVisualOb> object(read->CreateGuiObject());
  EXPECT_NE(dynamic_cast<ui_plugin3*>(object.get()), nullptr);
  object.reset();
  EXPECT_EQ(library.Live(), 0);  // the host released the module's part
}

TEST_F(Sdk3PanelTest, TheWindowPartOpensItsWindowWhenShownAndClosesItWhenHidden) {
  auto window_module = ReadModule(u"WvTest Window3");
  ASSERT_NE(window_module, nullptr);
  auto* windowed = dynamic_cast<ui_plugin3_hwnd*>(window_module->CreateGuiObject());
  ASSERT_NE(windowed, nullptr);
  windowed->SetOwner(&owner);
  bench.background->AddOwnedChild(windowed);
  library.Reset();
  windowed->SetRect({10, 20, 50, 44});  // hidden: not arranged
  EXPECT_EQ(library.Log(), "");
  windowed->Show();
  ASSERT_NE(windowed->Native(), nullptr);
  EXPECT_EQ(windowed->ModuleWindow(), 0x5151);
  // Inside our native child: its id is the parent the module is given.
  EXPECT_NE(windowed->Native()->Id(), 0u);
  EXPECT_EQ(library.Log(), "gui 0 initialise;gui 0 arrange 20 44 10 50;gui 0 open-window " +
                               std::to_string(windowed->Native()->Id()) + ";");
  library.Reset();
  windowed->SetRect({10, 20, 60, 44});
  windowed->Hide();
  windowed->Hide();  // hidden already: nothing more
  EXPECT_EQ(library.Log(), "gui 0 arrange 20 44 10 60;gui 0 close-window;");
  EXPECT_EQ(windowed->ModuleWindow(), 0);
  // The graphics host of the window form answers both of its identifiers.
  auto* font_host =
      Query<gmpi::IWvGraphicsHostWinGdi>(&windowed->Host(), gmpi::MP_IID_GRAPHICS_HOST_WINDOW_OLD);
  EXPECT_EQ(font_host, windowed->GraphicsHost());
  EXPECT_EQ(Query<gmpi::IWvGraphicsHostComposited>(&windowed->Host(),
                                                   gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED),
            nullptr);
}

}  // namespace
}  // namespace sdk3_panel_test
