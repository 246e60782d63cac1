// The panel across program changes, as a musician meets it in a host's window under Xvfb (the
// effect made from design bytes, its editor in a host's frame, the mouse moved by xdotool): a drag
// held while the host or the MIDI input changes the program ends in the program it began in and
// leaves the new one untouched; the self-drawn panels take the rectangles their design stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/envelope_editor.h"
#include "controls/image_controls.h"
#include "controls/my_edit.h"
#include "controls/slider_module.h"
#include "controls/slider_spin.h"
#include "controls/soundfont_panels.h"
#include "controls/text_labels.h"
#include "controls/wave_shape.h"
#include "document/container.h"
#include "document/iterators.h"
#include "modules/files/soundfont_bank.h"
#include "panel/owner_drawn.h"
#include "patch/patch_manager.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/xvfb.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"
#include "tools/vst_host/editor_frame.h"

namespace panel_program_test {
namespace {

namespace vst = wv::vst2;
using wvtest::panel_designs::Find;

// The edits the host hears for the parameter watched: "B" an edit begins, "A" automation, "E" the
// edit ends.
struct Heard {
  std::mutex mutex;
  int index = -1;
  std::string letters;
};
Heard& Host() {
  static Heard heard;
  return heard;
}

std::intptr_t HostCallback(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t,
                           void*, float) {
  if (opcode == vst::audioMasterVersion) return 2400;
  Heard& heard = Host();
  std::lock_guard lock(heard.mutex);
  if (index != heard.index) return 0;
  if (opcode == vst::audioMasterAutomate) heard.letters += 'A';
  if (opcode == vst::audioMasterBeginEdit) heard.letters += 'B';
  if (opcode == vst::audioMasterEndEdit) heard.letters += 'E';
  return 0;
}

// The drawn panels: an envelope editor of 300 x 100 and one of 400 x 150, the point curve
// ("WaveShaper") between two formula curves with their labels, a plain slider, eight programs,
// the host's MIDI to the automator (its program changes).
std::vector<std::uint8_t> DrawnPanelsDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Env", DR_OUT, DT_AUDIO);
  const auto automator = g.Add(u"WV Patch Automator", u"Automator");
  g.Connect(g.IoMod(), u"MIDI In", automator, u"MIDI In");
  const auto env = g.Add(u"Multistage Env", u"Envelope", "Ctl_Env_Edit", {10, 10, 310, 110});
  g.Connect(env, u"Signal Out", g.IoMod(), u"Env");
  g.Add(u"Multistage Env", u"Wide Envelope", "Ctl_Env_Edit", {10, 200, 410, 350});
  g.Add(u"WaveShaper2", u"Formula", "Ctl_WaveShape2", {440, 10, 540, 90});
  g.Add(u"WaveShaper", u"Curve", "Ctl_WaveShape", {440, 140, 540, 240});
  g.Add(u"WaveShaper2", u"Formula 2", "Ctl_WaveShape2", {440, 270, 540, 350});
  const auto level = g.Add(u"Slider", u"Level", "Ctl_Slider", {580, 10, 640, 140});
  g.Set(level, u"Appearance", u"0");  // Plain Slider
  wvtools::DocumentHeaderRecord header;
  header.title = u"Drawn";
  header.panel_width = 660;
  header.panel_height = 400;
  header.program_count = 8;
  return g.Finish(header, {});
}

// An effect made from design bytes, resumed at 44.1 kHz, its editor open in a host's frame on
// Xvfb; the host's window has the keyboard.
class HostFrame : public testing::Test {
 protected:
  static constexpr int kBlock = 256;

  static void SetUpTestSuite() { server_ = new wvtest::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void TearDown() override {
    if (a != nullptr) Call(vst::effClose);
    a = nullptr;
    frame.reset();
  }

  // Opens the effect of `design` and its editor (a fatal failure, or a skip without Xvfb or
  // xdotool, when it cannot).
  void Open(const std::vector<std::uint8_t>& design) {
    if (!server_->Available()) GTEST_SKIP() << server_->Reason();
    if (const std::string missing = wvtest::Xvfb::MissingXdoTool(); !missing.empty())
      GTEST_SKIP() << missing;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    {
      std::lock_guard lock(Host().mutex);
      Host().index = -1;
      Host().letters.clear();
    }
    bool failed = true;
    effect = new WvVst(&HostCallback, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    ASSERT_FALSE(failed);
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    Call(vst::effSetBlockSize, kBlock);
    Call(vst::effMainsChanged, 1);
    vst::ERect* rect = nullptr;
    ASSERT_EQ(Call(vst::effEditGetRect, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    std::string error;
    frame =
        wv::vsthost::EditorFrame::Open(server_->Display().c_str(), 0, 0, rect->right - rect->left,
                                       rect->bottom - rect->top, &error);
    ASSERT_NE(frame, nullptr) << error;
    ASSERT_EQ(Call(vst::effEditOpen, 0,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(frame->Window()))),
              1);
    Idle();
    ASSERT_TRUE(frame->TakeFocus());
  }

  std::intptr_t Call(std::int32_t opcode, std::intptr_t value = 0, void* ptr = nullptr) {
    return a->dispatcher(a, opcode, 0, value, ptr, 0.0f);
  }
  template <typename F>
  auto Locked(F&& f) {
    std::lock_guard gui(effect->App().GuiLock());
    return f();
  }
  void Idle() {
    for (int i = 0; i < 3; ++i) {
      Call(vst::effEditIdle);
      frame->Drain();
    }
  }
  // Editor idle until `done` answers true (three seconds at most).
  bool IdleUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300; ++i) {
      Idle();
      if (!done || done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  bool Xdo(const std::vector<std::string>& args, const std::function<bool()>& done = {}) {
    return server_->XdoTool(args) == 0 && IdleUntil(done);
  }
  bool MoveTo(wv::gfx::POINT p, const std::function<bool()>& done = {}) {
    return Xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)}, done);
  }
  // A few host blocks, which carry what the panel sent to the engine and back.
  void Blocks(int count) {
    std::vector<float> left(kBlock), right(kBlock), in(kBlock);
    float* outputs[] = {left.data(), right.data()};
    float* inputs[] = {in.data(), in.data()};
    for (int b = 0; b < count; ++b) a->processReplacing(a, inputs, outputs, kBlock);
  }
  // A MIDI program change on channel 1, played in the next block.
  void MidiProgram(int program) {
    struct OneEvent {
      std::int32_t count = 1;
      std::intptr_t reserved = 0;
      vst::VstEvent* events[2] = {};
      vst::VstMidiEvent midi{};
    } list;
    list.midi.type = vst::kVstMidiType;
    list.midi.byteSize = sizeof(vst::VstMidiEvent);
    list.midi.midiData[0] = static_cast<char>(0xC0);
    list.midi.midiData[1] = static_cast<char>(program);
    list.events[0] = reinterpret_cast<vst::VstEvent*>(&list.midi);
    Call(vst::effProcessEvents, 0, &list);
    Blocks(2);
  }
  // The screen point of a panel object's local point.
  wv::gfx::POINT ScreenPoint(CVisualOb* object, int x, int y) {
    return Locked([&] { return object->LocalToScreen(x, y); });
  }
  wv::gfx::SIZE SizeOf(CVisualOb* object) {
    return Locked([&] { return ClientSizeOf(object); });
  }
  // The self-drawn window of the module titled `title`.
  CMyOwnerDrawn* DrawnWindow(const std::u16string& title) {
    return Locked([&]() -> CMyOwnerDrawn* {
      for (CMyOwnerDrawn* window : Find<CMyOwnerDrawn>(&effect->Editor()->View())) {
        CDocOb* owner = window->GetOwner();
        if (owner != nullptr && owner->GetTitle() == title) return window;
      }
      return nullptr;
    });
  }
  // The panel object of type T that the module titled `title` built.
  template <typename T>
  T* PartOf(const std::u16string& title) {
    return Locked([&]() -> T* {
      for (T* part : Find<T>(&effect->Editor()->View())) {
        for (CVisualOb* up = part; up != nullptr; up = up->GetParent()) {
          if (CDocOb* owner = up->GetOwner()) {
            if (owner->GetTitle() == title) return part;
            break;
          }
        }
      }
      return nullptr;
    });
  }
  int ParameterIndex(const std::string& name) {
    for (int i = 0; i < a->numParams; ++i) {
      char text[64] = {};
      a->dispatcher(a, vst::effGetParamName, i, 0, text, 0.0f);
      if (name == text) return i;
    }
    return -1;
  }
  void Watch(int index) {
    std::lock_guard lock(Host().mutex);
    Host().index = index;
    Host().letters.clear();
  }
  std::string Letters() {
    std::lock_guard lock(Host().mutex);
    return Host().letters;
  }
  template <typename T>
  T* DesignObject(const std::u16string& title) {
    return Locked([&]() -> T* {
      it_doc_ob_recursive walk(effect->GetRootContainer());
      for (walk.First(); !walk.IsDone(); walk.Next()) {
        auto* t = dynamic_cast<T*>(walk.CurrentItem());
        if (t != nullptr && t->GetTitle() == title) return t;
      }
      return nullptr;
    });
  }

  static wvtest::Xvfb* server_;
  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
  std::unique_ptr<wv::vsthost::EditorFrame> frame;
};

wvtest::Xvfb* HostFrame::server_ = nullptr;

// ----- A drag held across a program change -----

struct HeldControl;

class EditInProgram : public HostFrame {
 protected:
  void HoldAcrossChanges(const HeldControl& control);
};

// A drag held across a program change: the program it begins in, the one the host or the MIDI
// input changes to in the middle of it.
struct DragCase {
  const char* name;
  int from;
  int to;
  bool midi;  // the MIDI input changes it, else the host (effSetProgram)
};

// The envelope's sustain point (0.4 s, 0.8) and the curve's point at 3 V, each held on program
// `from`, pulled down a tenth of its window (the envelope shows the pull, the curve stores it at
// once), the program changed to `to` by the host or by MIDI, pulled down again, let go: program
// `from` keeps the first pull, program `to` keeps the design's shape and shows it from the
// change on, and the second pull moves nothing.
TEST_F(EditInProgram, ADragOnADrawnPanelEndsInTheProgramItBeganIn) {
  ASSERT_NO_FATAL_FAILURE(Open(DrawnPanelsDesign()));
  ASSERT_EQ(a->numPrograms, 8);
  auto* env = DesignObject<Ctl_Env_Edit>(u"Envelope");
  auto* curve = DesignObject<Ctl_WaveShape>(u"Curve");
  ASSERT_NE(env, nullptr);
  ASSERT_NE(curve, nullptr);
  const auto env_text = [&] { return Locked([&] { return PrintEnvelopeText(env->Shape()); }); };
  const auto curve_text = [&] { return Locked([&] { return curve->GetShapeText(); }); };
  const DragCase cases[] = {{"envelope, host", 5, 4, false},
                            {"envelope, MIDI", 1, 0, true},
                            {"curve, host", 6, 3, false},
                            {"curve, MIDI", 2, 7, true}};
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool envelope = std::string(c.name).starts_with("envelope");
    const std::function<std::u16string()> shown = envelope ? std::function(env_text) : curve_text;
    Call(vst::effSetProgram, c.from);
    Idle();
    const std::u16string design = shown();
    CMyOwnerDrawn* window = DrawnWindow(envelope ? u"Envelope" : u"Curve");
    ASSERT_NE(window, nullptr);
    const wv::gfx::SIZE size = SizeOf(window);
    const wv::gfx::POINT grab =
        envelope ? ScreenPoint(window, size.cx * 4 / 30, size.cy / 2 - size.cy * 8 / 20)
                 : ScreenPoint(window, size.cx * 8 / 10, size.cy * 2 / 10);
    const int pull = std::max(size.cy / 10, 4);

    ASSERT_TRUE(MoveTo(grab));
    ASSERT_TRUE(Xdo({"mousedown", "1"}, [&] {
      return Locked([&] { return CVisualOb::GetMouseCapture() == window; });
    })) << "the press grabs the point";
    ASSERT_TRUE(MoveTo({grab.x, grab.y + pull}, [&] { return shown() != design; }))
        << "the first pull moves it";
    const std::u16string pulled = shown();

    if (c.midi) {
      MidiProgram(c.to);
      ASSERT_TRUE(IdleUntil([&] { return Call(vst::effGetProgram) == c.to; }));
    } else {
      Call(vst::effSetProgram, c.to);
    }
    Idle();
    EXPECT_EQ(shown(), design) << "the panel shows the new program";
    ASSERT_TRUE(MoveTo({grab.x, grab.y + 2 * pull}));
    EXPECT_EQ(shown(), design) << "the second pull moves nothing";
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    Idle();

    Call(vst::effSetProgram, c.to);
    Idle();
    EXPECT_EQ(shown(), design) << "the new program is untouched";
    Call(vst::effSetProgram, c.from);
    Idle();
    EXPECT_EQ(shown(), pulled) << "the drag's program keeps its first pull";
  }
}

// A value control held across a program change, by the host and by MIDI: the control's window
// object, the point grabbed, its value in the current program, whether the drag holds the mouse,
// and the host parameter it reports to.
struct HeldControl {
  CVisualOb* control;
  wv::gfx::POINT grab;
  std::function<float()> value;
  std::function<bool()> held;
  int host_index;
};

// Held on program `from`, pulled up once (which the control stores at once), the program changed
// to `to` by the host or by MIDI, pulled up again, let go: the control lets go at the change as
// its release does (the host hears the edit end there, and nothing after), program `from` keeps
// the value the first pull reached, program `to` keeps its own, and the second pull moves nothing.
void EditInProgram::HoldAcrossChanges(const HeldControl& c) {
  const DragCase cases[] = {{"host", 2, 5, false}, {"MIDI", 3, 6, true}};
  for (const DragCase& road : cases) {
    SCOPED_TRACE(road.name);
    Call(vst::effSetProgram, road.to);
    Idle();
    const float to_value = c.value();
    Call(vst::effSetProgram, road.from);
    Idle();
    const float from_value = c.value();
    ASSERT_LT(from_value, 0.8f) << "room for two pulls upwards";
    Watch(c.host_index);

    ASSERT_TRUE(MoveTo(c.grab));
    ASSERT_TRUE(Xdo({"mousedown", "1"}, c.held));
    ASSERT_TRUE(MoveTo({c.grab.x, c.grab.y - 20}, [&] { return c.value() != from_value; }))
        << "the first pull moves it";
    const float pulled = c.value();
    if (road.midi) {
      MidiProgram(road.to);
      ASSERT_TRUE(IdleUntil([&] { return Call(vst::effGetProgram) == road.to; }));
    } else {
      Call(vst::effSetProgram, road.to);
    }
    // The drag's edit ended at the change (a MIDI change then reports the new program's value
    // to the host as an edit of its own). The idle timer's pass may be the one that takes the
    // change: it tells the host once it lets go of the lock, a moment after the pass.
    const auto ends = static_cast<std::ptrdiff_t>(road.midi ? 2 : 1);
    IdleUntil([&] { return std::ranges::count(Letters(), 'E') >= ends; });
    const std::string heard = Letters();
    const std::size_t end = heard.find('E');
    if (end == std::string::npos || end < 2) {
      ADD_FAILURE() << heard << ": no edit ended at the change";
    } else {
      EXPECT_EQ(heard.substr(0, end + 1), "B" + std::string(end - 1, 'A') + "E") << heard;
    }
    EXPECT_EQ(c.value(), to_value) << "the new program's value";
    ASSERT_TRUE(MoveTo({c.grab.x, c.grab.y - 40}));
    EXPECT_EQ(c.value(), to_value) << "the second pull moves nothing";
    ASSERT_TRUE(Xdo({"mouseup", "1"}));
    Idle();
    EXPECT_EQ(Letters(), heard) << "the host hears nothing more";

    Call(vst::effSetProgram, road.to);
    Idle();
    EXPECT_EQ(c.value(), to_value) << "the new program is untouched";
    Call(vst::effSetProgram, road.from);
    Idle();
    EXPECT_EQ(c.value(), pulled) << "the control's program keeps its first pull";
  }
}

// The default instrument's "Reso %" knob.
TEST_F(EditInProgram, AKnobHeldAcrossAProgramChangeLetsGoInTheProgramItBeganIn) {
  ASSERT_NO_FATAL_FAILURE(Open(wvdesigns::DefaultDesign()));
  const int resonance = ParameterIndex("Resonance (%)");
  ASSERT_GE(resonance, 0);
  auto* knob = PartOf<CMyBmpCtrl3>(u"Reso %");
  ASSERT_NE(knob, nullptr);
  const wv::gfx::SIZE size = SizeOf(knob);
  HoldAcrossChanges({knob, ScreenPoint(knob, size.cx / 2, size.cy / 2),
                     [&] { return a->getParameter(a, resonance); },
                     [&] { return Locked([&] { return CVisualOb::GetMouseCapture() == knob; }); },
                     resonance});
}

// A plain slider, whose thumb drag is the track bar window's own.
TEST_F(EditInProgram, APlainSliderHeldAcrossAProgramChangeLetsGoInTheProgramItBeganIn) {
  ASSERT_NO_FATAL_FAILURE(Open(DrawnPanelsDesign()));
  auto* slider = PartOf<CMySliderCtrl>(u"Level");
  auto* level = DesignObject<Ctl_Slider>(u"Level");
  ASSERT_NE(slider, nullptr);
  ASSERT_NE(level, nullptr);
  const int index = Locked([&] {
    CPatchManager* manager = effect->GetRootContainer()->GetPatchManager();
    PatchParameter_base* parameter =
        manager != nullptr ? manager->FindParameter(level, 0) : nullptr;
    return parameter != nullptr ? parameter->GetHostIndex() : -1;
  });
  ASSERT_GE(index, 0) << "the slider is a host parameter";
  const wv::gfx::RECT thumb = Locked([&] { return slider->GetThumbRect(); });
  HoldAcrossChanges(
      {slider, ScreenPoint(slider, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2),
       [&] { return Locked([&] { return level->GetNormalised(); }); },
       [&] {
         return Locked([&] {
           return wv::win::Window::GetCapture() == static_cast<wv::win::Window*>(slider);
         });
       },
       index});
}

// ----- The drawn panels as their design draws them -----

using DrawnPanels = HostFrame;

// The grabbed frame's pixels inside a panel object's window.
wv::gfx::Surface Cut(const wv::gfx::Surface& shot, wv::gfx::POINT at, wv::gfx::SIZE size) {
  wv::gfx::Surface cut(size.cx, size.cy);
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) cut.Row(y)[x] = shot.At(at.x + x, at.y + y);
  }
  return cut;
}

// The envelope editors stored at 300 x 100 and 400 x 150 are drawn at those sizes: the grid's
// middle line runs across the whole width, and the scale's labels stand apart.
TEST_F(DrawnPanels, EnvelopeEditorsTakeTheRectanglesTheirDesignStores) {
  ASSERT_NO_FATAL_FAILURE(Open(DrawnPanelsDesign()));
  const wv::gfx::Surface shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "drawn_panels");
  const struct {
    const char16_t* title;
    wv::gfx::SIZE stored;
  } editors[] = {{u"Envelope", {300, 100}}, {u"Wide Envelope", {400, 150}}};
  for (const auto& e : editors) {
    SCOPED_TRACE(wv::Utf16ToUtf8(e.title));
    CMyOwnerDrawn* window = DrawnWindow(e.title);
    ASSERT_NE(window, nullptr);
    const wv::gfx::SIZE size = SizeOf(window);
    EXPECT_EQ(size.cx, e.stored.cx);
    EXPECT_EQ(size.cy, e.stored.cy);
    const wv::gfx::Surface drawn = Cut(shot, ScreenPoint(window, 0, 0), size);
    wvtest::WriteSurfacePngIn(drawn, "shell", "envelope_" + std::to_string(size.cx));
    // The grid's middle line, left of the zoom buttons' column.
    int grid = 0;
    for (int x = 0; x < size.cx - 30; ++x) grid += drawn.At(x, size.cy / 2) == 0x006400u;
    EXPECT_GT(grid, (size.cx - 30) * 3 / 4) << "the middle line across the width";
  }
}

// A formula curve stored at 100 x 80 is drawn within it, its curve above and its label below:
// neither runs past the rectangle into the panel below it.
TEST_F(DrawnPanels, AFormulaCurveAndItsLabelStayInTheRectangleTheirDesignStores) {
  ASSERT_NO_FATAL_FAILURE(Open(DrawnPanelsDesign()));
  CMyOwnerDrawn* curve = DrawnWindow(u"Formula");
  auto* label = PartOf<CMyTextLabel3>(u"Formula");
  ASSERT_NE(curve, nullptr);
  ASSERT_NE(label, nullptr);
  const wv::gfx::POINT top = ScreenPoint(curve, 0, 0);
  const wv::gfx::SIZE label_size = SizeOf(label);
  const wv::gfx::POINT label_end = ScreenPoint(label, label_size.cx, label_size.cy);
  EXPECT_GE(SizeOf(curve).cx, 96);
  EXPECT_LE(SizeOf(curve).cx, 100);
  EXPECT_LE(label_end.y - top.y, 80) << "the label's foot below the stored rectangle";
  EXPECT_GT(SizeOf(curve).cy, label_size.cy) << "the curve takes the rest";
}

// The point curve between two formula curves whose formulas differ between two programs: program
// changes, the last made while a formula's label editor is open, repaint the panel behind the
// curve (the labels change), and the curve is drawn as at first, on its black background with its
// axis numbers.
TEST_F(DrawnPanels, ThePointCurveDrawsTheSameAfterAProgramChangeWithTheLabelEditorOpen) {
  ASSERT_NO_FATAL_FAILURE(Open(DrawnPanelsDesign()));
  CMyOwnerDrawn* curve = DrawnWindow(u"Curve");
  auto* label = PartOf<CMyTextLabel3>(u"Formula");
  ASSERT_NE(curve, nullptr);
  ASSERT_NE(label, nullptr);
  const wv::gfx::POINT at = ScreenPoint(curve, 0, 0);
  const wv::gfx::SIZE size = SizeOf(curve);
  const wv::gfx::Surface first = Cut(frame->Grab(), at, size);
  int black = 0;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) black += first.At(x, y) == 0u;
  }
  ASSERT_GT(black, size.cx * size.cy * 3 / 4) << "a black background";

  Call(vst::effSetProgram, 3);
  for (const char16_t* title : {u"Formula", u"Formula 2"}) {
    auto* formula = DesignObject<Ctl_WaveShape2>(title);
    ASSERT_NE(formula, nullptr);
    Locked([&] { formula->ShapeValue().SetValue(u"x*x/5", nullptr); });
  }
  Call(vst::effSetProgram, 2);
  Idle();
  const wv::gfx::SIZE label_size = SizeOf(label);
  ASSERT_TRUE(MoveTo(ScreenPoint(label, label_size.cx / 2, label_size.cy / 2)));
  ASSERT_TRUE(Xdo({"click", "1"}, [] { return CMyEdit2::InstanceCount() == 1; }))
      << "the label's editor opens";
  Call(vst::effSetProgram, 3);
  Idle();
  const wv::gfx::Surface shot = frame->Grab();
  wvtest::WriteSurfacePngIn(shot, "shell", "point_curve_after_program_change");
  const wv::gfx::Surface after = Cut(shot, at, size);
  int changed = 0;
  for (int y = 0; y < size.cy; ++y) {
    for (int x = 0; x < size.cx; ++x) changed += after.At(x, y) != first.At(x, y);
  }
  EXPECT_EQ(changed, 0) << "the curve is drawn as at first";
}

// A "Soundfont Player" of TimGM6mb stored at 230 x 56 shows the longest preset name of its bank
// beyond the hundred pixels its panel takes without a stored rectangle.
TEST_F(DrawnPanels, TheSoundFontPanelTakesItsRectangleAndShowsALongPresetName) {
  constexpr char kTimGm[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(kTimGm))
    GTEST_SKIP() << "timgm6mb-soundfont is not installed (scripts/setup)";
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto player = g.Add(u"Soundfont Player", u"Player", "Ctl_SamplePlay2", {10, 10, 240, 66});
  g.Set(player, u"File Name", wv::Utf8ToUtf16(kTimGm));
  wvtools::DocumentHeaderRecord header;
  header.title = u"SoundFont";
  header.panel_width = 260;
  header.panel_height = 80;
  header.program_count = 1;
  ASSERT_NO_FATAL_FAILURE(Open(g.Finish(header, {})));
  auto* sf = DesignObject<Ctl_SamplePlay2>(u"Player");
  CMyOwnerDrawn* window = DrawnWindow(u"Player");
  ASSERT_NE(sf, nullptr);
  ASSERT_NE(window, nullptr);
  const wv::gfx::SIZE size = SizeOf(window);
  EXPECT_EQ(size.cx, 230);
  EXPECT_EQ(size.cy, 56);
  std::string longest;
  Locked([&] {
    SoundFontBank* bank = sf->Bank();
    ASSERT_NE(bank, nullptr);
    int pick = 0;
    for (int program = 0; program < 128; ++program) {
      if (bank->GetPresetStatus(0, program) != 0) continue;
      const std::string name = bank->GetPresetName(0, program);
      if (name.size() > longest.size()) {
        longest = name;
        pick = program;
      }
    }
    sf->SetPendingMenu(Ctl_Soundfont_base::kProgramMenu);
    sf->OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kMenuFirst + pick);
  });
  ASSERT_GE(longest.size(), 16u) << longest;
  Blocks(4);
  Idle();
  const wv::gfx::Surface drawn = Cut(frame->Grab(), ScreenPoint(window, 0, 0), size);
  wvtest::WriteSurfacePngIn(drawn, "shell", "soundfont_panel_230");
  // The program row: "<number> - <name>" at (0, 24).
  int lit = 0;
  for (int y = 24; y < 36; ++y) {
    for (int x = 100; x < size.cx; ++x) lit += drawn.At(x, y) != 0u;
  }
  EXPECT_GT(lit, 20) << "the name goes on past 100 pixels: " << longest;
}

}  // namespace
}  // namespace panel_program_test
