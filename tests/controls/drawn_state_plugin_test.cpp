// What the user draws on the self-drawn panels, through the plug-in made from design bytes: the
// envelope editor's shape, the point curve and the formula of the wave shapers and the SoundFont
// player's pick are in the host's bank chunk and in program files, per program; a second instance
// given the chunk shows and plays the same, and a chunk saved before the envelope was kept still
// loads. A program change makes the envelope editor show, and its module play, that program's
// shape, and the next drag writes into that program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "controls/envelope_editor.h"
#include "controls/soundfont_panels.h"
#include "controls/wave_shape.h"
#include "document/container.h"
#include "document/iterators.h"
#include "modules/files/soundfont_bank.h"
#include "panel/owner_drawn.h"
#include "panel/scroll_decorator.h"
#include "patch/patch_manager.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_app.h"
#include "shell/wv_vst.h"
#include "shell/wv_vst_editor.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tools/designs/graph_writer.h"

namespace wvtest {
namespace drawn_state_plugin_test {
namespace {

namespace vst = wv::vst2;
namespace fs = std::filesystem;
namespace win = wv::win;
using wv::gfx::SIZE;

constexpr char kTimGm[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr char16_t kDefaultEnvelope[] =
    u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)";
// Up to 0.5 at once, held at 0.25.
constexpr char16_t kDrawnEnvelope[] = u"(0.001000,0.500000)S(0.002000,0.250000)(0.100000,0.000000)";
constexpr char16_t kDrawnFormula[] = u"-x";
constexpr int kOutputs = 3;  // "Env", "Shape", "Formula"

// The eleven points of y = slope x, as the curve editor writes them.
std::u16string Line(double slope) {
  std::u16string text;
  for (int i = -5; i <= 5; ++i) text += wv::FormatWide("(%3.1f,%3.1f)", i * 1.0, i * slope);
  return text;
}

std::intptr_t Host(vst::AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// The envelope editor and both shapers (the point shaper storing the half-slope line as its
// design curve), each feeding an output at 2.5 V, and a "WV Patch Automator": four programs.
std::vector<std::uint8_t> DrawnDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto env = g.Add(u"Multistage Env", u"Envelope", "Ctl_Env_Edit", {10, 10, 310, 110});
  const auto shape = g.Add(u"WaveShaper", u"Shape", "Ctl_WaveShape", {10, 120, 110, 220});
  g.Set(shape, u"shape", Line(0.5));
  g.Set(shape, u"Signal In", u"2.5");
  const auto formula = g.Add(u"WaveShaper2", u"Formula", "Ctl_WaveShape2", {120, 120, 220, 220});
  g.Set(formula, u"Signal In", u"2.5");
  g.Add(u"WV Patch Automator", u"Automator");
  const std::pair<wvdesigns::GraphWriter::ModuleId, const char16_t*> outs[] = {
      {env, u"Env"}, {shape, u"Shape"}, {formula, u"Formula"}};
  for (const auto& [module, name] : outs) {
    g.BoundaryPin(name, DR_OUT, DT_AUDIO);
    g.Connect(module, u"Signal Out", g.IoMod(), name);
  }
  wvtools::DocumentHeaderRecord header;
  header.title = u"Drawn";
  header.program_count = 4;
  return g.Finish(header, {u"One", u"Two", u"Three", u"Four"});
}

// An envelope editor alone (with the automator's four programs), feeding one output; with
// `player`, a "Soundfont Player" of TimGM6mb beside it.
std::vector<std::uint8_t> EnvelopeDesign(bool player = false) {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  const auto env = g.Add(u"Multistage Env", u"Envelope", "Ctl_Env_Edit", {10, 10, 310, 110});
  if (player) {
    const auto sf = g.Add(u"Soundfont Player", u"Player", "Ctl_SamplePlay2", {230, 120, 330, 176});
    g.Set(sf, u"File Name", wv::Utf8ToUtf16(kTimGm));
  }
  g.Add(u"WV Patch Automator", u"Automator");
  g.BoundaryPin(u"Env", DR_OUT, DT_AUDIO);
  g.Connect(env, u"Signal Out", g.IoMod(), u"Env");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Envelope";
  header.program_count = 4;
  return g.Finish(header, {u"One", u"Two", u"Three", u"Four"});
}

// A "Soundfont Player" of TimGM6mb playing the host's MIDI into the first output, beside the
// automator's four programs (which the MIDI does not reach: a program change in it is the
// player's).
std::vector<std::uint8_t> SoundFontDesign() {
  RegisterPluginTypes();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  const auto sf = g.Add(u"Soundfont Player", u"Player", "Ctl_SamplePlay2", {10, 10, 110, 66});
  g.Set(sf, u"File Name", wv::Utf8ToUtf16(kTimGm));
  g.Connect(g.IoMod(), u"MIDI In", sf, u"MIDI In");
  g.Connect(sf, u"Left Out", g.IoMod(), u"Left");
  g.Add(u"WV Patch Automator", u"Automator");
  wvtools::DocumentHeaderRecord header;
  header.title = u"SoundFont";
  header.program_count = 4;
  return g.Finish(header, {u"One", u"Two", u"Three", u"Four"});
}

// One running instance of the effect, its design objects found in its document.
class Instance {
 public:
  explicit Instance(const std::vector<std::uint8_t>& design) {
    bool failed = true;
    effect = new WvVst(&Host, {.plugin_path = {}, .bytes = design, .complete = {}}, failed);
    if (failed) return;
    a = effect->GetAEffect();
    a->dispatcher(a, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    a->dispatcher(a, vst::effSetBlockSize, 0, 64, nullptr, 0.0f);
    a->dispatcher(a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    Locked([&] {
      it_doc_ob_recursive walk(effect->GetRootContainer());
      for (walk.First(); !walk.IsDone(); walk.Next()) {
        CDocOb* o = walk.CurrentItem();
        if (auto* e = dynamic_cast<Ctl_Env_Edit*>(o)) env = e;
        if (auto* f = dynamic_cast<Ctl_WaveShape2*>(o)) {
          formula = f;
        } else if (auto* s = dynamic_cast<Ctl_WaveShape*>(o)) {
          shape = s;
        }
        if (auto* p = dynamic_cast<Ctl_SamplePlay2*>(o)) player = p;
      }
    });
  }
  ~Instance() {
    if (a != nullptr) a->dispatcher(a, vst::effClose, 0, 0, nullptr, 0.0f);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Ok() const { return a != nullptr && (env != nullptr || player != nullptr); }
  void Locked(const std::function<void()>& f) {
    std::lock_guard gui(effect->App().GuiLock());
    f();
  }
  void Program(int program) { a->dispatcher(a, vst::effSetProgram, 0, program, nullptr, 0.0f); }
  std::vector<std::uint8_t> BankChunk() {
    void* data = nullptr;
    const std::intptr_t size = a->dispatcher(a, vst::effGetChunk, 0, 0, &data, 0.0f);
    if (size <= 0 || data == nullptr) return {};
    return {static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size};
  }
  void SetBankChunk(std::vector<std::uint8_t> chunk) {
    a->dispatcher(a, vst::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data(),
                  0.0f);
  }
  // Runs `blocks` host blocks of 64 frames between idle passes (which carry the panel's changes
  // to the engine); answers the last sample of each output. The default is long enough for the
  // default envelope to reach its sustain level from any other (1.45 s).
  std::array<float, kOutputs> Render(int blocks = 1000) {
    std::array<std::vector<float>, kOutputs> buffers;
    std::array<float*, kOutputs> outs{};
    for (int i = 0; i < kOutputs; ++i) {
      buffers[i].assign(64, 0.0f);
      outs[i] = buffers[i].data();
    }
    std::vector<float> silence(64);
    std::array<float*, 2> ins{silence.data(), silence.data()};
    effect->App().OnIdle();
    for (int i = 0; i < blocks; ++i) a->processReplacing(a, ins.data(), outs.data(), 64);
    effect->App().OnIdle();
    std::array<float, kOutputs> last{};
    for (int i = 0; i < std::min(kOutputs, a->numOutputs); ++i) last[i] = buffers[i].back();
    return last;
  }
  // Host blocks of 64 frames with no idle pass: what the engine asks of the panel waits.
  void Blocks(int blocks) {
    std::vector<float> silence(64), out(64 * kOutputs);
    std::array<float*, 2> ins{silence.data(), silence.data()};
    std::array<float*, kOutputs> outs{out.data(), out.data() + 64, out.data() + 128};
    for (int i = 0; i < blocks; ++i) a->processReplacing(a, ins.data(), outs.data(), 64);
  }
  // A MIDI message of three bytes at the start of the next block.
  void Midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    midi_.midi = {};
    midi_.midi.type = vst::kVstMidiType;
    midi_.midi.byteSize = sizeof(vst::VstMidiEvent);
    midi_.midi.midiData[0] = static_cast<char>(status);
    midi_.midi.midiData[1] = static_cast<char>(data1);
    midi_.midi.midiData[2] = static_cast<char>(data2);
    midi_.list.numEvents = 1;
    midi_.list.events[0] = reinterpret_cast<vst::VstEvent*>(&midi_.midi);
    a->dispatcher(a, vst::effProcessEvents, 0, 0, &midi_.list, 0.0f);
  }
  // The RMS of the first output over middle C held for 40 blocks (after 4); the note then ends
  // and its release runs out (three seconds).
  double MiddleCLevel() {
    std::vector<float> silence(64), out(64 * kOutputs), held;
    std::array<float*, 2> ins{silence.data(), silence.data()};
    std::array<float*, kOutputs> outs{out.data(), out.data() + 64, out.data() + 128};
    Midi(0x90, 60, 100);
    for (int b = 0; b < 44; ++b) {
      a->processReplacing(a, ins.data(), outs.data(), 64);
      if (b >= 4) held.insert(held.end(), out.begin(), out.begin() + 64);
    }
    Midi(0x80, 60, 64);
    Blocks(2000);
    double sum = 0.0;
    for (float v : held) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(held.size()));
  }
  // The player's channel 1 as the panel keeps it, as the file name stores it and as the bank
  // the module plays holds it.
  struct Pick {
    int panel = -1;
    int bank = -1;
    std::u16string text;
  };
  Pick PlayerPick() {
    Pick pick;
    Locked([&] {
      pick.panel = player->Channel(0).program;
      pick.bank = player->Bank() != nullptr ? player->Bank()->ChannelProgram(0) : -1;
      pick.text = player->GetValueText(-1);
    });
    return pick;
  }
  std::u16string EnvelopeText(int program = -1) {
    std::u16string text;
    Locked([&] { text = env->GetValueText(program); });
    return text;
  }
  std::u16string ShapeText(Ctl_WaveShape* shaper) {
    std::u16string text;
    Locked([&] { text = shaper->GetShapeText(); });
    return text;
  }

  WvVst* effect = nullptr;
  vst::AEffect* a = nullptr;
  Ctl_Env_Edit* env = nullptr;
  Ctl_WaveShape* shape = nullptr;
  Ctl_WaveShape2* formula = nullptr;
  Ctl_SamplePlay2* player = nullptr;

 private:
  // The host's events stay valid until the next block has run.
  struct {
    vst::VstEvents list{};
    vst::VstMidiEvent midi{};
  } midi_;
};

// The envelope, the point curve and the formula drawn on program 1 of one instance reach a second
// one through the bank chunk: the same texts per program, the same sound; the other programs keep
// the design's (the default envelope and formula, the stored half-slope curve). A program file
// carries program 1 into program 3.
TEST(DrawnStatePlugin, TheBankChunkCarriesEachProgramsShapesToASecondInstance) {
  CaptureNotifier notifier;
  const std::vector<std::uint8_t> design = DrawnDesign();
  Instance first(design);
  ASSERT_TRUE(first.Ok());
  ASSERT_EQ(first.a->numPrograms, 4);
  ASSERT_EQ(first.a->numOutputs, kOutputs);
  const std::array<float, kOutputs> design_sound = first.Render();
  first.Program(1);
  first.Locked([&] {
    first.env->SetValueFromText(-1, kDrawnEnvelope);
    first.shape->SetShapeText(Line(-1.0));
    first.formula->ShapeValue().SetValue(kDrawnFormula, nullptr);  // as the label's edit
  });
  const std::array<float, kOutputs> drawn_sound = first.Render();
  for (int i = 0; i < kOutputs; ++i) {
    EXPECT_GT(std::fabs(drawn_sound[i] - design_sound[i]), 0.01f) << "output " << i;
  }
  const std::vector<std::uint8_t> chunk = first.BankChunk();
  ASSERT_FALSE(chunk.empty());

  Instance second(design);
  ASSERT_TRUE(second.Ok());
  second.Render(8);
  second.SetBankChunk(chunk);
  second.Render(8);  // the engine takes the chunk's values before the program changes
  second.Program(1);
  EXPECT_EQ(second.EnvelopeText(), kDrawnEnvelope);
  EXPECT_EQ(second.ShapeText(second.shape), Line(-1.0));
  EXPECT_EQ(second.ShapeText(second.formula), kDrawnFormula);
  second.Locked([&] {
    EXPECT_EQ(PrintEnvelopeText(second.env->Shape()), kDrawnEnvelope) << "the editor shows it";
    EXPECT_FLOAT_EQ(second.shape->Points()[0].y, 0.0f) << "(-5, 5): the top left";
  });
  const std::array<float, kOutputs> second_sound = second.Render();

  for (int i = 0; i < kOutputs; ++i) {
    EXPECT_NEAR(second_sound[i], drawn_sound[i], 1e-6f) << "output " << i;
  }
  // The other programs hold the design's.
  second.Program(2);
  EXPECT_EQ(second.EnvelopeText(), kDefaultEnvelope);
  EXPECT_EQ(second.ShapeText(second.shape), Line(0.5));
  EXPECT_EQ(second.ShapeText(second.formula), u"5 * sin(x/PI)");
  const std::array<float, kOutputs> back = second.Render();
  for (int i = 0; i < kOutputs; ++i) {
    EXPECT_NEAR(back[i], design_sound[i], 1e-6f) << "output " << i;
  }

  // A program file of program 1 read into program 3.
  const fs::path file = fs::temp_directory_path() / ("wavoric-drawn-" + std::to_string(getpid()));
  first.Locked(
      [&] { first.effect->GetRootContainer()->SaveFxFile(true, wv::Utf8ToUtf16(file.string())); });
  second.Program(3);
  second.Locked(
      [&] { second.effect->GetRootContainer()->LoadFxFile(true, wv::Utf8ToUtf16(file.string())); });
  fs::remove(fs::path(file.string() + ".fxp"));
  EXPECT_EQ(second.EnvelopeText(), kDrawnEnvelope);
  EXPECT_EQ(second.ShapeText(second.shape), Line(-1.0));
  EXPECT_EQ(second.ShapeText(second.formula), kDrawnFormula);
  EXPECT_EQ(second.EnvelopeText(0), kDefaultEnvelope);
  for (const auto& m : notifier.messages) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
}

// A chunk saved before the envelope was kept (here: the same design's chunk without the
// envelope's entry, which leaves none at all) loads: the programs take its names, the envelope
// keeps the design's shape, and nothing is reported.
TEST(DrawnStatePlugin, AChunkWithoutTheEnvelopeLoadsAndKeepsTheDesignsShape) {
  CaptureNotifier notifier;
  const std::vector<std::uint8_t> design = EnvelopeDesign();
  std::vector<std::uint8_t> old_chunk;
  {
    Instance older(design);
    ASSERT_TRUE(older.Ok());
    older.Program(1);
    older.a->dispatcher(older.a, vst::effSetProgramName, 0, 0, const_cast<char*>("Old"), 0.0f);
    older.Locked([&] {
      older.env->SetValueFromText(-1, kDrawnEnvelope);
      CPatchManager* manager = older.effect->GetRootContainer()->GetPatchManager();
      for (const auto& p : manager->Parameters()) p->SetPersistent(false);
    });
    old_chunk = older.BankChunk();
  }
  Instance newer(design);
  ASSERT_TRUE(newer.Ok());
  newer.SetBankChunk(old_chunk);
  newer.Program(1);
  char name[64] = {};
  newer.a->dispatcher(newer.a, vst::effGetProgramName, 0, 0, name, 0.0f);
  EXPECT_STREQ(name, "Old") << "the chunk was loaded";
  EXPECT_EQ(newer.EnvelopeText(), kDefaultEnvelope);
  for (const auto& m : notifier.messages) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
}

// The SoundFont player's program pick (one for all programs, as the module declares) reaches a
// second instance through the chunk and stays there, whatever the player's run-time module
// reports meanwhile: a refresh it asked for before the chunk came (here: asked for by the blocks
// that started it, its news still unread when the host gives the chunk) finds the bank still on
// the old program, and must not take that back into the pick. It is played (program 12,
// "Vibraphone", not the piano), kept through a host program change and saved again as it came. A
// MIDI program change on the player's channel still reaches the panel.
TEST(DrawnStatePlugin, TheSoundFontPickWinsOverTheBanksOldStateOnEveryRoad) {
  if (!fs::exists(kTimGm)) GTEST_SKIP() << "timgm6mb-soundfont is not installed (scripts/setup)";
  CaptureNotifier notifier;
  const std::vector<std::uint8_t> design = SoundFontDesign();
  Instance first(design);
  ASSERT_TRUE(first.Ok());
  ASSERT_NE(first.player, nullptr);
  first.Render(8);
  const double piano = first.MiddleCLevel();
  first.Locked([&] {
    ASSERT_NE(first.player->Bank(), nullptr);
    first.player->SetPendingMenu(Ctl_Soundfont_base::kProgramMenu);
    first.player->OnMenuCommand(VIEW_PANEL, Ctl_Soundfont_base::kMenuFirst + 11);
  });
  for (int i = 0; i < 10; ++i) first.Render(8);
  const Instance::Pick picked = first.PlayerPick();
  ASSERT_EQ(picked.panel, 11);
  ASSERT_EQ(picked.bank, 11);
  ASSERT_NE(picked.text.find(u",  0  11 1,"), std::u16string::npos) << "channel 1: bank 0, 12";
  const double vibraphone = first.MiddleCLevel();
  ASSERT_GT(std::fabs(vibraphone - piano), 0.2 * piano) << piano << " " << vibraphone;
  const std::vector<std::uint8_t> chunk = first.BankChunk();

  Instance second(design);
  ASSERT_TRUE(second.Ok());
  second.Blocks(8);  // the module starts and asks the panel for a refresh, unread yet
  second.SetBankChunk(chunk);
  // Idle passes and blocks until every refresh has come back.
  for (int i = 0; i < 20; ++i) second.Render(8);
  const auto expect_pick = [&](const char* road) {
    const Instance::Pick pick = second.PlayerPick();
    EXPECT_EQ(pick.panel, 11) << road;
    EXPECT_EQ(pick.bank, 11) << road << ": the module plays it";
    EXPECT_EQ(pick.text, picked.text) << road;
    EXPECT_NEAR(second.MiddleCLevel(), vibraphone, 0.05 * vibraphone) << road;
  };
  expect_pick("the chunk");
  second.Program(2);
  for (int i = 0; i < 20; ++i) second.Render(8);
  expect_pick("a program change");
  // Saved again as it came, into an instance the host suspended (its engine is built again on
  // the resume: the new module takes the pick).
  Instance third(design);
  ASSERT_TRUE(third.Ok());
  third.Blocks(8);
  third.a->dispatcher(third.a, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  third.SetBankChunk(second.BankChunk());
  third.a->dispatcher(third.a, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  for (int i = 0; i < 20; ++i) third.Render(8);
  const Instance::Pick resumed = third.PlayerPick();
  EXPECT_EQ(resumed.text, picked.text) << "saved again as it came";
  EXPECT_EQ(resumed.bank, 11) << "the resumed module plays it";
  EXPECT_NEAR(third.MiddleCLevel(), vibraphone, 0.05 * vibraphone);

  for (Instance* instance : {&second, &third}) {
    instance->Midi(0xC0, 5, 0);  // "Electric Piano 2"
    for (int i = 0; i < 20; ++i) instance->Render(8);
    const Instance::Pick midi = instance->PlayerPick();
    EXPECT_EQ(midi.panel, 5) << "a MIDI program change reaches the panel";
    EXPECT_EQ(midi.bank, 5);
    EXPECT_NE(midi.text.find(u",  0   5 1,"), std::u16string::npos);
  }
  for (const auto& m : notifier.messages) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
}

// After a program change the editor shows, and the module plays, that program's shape; the next
// drag changes that shape in that program and leaves the other alone.
TEST(DrawnStatePlugin, AProgramChangeShowsAndPlaysThatProgramsShapeAndTheNextDragWritesThere) {
  win::HeadlessScreen screen({800, 500});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, SIZE size, std::string*) {
    return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
  });
  Instance plugin(EnvelopeDesign());
  ASSERT_TRUE(plugin.Ok());
  ASSERT_EQ(
      plugin.a->dispatcher(plugin.a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f), 1);
  const float design_level = plugin.Render()[0];
  plugin.Program(1);
  plugin.Locked([&] { plugin.env->SetValueFromText(-1, kDrawnEnvelope); });
  const float drawn_level = plugin.Render()[0];
  EXPECT_GT(std::fabs(drawn_level - design_level), 0.01f);

  plugin.Program(0);
  plugin.Locked([&] {
    EXPECT_EQ(PrintEnvelopeText(plugin.env->Shape()), kDefaultEnvelope) << "the editor shows it";
  });
  EXPECT_NEAR(plugin.Render()[0], design_level, 1e-6f) << "the module plays it";
  plugin.Program(1);
  EXPECT_NEAR(plugin.Render()[0], drawn_level, 1e-6f);

  // On program 0, the last point (1 s, 0) dragged a tenth of the window to the right.
  plugin.Program(0);
  double moved_to = 0.0;
  plugin.Locked([&] {
    auto windows = panel_designs::Find<CMyOwnerDrawn>(&plugin.effect->Editor()->View());
    ASSERT_EQ(windows.size(), 1u);
    CMyOwnerDrawn* window = windows[0];
    const SIZE size = ClientSizeOf(window);
    ASSERT_GT(size.cx, 30);
    const int x = size.cx / 3;  // 1 s of the 3 s span
    plugin.env->OnLButtonDown(window, 0, x, size.cy / 2);
    ASSERT_EQ(plugin.env->Selected(), 2);
    plugin.env->OnMouseMove(window, 0, x + size.cx / 10, size.cy / 2);
    plugin.env->OnLButtonUp(window, 0, x + size.cx / 10, size.cy / 2);
    moved_to = 3.0 * (x + size.cx / 10) / size.cx;
  });
  EXPECT_EQ(plugin.EnvelopeText(0),
            u"(0.100000,1.000000)S(0.400000,0.800000)" + wv::FormatWide("(%f,0.000000)", moved_to));
  EXPECT_EQ(plugin.EnvelopeText(1), kDrawnEnvelope);
  plugin.a->dispatcher(plugin.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
  wv_vst_editor::SetTopLevelOpener({});
}

// A drag the user never ends ends all the same, as the button's release would have: when the host
// closes the editor during it, and when the panel loses the mouse (the host takes the keyboard in
// the middle of the drag). What plays is then what is stored: the text holds the shape the editor
// shows, and a second instance given the chunk plays as the first. The envelope's sustain point
// (0.4 s, 0.8) and the curve's point at 3 V are dragged down, the button held.
TEST(DrawnStatePlugin, ADragEndedByTheEditorClosingOrALostMouseIsStoredAsItPlays) {
  CaptureNotifier notifier;
  win::HeadlessScreen screen({800, 500});
  wv_vst_editor::SetTopLevelOpener([&screen](std::uint64_t, SIZE size, std::string*) {
    return win::TopLevel::OpenHeadless(screen, {10, 10}, size);
  });
  const std::vector<std::uint8_t> design = DrawnDesign();
  for (const bool envelope : {true, false}) {
    for (const bool close : {true, false}) {
      SCOPED_TRACE(testing::Message() << (envelope ? "the envelope, " : "the curve, ")
                                      << (close ? "the editor closes" : "the mouse is lost"));
      Instance first(design);
      ASSERT_TRUE(first.Ok());
      ASSERT_EQ(
          first.a->dispatcher(first.a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f),
          1);
      const std::array<float, kOutputs> before = first.Render();
      hasOwnerDrawn* drawer = envelope ? static_cast<hasOwnerDrawn*>(first.env)
                                       : static_cast<hasOwnerDrawn*>(first.shape);
      wv::gfx::POINT at{}, to{};
      first.Locked([&] {
        for (CMyOwnerDrawn* window :
             panel_designs::Find<CMyOwnerDrawn>(&first.effect->Editor()->View())) {
          if (window->GetDrawer() != drawer) continue;
          const SIZE size = ClientSizeOf(window);
          const wv::gfx::POINT point = envelope
                                           ? wv::gfx::POINT{size.cx * 4 / 30, size.cy / 10}
                                           : wv::gfx::POINT{size.cx * 8 / 10, size.cy * 35 / 100};
          at = window->LocalToScreen(point.x, point.y);
          to = window->LocalToScreen(point.x, point.y + size.cy / 4);
        }
      });
      ASSERT_NE(at.x, 0) << "the panel object's window";
      // A host that gives its plug-in's window the keyboard at every click, the scrolling window
      // holding the panel's focus (as the Tab key leaves it): the host can take the keyboard back
      // in the middle of the drag.
      if (!close) {
        first.Locked([&] {
          first.effect->Editor()->View().Top()->SetKeyboardPolicy(win::KeyboardPolicy::kEveryClick);
          auto scrolls = panel_designs::Find<ScrollDecorator>(&first.effect->Editor()->View());
          ASSERT_FALSE(scrolls.empty());
          scrolls[0]->TakeFocus();
        });
      }
      first.Locked([&] {
        screen.Press(win::MouseButton::kLeft, at);
        screen.MoveTo({at.x, (at.y + to.y) / 2});
        screen.MoveTo(to);
        if (envelope) {
          ASSERT_EQ(first.env->Selected(), 1);
        } else {
          ASSERT_EQ(first.shape->DragIndex(), 8);
        }
      });
      if (close) {
        first.a->dispatcher(first.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
      } else {
        first.Locked([&] { screen.Deactivate(); });
        EXPECT_EQ(CVisualOb::GetMouseCapture(), nullptr) << "the drag lost the mouse";
      }
      const std::array<float, kOutputs> played = first.Render();
      const int output = envelope ? 0 : 1;
      EXPECT_GT(std::fabs(played[output] - before[output]), 0.05f) << "the drag is played";
      first.Locked([&] {
        if (envelope) {
          EXPECT_EQ(first.env->GetValueText(-1), PrintEnvelopeText(first.env->Shape()));
        } else {
          EXPECT_EQ(first.shape->GetShapeText(), Ctl_WaveShape::PointText(first.shape->Points()));
        }
      });
      if (!close) {
        first.Locked([&] { screen.Release(win::MouseButton::kLeft, to); });
        first.a->dispatcher(first.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
      }
      // The ended drag moves nothing any more: the pointer over the editor opened again.
      const std::u16string stored = envelope ? first.EnvelopeText() : first.ShapeText(first.shape);
      ASSERT_EQ(
          first.a->dispatcher(first.a, vst::effEditOpen, 0, 0, reinterpret_cast<void*>(1), 0.0f),
          1);
      first.Locked([&] {
        screen.MoveTo(to);
        screen.MoveTo(at);
      });
      first.a->dispatcher(first.a, vst::effEditClose, 0, 0, nullptr, 0.0f);
      EXPECT_EQ(envelope ? first.EnvelopeText() : first.ShapeText(first.shape), stored);
      Instance second(design);
      ASSERT_TRUE(second.Ok());
      second.Render(8);
      second.SetBankChunk(first.BankChunk());
      const std::array<float, kOutputs> restored = second.Render();
      EXPECT_NEAR(restored[output], played[output], 1e-6f) << "what is saved plays the same";
    }
  }
  wv_vst_editor::SetTopLevelOpener({});
  for (const auto& m : notifier.messages) ADD_FAILURE() << wv::Utf16ToUtf8(m.text);
}

}  // namespace
}  // namespace drawn_state_plugin_test
}  // namespace wvtest
