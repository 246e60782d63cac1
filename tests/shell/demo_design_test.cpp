// The default design and the reference patch as the plug-in runs them: written by the designs
// tool, scrambled into the .dat file beside a plug-in path, loaded by the VST application and
// played on its engine, with notes queued into the design's "MIDI In".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "document/container.h"
#include "engine/fpu.h"
#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"
#include "modules/midi/ug_midi_in.h"
#include "modules/utility/ug_voice_combiner.h"
#include "platform/archive/class_record.h"
#include "platform/system/design_resource.h"
#include "platform/text/wide_string.h"
#include "shell/wavoric_app.h"
#include "tests/support/measure.h"
#include "tools/designs/designs.h"

namespace demo_design_test {
namespace {

namespace fs = std::filesystem;

constexpr int kBlock = 64;

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

struct Note {
  double on_s;
  double off_s;
  int key;
};

// A design loaded by the plug-in's application from the .dat file beside its path, its engine
// started; Render plays notes and records the two outputs.
class PluginRun {
 public:
  PluginRun(std::vector<std::uint8_t> design, float rate) {
    static const bool classes_done = [] {
      static wv::ClassRegistry classes;
      RegisterDesignTreeClasses(classes);
      return true;
    }();
    (void)classes_done;
    wvdesigns::RegisterDesignModules();
    dir_ = fs::temp_directory_path() /
           ("wavoric_demo_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count_));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "demo.so") << "plug-in";
    wv::ScrambleDesign(design);
    std::ofstream(dir_ / "demo.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(design.data()),
               static_cast<std::streamsize>(design.size()));
    app_.SetModuleRegistry(&registry_);
    loaded_ = app_.InitInstanceWithPath(wv::Widen((dir_ / "demo.so").string()));
    if (!loaded_) return;
    app_.SetSampleRate(rate);
    app_.SetBlockSize(kBlock);
    started_ = app_.StartEngineOnRoot(app_.GetTopContainer());
    if (!started_) return;
    auto* root = dynamic_cast<ug_container*>(app_.GetEngineRootDsp());
    for (ug_base* module : root->ListModules()) {
      if (auto* midi = dynamic_cast<ug_midi_in*>(module)) midi_ = midi;
      if (dynamic_cast<ug_voice_combiner*>(module) != nullptr) outputs_.push_back(module);
    }
  }
  ~PluginRun() {
    app_.DestroyEngine();
    fs::remove_all(dir_);
  }

  bool Ready() const { return loaded_ && started_ && midi_ != nullptr && outputs_.size() == 2; }
  CWavoricAppVST& App() { return app_; }

  // `seconds` of both outputs, the notes starting and ending at their blocks.
  std::vector<std::vector<float>> Render(double seconds, const std::vector<Note>& notes) {
    const float rate = app_.GetEngineSampleRate();
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    std::vector<std::vector<float>> out(2);
    ScopedFpuGuard fpu;
    for (std::int64_t done = 0; done < frames; done += kBlock) {
      EngineBlockScope scope(app_);
      WvAudioMaster* engine = scope.engine();
      if (engine == nullptr) break;
      for (const Note& note : notes) {
        for (auto [at, status] : {std::pair{note.on_s, 0x90}, std::pair{note.off_s, 0x80}}) {
          const auto sample = static_cast<std::int64_t>(at * rate);
          if (sample < done || sample >= done + kBlock) continue;
          const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(status),
                                         static_cast<std::uint8_t>(note.key), 100};
          midi_->QueueMidi(engine->GetNow() + (sample - done), bytes, 3);
        }
      }
      engine->ProcessBlock(kBlock);
      for (int c = 0; c < 2; ++c) {
        const float* samples = outputs_[c]->GetPlug(0)->GetSamplePtr();
        out[c].insert(out[c].end(), samples, samples + kBlock);
      }
    }
    return out;
  }

 private:
  static inline int count_ = 0;
  fs::path dir_;
  ModuleDatabase registry_;
  CWavoricAppVST app_;
  bool loaded_ = false;
  bool started_ = false;
  ug_midi_in* midi_ = nullptr;
  std::vector<ug_base*> outputs_;
};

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
  PluginRun run(wvdesigns::DefaultDesign(), 44100.0f);
  ASSERT_TRUE(run.Ready());
  CWavoricDocVST* doc = run.App().GetDocument();
  EXPECT_EQ(doc->GetVendorText(), u"Wavoric");
  EXPECT_EQ(doc->GetUniqueIdText(), wvdesigns::kUniqueId);
  EXPECT_EQ(doc->GetPluginFlags(),
            CWavoricDocBase::kPluginIsSynth | CWavoricDocBase::kPluginStereoOutputs);
  EXPECT_EQ(doc->GetProgramCount(), 16);
}

// Single notes at both rates sound at the key's fundamental (within 0.5 %), on both outputs,
// finite, and fall silent after their release.
TEST(DefaultDesign, SingleNotesSoundAtTheirFundamentals) {
  for (float rate : {44100.0f, 48000.0f}) {
    PluginRun run(wvdesigns::DefaultDesign(), rate);
    ASSERT_TRUE(run.Ready());
    for (int key : {36, 48, 57, 69, 81, 96}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " key " << key);
      const double start = 0.05;
      auto out = run.Render(2.2, {{start, start + 1.0, key}});
      ASSERT_TRUE(AllFinite(out[0]) && AllFinite(out[1]));
      EXPECT_EQ(out[0], out[1]);
      const std::vector<float> held = Slice(out[0], start + 0.25, start + 0.95, rate);
      EXPECT_GT(wvtest::Rms(held), 0.01);
      // A saw through a low-pass: the fundamental is the strongest partial.
      EXPECT_NEAR(wvtest::PitchFromFftPeak(held, rate) / KeyHz(key), 1.0, 0.005);
      // The release lasts 0.3 s: well after it the output is below -80 dBFS.
      const std::vector<float> tail = Slice(out[0], start + 1.6, 2.2, rate);
      EXPECT_LT(wvtest::Rms(tail), 1e-4);
    }
  }
}

TEST(DefaultDesign, AChordHoldsItsThreeFundamentals) {
  constexpr float kRate = 44100.0f;
  PluginRun run(wvdesigns::DefaultDesign(), kRate);
  ASSERT_TRUE(run.Ready());
  const std::vector<int> keys = {57, 61, 64};
  std::vector<Note> notes;
  for (int key : keys) notes.push_back({0.05, 1.0, key});
  auto out = run.Render(1.0, notes);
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
  PluginRun run(wvdesigns::ReferencePatch(kVoices), kRate);
  ASSERT_TRUE(run.Ready());
  std::vector<Note> notes;
  for (int i = 0; i < kVoices; ++i) notes.push_back({0.0, 0.8, 36 + (5 * i) % 64});
  for (int i = 0; i < kVoices; ++i) notes.push_back({1.0, 1.8, 36 + (5 * i) % 64});
  auto out = run.Render(2.0, notes);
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

TEST(ReferencePatch, SegmentVoltsFollowTheEnvelopeTimeLaw) {
  // 0 V is 9.84 ms per full travel, 5 V 0.315 s.
  EXPECT_NEAR(wvdesigns::SegmentVolts(std::exp2(-8000.0 / 1200.0), 0.0, 1.0), 0.0, 1e-9);
  EXPECT_NEAR(wvdesigns::SegmentVolts(0.315 * 0.5, 1.0, 0.5), 5.0, 0.01);
}

}  // namespace
}  // namespace demo_design_test
