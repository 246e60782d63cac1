// The test plug-in inside a whole design, rendered by the render harness: an "Oscillator" feeds
// both inputs of a "VST Plugin" and, by its own wire, the design's "Right"; the plug-in's first
// output is "Left", its second "Out 2" (when given), and the host's MIDI reaches "MIDI In". The
// plug-in misbehaves as each test picks; the sound is measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "document/container.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "platform/text/codepage.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/measure.h"
#include "tests/support/render_harness.h"
#include "tests/support/test_vst_plugin.h"
#include "tools/designs/designs.h"
#include "tools/designs/graph_writer.h"

namespace hosted_plugin_design_test {
namespace {

namespace fs = std::filesystem;
using wvtest::TestPluginBehaviour;
using wvtest::TestVstPlugin;

constexpr int kRate = 44100;

// The design; `options` are "VST Plugin" pins and their stored values.
std::vector<std::uint8_t> OscillatorIntoPlugin(
    const std::vector<std::pair<std::u16string, std::u16string>>& options = {},
    bool second_output = false, const std::u16string& title = u"Plugin") {
  static const bool listed = [] {
    GetModuleDatabase().AddModuleFile(
        wv::Utf8ToUtf16(fs::absolute(TestVstPlugin::Path()).string()));
    return true;
  }();
  (void)listed;
  RegisterPluginTypes();
  wvdesigns::RegisterDesignModules();
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"MIDI In", DR_IN, DT_MIDI);
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  if (second_output) g.BoundaryPin(u"Out 2", DR_OUT, DT_AUDIO);
  const auto oscillator = g.Add(u"Oscillator", u"Oscillator");
  wvtools::VstPluginRecord record;
  record.file_name = wv::Utf8ToUtf16(fs::path(TestVstPlugin::Path()).filename().string());
  const auto plugin = g.AddVstPlugin(title, record);
  g.AddPlugOf(plugin, u"Signal in", u"Signal in 2");
  g.AddPlugOf(plugin, u"Signal Out", u"Signal Out 2");
  for (const auto& [pin, value] : options) g.Set(plugin, pin, value);
  g.Connect(g.IoMod(), u"MIDI In", plugin, u"MIDI In");
  g.Connect(oscillator, u"Audio Out", plugin, u"Signal in");
  g.Connect(oscillator, u"Audio Out", plugin, u"Signal in 2");
  g.Connect(plugin, u"Signal Out", g.IoMod(), u"Left");
  g.Connect(oscillator, u"Audio Out", g.IoMod(), u"Right");
  if (second_output) g.Connect(plugin, u"Signal Out 2", g.IoMod(), u"Out 2");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Hosted";
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs;
  header.program_count = 1;
  return g.Finish(header, {u"Init"});
}

wvtest::RenderResult Render(const std::vector<std::uint8_t>& design, double seconds,
                            int block = 512) {
  wvtest::RenderRequest request;
  request.design = design;
  request.sample_rate = kRate;
  request.block_size = block;
  request.frames = static_cast<std::int64_t>(seconds * kRate);
  request.idle_passes = true;
  return wvtest::RenderDesign(request);
}

std::span<const float> Span(const std::vector<float>& samples, double from, double to) {
  const auto first = static_cast<std::size_t>(from * kRate);
  const auto last = std::min(static_cast<std::size_t>(to * kRate), samples.size());
  return std::span<const float>(samples).subspan(first, last - first);
}

// The shortest period (in samples, up to `longest`) with which the samples repeat exactly, or 0.
// Silence repeats with every period and is not counted.
int ExactLoop(std::span<const float> samples, int longest) {
  if (wvtest::Rms(samples) == 0.0) return 0;
  for (int period = 1; period <= longest; ++period) {
    bool repeats = true;
    for (std::size_t i = static_cast<std::size_t>(period); i < samples.size() && repeats; ++i) {
      repeats = samples[i] == samples[i - static_cast<std::size_t>(period)];
    }
    if (repeats) return period;
  }
  return 0;
}

// A plug-in that writes into its inputs writes into copies: the oscillator's own wire to "Right"
// sounds as with a plug-in that keeps to its outputs, and the plug-in's output is its input.
TEST(HostedPluginDesign, APluginWritingItsInputsLeavesItsSourcesAlone) {
  TestVstPlugin test;
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> options;
  };
  const Case cases[] = {
      {"processReplacing", {}},
      {"process", {{u"ProcessReplacing Fix", u"1"}}},
      {"staged", {{u"Data Alignment Fix", u"1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> design = OscillatorIntoPlugin(c.options);
    test.Configure(TestPluginBehaviour{});
    const wvtest::RenderResult clean = Render(design, 0.5);
    ASSERT_TRUE(clean.ok) << clean.error;
    TestPluginBehaviour writes;
    writes.writesInputs = true;
    test.Configure(writes);
    const wvtest::RenderResult written = Render(design, 0.5);
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_GT(test.Record().replacingCalls + test.Record().accumulatingCalls, 100);
    ASSERT_EQ(written.outputs.size(), 2u);
    const double source = wvtest::Rms(Span(clean.outputs[1], 0.1, 0.5));
    EXPECT_NEAR(source, 0.2822, 0.001) << "the oscillator's saw";
    EXPECT_NEAR(wvtest::Rms(Span(written.outputs[1], 0.1, 0.5)), source, 1e-6);
    EXPECT_EQ(written.outputs[1], clean.outputs[1]);
    EXPECT_EQ(written.outputs[0], clean.outputs[0]);
    EXPECT_NEAR(wvtest::Rms(Span(written.outputs[0], 0.1, 0.5)), source, 1e-3);
  }
}

// A plug-in that drops to no outputs from its fifth call: the outputs it stops writing fall
// silent (no loop of its last sub-block), and the change is reported once.
TEST(HostedPluginDesign, OutputsAPluginStopsWritingFallSilent) {
  TestVstPlugin test;
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "direct");
    TestPluginBehaviour fewer;
    fewer.countsChangeAtCall = 5;
    fewer.inputsAfter = 2;
    fewer.outputsAfter = 0;
    test.Configure(fewer);
    wvtest::CaptureNotifier notifier;
    const auto design = OscillatorIntoPlugin({{u"Data Alignment Fix", staged ? u"1" : u"0"}},
                                             /*second_output=*/true);
    const wvtest::RenderResult result = Render(design, 1.0);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.outputs.size(), 3u);
    EXPECT_GT(test.Record().replacingCalls, 100) << "the plug-in keeps being called";
    for (const std::size_t output : {0u, 2u}) {
      SCOPED_TRACE(output == 0 ? "Left" : "Out 2");
      const std::span<const float> late = Span(result.outputs[output], 0.1, 1.0);
      EXPECT_EQ(ExactLoop(late, 4096), 0);
      EXPECT_EQ(wvtest::Rms(late), 0.0);
    }
    EXPECT_NEAR(wvtest::Rms(Span(result.outputs[1], 0.1, 1.0)), 0.2822, 0.001);
    EXPECT_EQ(notifier.messages.size(), 1u);
    if (notifier.messages.empty()) continue;
    EXPECT_EQ(notifier.messages[0].text,
              u"Plugin : VST Plugin: the plug-in reports fewer outputs than it was opened with; "
              u"each output it no longer writes is silenced.");
  }
}

// A design naming the test plug-in in 40 "VST Plugin" modules whose entry makes no plug-in: the
// load shows that once, not once a module, and still loads (the modules are left out).
TEST(HostedPluginDesign, ManyPluginsRefusedAlikeShowOneMessage) {
  TestVstPlugin test;
  (void)OscillatorIntoPlugin();  // the registration and the plug-in's file listed
  TestPluginBehaviour null_effect;
  null_effect.returnNull = true;
  test.Configure(null_effect);
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  wvtools::VstPluginRecord record;
  record.file_name = wv::Utf8ToUtf16(fs::path(TestVstPlugin::Path()).filename().string());
  for (int i = 0; i < 40; ++i)
    g.AddVstPlugin(u"Plugin " + wv::Utf8ToUtf16(std::to_string(i)), record);
  wvtools::DocumentHeaderRecord header;
  header.title = u"Refused";
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth;
  header.program_count = 1;
  wvtest::CaptureNotifier notifier;
  const wvtest::RenderResult result = Render(g.Finish(header, {u"Init"}), 0.05);
  ASSERT_TRUE(result.ok) << result.error;
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  EXPECT_EQ(texts, std::vector<std::u16string>{
                       u"Can't open VST Plugin. (not a vst plugin). (" +
                       wv::Utf8ToUtf16(fs::absolute(TestVstPlugin::Path()).string()) + u")."});
}

// The design object's parameter table as a panel client: every field change it hears.
struct FieldChanges final : IPluginGui {
  struct Change {
    int handle;
    int field;
    float value;  // field 15 only
  };
  int OnParameterUpdate(int handle, int field, int, const void* data, int size) override {
    float value = 0.0f;
    if (field == FT_NORMALIZED && size == 4) std::memcpy(&value, data, 4);
    changes.push_back({handle, field, value});
    return 0;
  }
  std::vector<float> Normalized(int handle) const {
    std::vector<float> values;
    for (const Change& c : changes) {
      if (c.handle == handle && c.field == FT_NORMALIZED) values.push_back(c.value);
    }
    return values;
  }
  std::vector<Change> changes;
};

Ctl_VST_Plugin* FindPlugin(CContainer& container) {
  for (CDocOb* child : container.GetChildList()) {
    if (auto* plugin = dynamic_cast<Ctl_VST_Plugin*>(child)) return plugin;
    if (auto* inner = dynamic_cast<CContainer*>(child)) {
      if (Ctl_VST_Plugin* plugin = FindPlugin(*inner)) return plugin;
    }
  }
  return nullptr;
}

// MIDI automation of the plug-in's parameters through the whole road: the host's controllers
// reach "MIDI In" with "MIDI Automation" on, controllers assigned on the parameter table (field
// 11, as the "Assign Controller" dialog writes it) set the plug-in's parameters, and the idle
// pass tells the table. NRPN 300 (99 = 2, 98 = 44) and data entry (6 high bits, 38 low bits)
// set parameter 0 alone; selecting RPN 300 (101, 100) ends the NRPN, and 38 then sets the low
// bits of the RPN's parameter 2. Parameter 1 (NRPN 301) never moves.
TEST(HostedPluginDesign, NrpnAndDataEntryLowBitsAutomateParameters) {
  TestVstPlugin test;
  TestPluginBehaviour b;
  b.numParams = 3;
  test.Configure(b);
  const std::vector<std::uint8_t> design = OscillatorIntoPlugin({{u"MIDI Automation", u"1"}});
  FieldChanges table;
  wvtest::RenderRequest request;
  request.design = design;
  request.sample_rate = kRate;
  request.block_size = 512;
  request.frames = kRate;
  request.idle_passes = true;
  request.complete = [&](CContainer& top, CUG&, CUG&) {
    Ctl_VST_Plugin* plugin = FindPlugin(top);
    ASSERT_NE(plugin, nullptr);
    plugin->AddClient(&table);
    const auto assign = [&](int handle, int kind, int number) {
      IGuiHostParameter* parameter = nullptr;
      plugin->GetParameter(handle, &parameter);
      ASSERT_NE(parameter, nullptr);
      const std::int32_t id = kind << 24 | number;
      parameter->SetFieldRaw(FT_AUTOMATION, -1, &id, 4);
    };
    assign(0, IVstParameterProxy::kKindNrpn, 300);
    assign(1, IVstParameterProxy::kKindNrpn, 301);
    assign(2, IVstParameterProxy::kKindRpn, 300);
  };
  request.midi_in = {
      {1000, {0xB0, 99, 2}},  {1001, {0xB0, 98, 44}},  {1002, {0xB0, 6, 100}},
      {20000, {0xB0, 38, 5}}, {30000, {0xB0, 101, 2}}, {30001, {0xB0, 100, 44}},
      {30002, {0xB0, 38, 7}},
  };
  const wvtest::RenderResult result = wvtest::RenderDesign(request);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(table.Normalized(0), (std::vector<float>{100 * 128 / 16256.0f, 12805 / 16256.0f}));
  EXPECT_TRUE(table.Normalized(1).empty());
  EXPECT_EQ(table.Normalized(2), std::vector<float>{7 / 16256.0f});
  EXPECT_EQ(test.Record().setParameterCalls, 3);
  EXPECT_EQ(test.Record().lastParameterIndex, 2);
}

// The message the "VST Plugin" titled "Plugin" gives, once an Open, for samples of the test
// plug-in's first output that are not numbers, are infinite or lie beyond ±1000.
std::u16string OutOfBoundMessage() {
  return u"Plugin : VST Plugin: output 1 of the plug-in gave samples that are not numbers, "
         u"are infinite or lie beyond ±1000; the design gets silence in their place. (" +
         wv::Utf8ToUtf16(fs::absolute(TestVstPlugin::Path()).string()) + u").";
}

// A plug-in whose samples are not numbers, infinite, or far beyond any signal (1e30 reached the
// host at 600 dBFS): "VST Plugin" gives the design silence for them and says so once, naming the
// plug-in ("VST Output", which sees nothing amiss, says nothing); the design's other output
// plays on.
TEST(HostedPluginDesign, OutOfBoundOutputOfAPluginIsSilencedAndReportedOnce) {
  TestVstPlugin test;
  for (const float gain :
       {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f}) {
    SCOPED_TRACE(gain);
    TestPluginBehaviour b;
    b.gain = gain;  // inf x 0 is NaN too
    test.Configure(b);
    wvtest::CaptureNotifier notifier;
    const wvtest::RenderResult result = Render(OscillatorIntoPlugin(), 0.5);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.outputs.size(), 2u);
    EXPECT_GT(test.Record().replacingCalls, 20);
    for (const float sample : result.outputs[0]) ASSERT_EQ(sample, 0.0f);
    EXPECT_NEAR(wvtest::Rms(Span(result.outputs[1], 0.1, 0.5)), 0.2822, 0.001);
    std::vector<std::u16string> texts;
    for (const auto& message : notifier.messages) texts.push_back(message.text);
    EXPECT_EQ(texts, std::vector<std::u16string>{OutOfBoundMessage()});
  }
}

// The plug-in into a "Moog Filter" into "Left"; the oscillator to "Right" as before.
std::vector<std::uint8_t> PluginIntoFilter() {
  (void)OscillatorIntoPlugin();  // the registration and the module file
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  g.BoundaryPin(u"Right", DR_OUT, DT_AUDIO);
  const auto oscillator = g.Add(u"Oscillator", u"Oscillator");
  wvtools::VstPluginRecord record;
  record.file_name = wv::Utf8ToUtf16(fs::path(TestVstPlugin::Path()).filename().string());
  const auto plugin = g.AddVstPlugin(u"Plugin", record);
  const auto filter = g.Add(u"Moog Filter", u"Filter");
  g.Connect(oscillator, u"Audio Out", plugin, u"Signal in");
  g.Connect(plugin, u"Signal Out", filter, u"Signal");
  g.Connect(filter, u"Output", g.IoMod(), u"Left");
  g.Connect(oscillator, u"Audio Out", g.IoMod(), u"Right");
  wvtools::DocumentHeaderRecord header;
  header.title = u"Filtered";
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs;
  header.program_count = 1;
  return g.Finish(header, {u"Init"});
}

// One NaN of the plug-in's, at 0.25 s, into a "Moog Filter": the filter plays on (it went silent
// for 0.885 s, as long as its state took to settle), its sound after the sample as without it.
TEST(HostedPluginDesign, OneNanOfAPluginLeavesTheFilterAfterItPlaying) {
  TestVstPlugin test;
  std::vector<float> clean;
  for (const bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "a NaN at 0.25 s" : "clean");
    TestPluginBehaviour b;
    if (nan) {
      b.badFrame = kRate / 4;
      b.badSample = std::numeric_limits<float>::quiet_NaN();
    }
    test.Configure(b);
    wvtest::CaptureNotifier notifier;
    const wvtest::RenderResult result = Render(PluginIntoFilter(), 1.5);
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.outputs.size(), 2u);
    if (!nan) {
      clean = result.outputs[0];
      ASSERT_GT(wvtest::Rms(Span(clean, 0.3, 1.2)), 0.05);
      EXPECT_TRUE(notifier.messages.empty());
      continue;
    }
    for (const auto& [from, to] : {std::pair{0.26, 0.4}, std::pair{0.4, 1.2}}) {
      EXPECT_NEAR(wvtest::Rms(Span(result.outputs[0], from, to)),
                  wvtest::Rms(Span(clean, from, to)), 0.001)
          << from << " to " << to << " s";
    }
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, OutOfBoundMessage());
  }
}

// The VST path scan of this test's own: `folder` alone (with VST_PATH), and a fresh scan for the
// next test once it ends.
struct VstPathOf {
  explicit VstPathOf(const fs::path& folder) {
    ::setenv("VST_PATH", folder.c_str(), 1);
    Ctl_VST_Plugin::ResetVstPathScan();
  }
  ~VstPathOf() {
    ::unsetenv("VST_PATH");
    Ctl_VST_Plugin::ResetVstPathScan();
  }
};

// A design that names many plug-ins this machine lacks: one message per missing file name (in
// any case), naming the file and the folder searched; the design loads and plays the rest.
TEST(HostedPluginDesign, MissingPluginsAreNamedOncePerName) {
  (void)OscillatorIntoPlugin();  // the registration
  const fs::path folder =
      fs::temp_directory_path() / ("wv-no-plugins-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const VstPathOf path(folder);
  wvdesigns::GraphWriter g;
  g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
  const auto oscillator = g.Add(u"Oscillator", u"Oscillator");
  g.Connect(oscillator, u"Audio Out", g.IoMod(), u"Left");
  for (int i = 0; i < 300; ++i) {
    wvtools::VstPluginRecord record;
    record.file_name = i < 200 ? (i % 2 == 0 ? u"Gone-Synth.so" : u"gone-synth.SO") : u"lost.so";
    g.AddVstPlugin(u"Plugin " + wv::Utf8ToUtf16(std::to_string(i)), record);
  }
  wvtools::DocumentHeaderRecord header;
  header.title = u"Missing";
  header.plugin_flags = CWavoricDocBase::kPluginIsSynth;
  header.program_count = 1;
  wvtest::CaptureNotifier notifier;
  const wvtest::RenderResult result = Render(g.Finish(header, {u"Init"}), 0.05);
  fs::remove_all(folder);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_GT(wvtest::Rms(result.outputs.at(0)), 0.1) << "the rest of the design plays";
  std::vector<std::u16string> texts;
  for (const auto& message : notifier.messages) texts.push_back(message.text);
  const auto missing = [&](const std::u16string& name) {
    return u"VST Plugin " + name +
           u" is not on this machine: it is neither among the design's files nor in " +
           wv::Utf8ToUtf16(folder.string()) +
           u" (VST_PATH names other folders to search). Its module is silent.";
  };
  EXPECT_EQ(texts, (std::vector<std::u16string>{missing(u"Gone-Synth.so"), missing(u"lost.so")}));
}

// Names and titles a design carries reach a message escaped: a module title that would set the
// terminal's title, clear it and colour it, or write a line that reads as the program's own; a
// missing plug-in and a plug-in file named with escape sequences, a carriage return or a line
// feed. A title of a million characters is shortened in the message.
TEST(HostedPluginDesign, TitlesAndFileNamesOfADesignCannotRewriteTheTerminal) {
  TestVstPlugin test;
  const auto controls = [](const std::vector<std::u16string>& texts) {
    for (const std::u16string& text : texts) {
      for (const char16_t c : text) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
      }
    }
    return false;
  };
  const auto texts_of = [](const wvtest::CaptureNotifier& notifier) {
    std::vector<std::u16string> texts;
    for (const auto& message : notifier.messages) texts.push_back(message.text);
    return texts;
  };
  const std::u16string fewer_outputs =
      u" : VST Plugin: the plug-in reports fewer outputs than it was opened with; each output it "
      u"no longer writes is silenced.";
  const struct {
    const char* what;
    std::u16string title;
    std::u16string shown;
  } titles[] = {
      {"a title of escape sequences", u"\x1b]0;owned\x07\x1b[2J\x1b[31mPlugin",
       u"%1B]0;owned%07%1B[2J%1B[31mPlugin" + fewer_outputs},
      {"a title whose line feed forges a line", u"Plugin\nwavoric: OS Command: forged line",
       u"Plugin%0Awavoric: OS Command: forged line" + fewer_outputs},
  };
  for (const auto& c : titles) {
    SCOPED_TRACE(c.what);
    TestPluginBehaviour fewer;
    fewer.countsChangeAtCall = 5;
    fewer.inputsAfter = 2;
    fewer.outputsAfter = 0;
    test.Configure(fewer);
    wvtest::CaptureNotifier notifier;
    const wvtest::RenderResult result = Render(OscillatorIntoPlugin({}, false, c.title), 0.2);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(texts_of(notifier), std::vector<std::u16string>{c.shown});
  }
  {
    SCOPED_TRACE("a title of a million characters");
    TestPluginBehaviour fewer;
    fewer.countsChangeAtCall = 5;
    fewer.inputsAfter = 2;
    fewer.outputsAfter = 0;
    test.Configure(fewer);
    wvtest::CaptureNotifier notifier;
    const wvtest::RenderResult result = Render(
        OscillatorIntoPlugin({}, false, u"Synth" + std::u16string(1'000'000, u'x') + u"Plugin"),
        0.2);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<std::u16string> texts = texts_of(notifier);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_LT(texts[0].size(), wv::kMaxMessageLine + 100);
    EXPECT_TRUE(texts[0].starts_with(u"Synthxxx"));
    EXPECT_TRUE(texts[0].ends_with(u"xxxPlugin" + fewer_outputs));
  }
  // A folder of the VST path holding a file named with escapes that is no plug-in.
  const fs::path folder = fs::temp_directory_path() / ("wv-escaped-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string bad_name = "\x1b[31mred\r\x1b[2K.so";
  std::ofstream(folder / bad_name) << "not a library";
  const VstPathOf path(folder);
  struct Case {
    const char* what;
    std::u16string file_name;
    std::u16string shown;  // found in the one message
  };
  const Case cases[] = {
      {"a missing plug-in", u"\x1b]0;owned\x07gone\r.so",
       u"VST Plugin %1B]0;owned%07gone%0D.so is"},
      {"a missing plug-in whose name forges a line", u"lf\nwavoric: forged.so",
       u"VST Plugin lf%0Awavoric: forged.so is"},
      {"a file that is no plug-in", wv::Utf8ToUtf16(bad_name),
       wv::Utf8ToUtf16(folder.string()) + u"/%1B[31mred%0D%1B[2K.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wvdesigns::GraphWriter g;
    g.BoundaryPin(u"Left", DR_OUT, DT_AUDIO);
    wvtools::VstPluginRecord record;
    record.file_name = c.file_name;
    g.AddVstPlugin(u"Plugin", record);
    wvtools::DocumentHeaderRecord header;
    header.title = u"Escapes";
    header.plugin_flags = CWavoricDocBase::kPluginIsSynth;
    header.program_count = 1;
    wvtest::CaptureNotifier notifier;
    const wvtest::RenderResult result = Render(g.Finish(header, {u"Init"}), 0.02);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<std::u16string> texts = texts_of(notifier);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.shown), std::u16string::npos) << wv::Utf16ToUtf8(texts[0]);
    EXPECT_FALSE(controls(texts));
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace hosted_plugin_design_test
