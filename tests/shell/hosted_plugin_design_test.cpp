// The test plug-in inside a whole design, rendered by the render harness: an "Oscillator" feeds
// both inputs of a "VST Plugin" and, by its own wire, the design's "Right"; the plug-in's first
// output is "Left", its second "Out 2" (when given), and the host's MIDI reaches "MIDI In". The
// plug-in misbehaves as each test picks; the sound is measured.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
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
    bool second_output = false) {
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
  const auto plugin = g.AddVstPlugin(u"Plugin", record);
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

}  // namespace
}  // namespace hosted_plugin_design_test
