// The default design and the reference patch as the plug-in runs them: written by the designs
// tool, scrambled into the .dat file beside a plug-in path, loaded by the VST application, wired
// to the host audio modules and played on its engine, with notes sent through "VST Input".
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "document/container.h"
#include "document/control.h"
#include "document/ug.h"
#include "panel/skin.h"
#include "patch/patch_manager.h"
#include "platform/gfx/png.h"
#include "shell/wavoric_app.h"
#include "tests/support/measure.h"
#include "tools/designs/design_run.h"
#include "tools/designs/designs.h"
#include "values/variable.h"

namespace demo_design_test {
namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 441;  // a host block that is no multiple of the engine's sub-block

using wvdesigns::DesignRun;
using wvdesigns::NoteEvents;
using TextValue = variable_base<std::u16string, MetaData_filename>;
using Note = wvdesigns::NoteSpan;

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

std::vector<std::vector<float>> Render(DesignRun& run, double seconds,
                                       const std::vector<Note>& notes) {
  const float rate = run.App().GetEngineSampleRate();
  return run.Render(static_cast<std::int64_t>(seconds * rate), NoteEvents(notes, rate));
}

bool AllFinite(const std::vector<float>& samples) {
  for (float s : samples) {
    if (!std::isfinite(s)) return false;
  }
  return true;
}

std::vector<float> Slice(const std::vector<float>& samples, double from_s, double to_s,
                         float rate) {
  return {samples.begin() + static_cast<std::ptrdiff_t>(from_s * rate),
          samples.begin() + static_cast<std::ptrdiff_t>(to_s * rate)};
}

TEST(DefaultDesign, CarriesThePluginSettings) {
  DesignRun run(wvdesigns::DefaultDesign(), 44100.0f, kBlock);
  ASSERT_TRUE(run.Ready()) << run.Error();
  CWavoricDocVST* doc = run.App().GetDocument();
  EXPECT_EQ(doc->GetVendorText(), u"Wavoric");
  EXPECT_EQ(doc->GetUniqueIdText(), wvdesigns::kUniqueId);
  // No kPluginChannelVolume: the voices play each channel's CC 7 themselves.
  EXPECT_EQ(doc->GetPluginFlags(),
            CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs);
  EXPECT_EQ(doc->GetProgramCount(), 16);
  // The programs the plug-in offers take their names from the root's patch manager.
  ASSERT_NE(doc->GetRoot(), nullptr);
  CPatchManager* programs = doc->GetRoot()->GetOwnPatchManager();
  ASSERT_NE(programs, nullptr);
  const std::vector<std::u16string> names = wvdesigns::DefaultProgramNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(programs->GetPatchName(static_cast<int>(i)), names[i]);
  }
}

// The design's skin waits for a panel that shows it: reading the design and running its engine
// decode no image, in a first instance or in a further one (whose skin, already known, is
// dropped).
TEST(DefaultDesign, RunsWithoutDecodingItsSkin) {
  const std::uint64_t decodes = wv::gfx::PngDecodeCount();
  DesignRun first(wvdesigns::DefaultDesign(), 44100.0f, kBlock);
  DesignRun further(wvdesigns::DefaultDesign(), 44100.0f, kBlock);
  ASSERT_TRUE(first.Ready()) << first.Error();
  ASSERT_TRUE(further.Ready()) << further.Error();
  EXPECT_FALSE(Render(first, 0.01, {{0.0, 0.005, 60}})[0].empty());
  EXPECT_FALSE(Render(further, 0.01, {{0.0, 0.005, 60}})[0].empty());
  EXPECT_GT(SkinManager::Instance().GetSkin(u"Wavoric")->ImageCount(), 0u);
  EXPECT_EQ(wv::gfx::PngDecodeCount(), decodes);
}

// Single notes at both rates sound at the key's fundamental (within 0.5 %), on both outputs,
// finite, and fall silent after their release.
TEST(DefaultDesign, SingleNotesSoundAtTheirFundamentals) {
  for (float rate : {44100.0f, 48000.0f}) {
    DesignRun run(wvdesigns::DefaultDesign(), rate, kBlock);
    ASSERT_TRUE(run.Ready()) << run.Error();
    for (int key : {36, 48, 57, 69, 81, 96}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " key " << key);
      const double start = 0.05;
      auto out = Render(run, 2.2, {{start, start + 1.0, key}});
      ASSERT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
      EXPECT_EQ(out[0], out[1]);
      const std::vector<float> held = Slice(out[0], start + 0.25, start + 0.95, rate);
      EXPECT_GT(wvtest::Rms(held), 0.01);
      // A saw through a low-pass: the fundamental is the strongest partial.
      EXPECT_NEAR(wvtest::PitchFromFftPeak(held, rate) / KeyHz(key), 1.0, 0.005);
      // The filter opens with its envelope: the fifth partial against the fundamental is
      // stronger at the envelope's peak (first 40 ms) than at its sustain.
      if (key <= 57) {
        const std::vector<float> peak = Slice(out[0], start + 0.005, start + 0.045, rate);
        auto brightness = [&](const std::vector<float>& part) {
          return wvtest::GoertzelAmplitude(part, 5 * KeyHz(key), rate) /
                 wvtest::GoertzelAmplitude(part, KeyHz(key), rate);
        };
        EXPECT_GT(brightness(peak), 1.5 * brightness(held));
      }
      // The release lasts 0.3 s: well after it the output is below -80 dBFS.
      const std::vector<float> tail = Slice(out[0], start + 1.6, 2.2, rate);
      EXPECT_LT(wvtest::Rms(tail), 1e-4);
    }
  }
}

TEST(DefaultDesign, AChordHoldsItsThreeFundamentals) {
  constexpr float kRate = 44100.0f;
  DesignRun run(wvdesigns::DefaultDesign(), kRate, kBlock);
  ASSERT_TRUE(run.Ready()) << run.Error();
  const std::vector<int> keys = {57, 61, 64};
  std::vector<Note> notes;
  for (int key : keys) notes.push_back({0.05, 1.0, key});
  auto out = Render(run, 1.0, notes);
  ASSERT_TRUE(AllFinite(out[0]));
  const std::vector<float> held = Slice(out[0], 0.4, 0.9, kRate);
  const double level = wvtest::GoertzelAmplitude(held, KeyHz(keys[0]), kRate);
  EXPECT_GT(level, 0.01);
  for (int key : keys) {
    EXPECT_GT(wvtest::GoertzelAmplitude(held, KeyHz(key), kRate), level * 0.3) << key;
  }
  // Between the chord's notes there is little.
  EXPECT_LT(wvtest::GoertzelAmplitude(held, KeyHz(59), kRate), level * 0.1);
}

// Two seconds of the 16-voice reference patch, every voice playing: finite, not silent, and the
// sixteen fundamentals present.
TEST(ReferencePatch, SixteenVoicesHoldTheirFundamentals) {
  constexpr float kRate = 44100.0f;
  constexpr int kVoices = 16;
  DesignRun run(wvdesigns::ReferencePatch(kVoices), kRate, kBlock);
  ASSERT_TRUE(run.Ready()) << run.Error();
  std::vector<Note> notes;
  for (int i = 0; i < kVoices; ++i) notes.push_back({0.0, 0.8, 36 + (5 * i) % 64});
  for (int i = 0; i < kVoices; ++i) notes.push_back({1.0, 1.8, 36 + (5 * i) % 64});
  auto out = Render(run, 2.0, notes);
  ASSERT_TRUE(AllFinite(out[0]));
  const std::vector<float> held = Slice(out[0], 1.5, 1.8, kRate);
  EXPECT_GT(wvtest::Rms(held), 0.01);
  // Each voice's fundamental carries about 0.01 (sustain 0.6 x gain 0.125 x the saw's first
  // partial, filtered); the sixteen notes cover every pitch class, so a frequency between them
  // always meets some voice's upper partial, and only the fundamentals are checked.
  for (int i = 0; i < kVoices; ++i) {
    EXPECT_GT(wvtest::GoertzelAmplitude(held, KeyHz(notes[i].key), kRate), 5e-4) << notes[i].key;
  }
}

// The default design's knob readouts, in each unit's steps: decibels to a tenth, semitones,
// cents and percent whole, octaves to a hundredth; a value typed into a readout sets its knob.
TEST(DefaultDesignPanel, KnobReadoutsShowTheirUnitsSteps) {
  DesignRun run(wvdesigns::DefaultDesign(), 44100.0f, kBlock);
  ASSERT_TRUE(run.Ready()) << run.Error();
  CContainer* root = run.App().GetEngineRoot();
  ASSERT_NE(root, nullptr);
  // The module of that title, in the root or a container within it.
  const auto module = [&](const std::u16string& title) -> CUG* {
    std::vector<CContainer*> containers = {root};
    while (!containers.empty()) {
      CContainer* container = containers.back();
      containers.pop_back();
      for (CDocOb* child : container->GetChildList()) {
        if (auto* inner = dynamic_cast<CContainer*>(child)) containers.push_back(inner);
        auto* ug = dynamic_cast<CUG*>(child);
        if (ug != nullptr && ug->GetTitle() == title) return ug;
      }
    }
    return nullptr;
  };
  const struct {
    const char16_t* knob;
    double value;
    const char16_t* shown;
  } cases[] = {
      {u"Volume dB", -15.7, u"-15.7"},  {u"Volume dB", 0.04, u"0.0"},
      {u"Vel Range dB", 16.0, u"16.0"}, {u"Pitch 2 st", -12.0, u"-12"},
      {u"Detune 2 ct", 7.3, u"7"},      {u"Level 2 %", 33.3, u"33"},
      {u"Sustain %", 80.0, u"80"},      {u"Cutoff oct", 2.5, u"2.50"},
  };
  for (const auto& c : cases) {
    const std::u16string knob_title(c.knob);
    SCOPED_TRACE(std::string(knob_title.begin(), knob_title.end()));
    auto* knob = dynamic_cast<CControl*>(module(knob_title));
    CUG* text = module(knob_title + u" Text");
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(text, nullptr);
    auto* shown = dynamic_cast<TextValue*>(text->FindPlugByName(u"Text")->GetGuiValue());
    ASSERT_NE(shown, nullptr);
    knob->SetFloatValue(-1, c.value);
    EXPECT_EQ(shown->GetValue(), c.shown);
  }
  auto* volume = dynamic_cast<CControl*>(module(u"Volume dB"));
  auto* typed =
      dynamic_cast<TextValue*>(module(u"Volume dB Text")->FindPlugByName(u"Text")->GetGuiValue());
  ASSERT_NE(typed, nullptr);
  typed->SetValue(u"-3.2", nullptr);
  EXPECT_FLOAT_EQ(volume->GetFloatValue(-1), -3.2f);
}

TEST(ReferencePatch, SegmentVoltsFollowTheEnvelopeTimeLaw) {
  // 0 V is 9.84 ms per full travel, 5 V 0.315 s.
  EXPECT_NEAR(wvdesigns::SegmentVolts(std::exp2(-8000.0 / 1200.0), 0.0, 1.0), 0.0, 1e-9);
  EXPECT_NEAR(wvdesigns::SegmentVolts(0.315 * 0.5, 1.0, 0.5), 5.0, 0.01);
}

}  // namespace
}  // namespace demo_design_test
