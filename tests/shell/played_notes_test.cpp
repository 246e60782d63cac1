// Notes as a musician plays them, through the default design and the reference patch run as the
// plug-in runs them (DesignRun: the application, the real modules and the real voice list) and
// through the built plug-in's VST 2 entry: a key struck again while it sounds never leaves a voice
// on, every voice is silent and asleep a release time after the last note ends (by note-off, hold
// pedal, all-notes-off or the host's suspend and resume), and every note starts on its sample,
// the first one included, at every host block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "engine/wv_audio_master.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "shell/wavoric_app.h"
#include "tests/support/voice_script.h"
#include "tools/designs/design_run.h"
#include "tools/designs/designs.h"
#include "tools/vst_host/vst_host.h"

namespace played_notes_test {
namespace {

using wvdesigns::DesignRun;
using wvdesigns::MidiEvent;
using Events = std::vector<MidiEvent>;

constexpr float kRate = 44100.0f;
// A note-on raises "Midi to CV"'s gate 3 samples later, where the envelopes start: the first
// sample a note changes.
constexpr std::int64_t kGateDelay = 3;
// The default design's amplitude release falls from the sustain (0.7) in 0.3 s, so from the
// full level in about 0.43 s: every note has ended this long after its note-off.
constexpr double kLongestRelease = 0.45;

std::int64_t Samples(double seconds) { return std::llround(seconds * kRate); }

MidiEvent On(std::int64_t frame, int key) {
  return {frame, 0x90, static_cast<std::uint8_t>(key), 100};
}
MidiEvent Off(std::int64_t frame, int key) {
  return {frame, 0x80, static_cast<std::uint8_t>(key), 0};
}
MidiEvent Control(std::int64_t frame, int controller, int value) {
  return {frame, 0xB0, static_cast<std::uint8_t>(controller), static_cast<std::uint8_t>(value)};
}

Events Sorted(Events events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
  return events;
}

// Empty when every voice of the design's note source is free and every module of it is off the
// run list (asleep, or for the never-sleeping note source, suspended); else the first that is not.
std::string AwakeVoice(DesignRun& run) {
  auto* root = dynamic_cast<ug_container*>(run.App().GetEngineRootDsp());
  WvAudioMaster* engine = run.App().GetEngine();
  if (root == nullptr || engine == nullptr) return "no engine";
  const ug_container* voices = nullptr;
  for (ug_base* m : root->ListModules()) {
    if (dynamic_cast<ug_midi_to_cv*>(m) != nullptr && m->GetCloneMaster() == m) {
      voices = dynamic_cast<const ug_container*>(m->GetContainer());
    }
  }
  if (voices == nullptr || voices->GetVoiceCount() < 1) return "no voices";
  for (const auto& v : voices->voices) {
    const std::string name = "voice " + std::to_string(v->index);
    if (v->state != Voice::kFree) return name + " in state " + std::to_string(v->state);
    for (const auto& m : v->Modules()) {
      if ((m->flags & UGF_POLYPHONIC) == 0) continue;
      const bool on_run_list = m->prevInRunList != nullptr || engine->RunListHead() == m.get();
      if (on_run_list || (!m->IsAsleep() && !m->suspended)) {
        return name + ": " + std::string(m->GetTypeName().begin(), m->GetTypeName().end()) +
               " awake";
      }
    }
  }
  return "";
}

float Peak(const std::vector<float>& samples, std::int64_t from, std::int64_t to) {
  float peak = 0.0f;
  to = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()));
  for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to; ++i) {
    peak = std::max(peak, std::fabs(samples[static_cast<std::size_t>(i)]));
  }
  return peak;
}

std::int64_t FirstNonZero(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0.0f) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Repeated keys: every voice silent and asleep a release time after the last note ends.

struct Script {
  std::string name;
  Events events;
  std::int64_t last_end;  // the last note-off, pedal release or all-notes-off
};

// N note-ons of `key`, one in each of N consecutive host blocks from `first` on.
Events Strikes(int n, int key, std::int64_t first, int host_block, bool with_offs = false) {
  Events events;
  for (int i = 0; i < n; ++i) {
    events.push_back(with_offs ? Off(first + i * host_block, key)
                               : On(first + i * host_block, key));
  }
  return events;
}

Events Concat(Events a, const Events& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Script> RestrikeScripts(int host_block, int sub_block) {
  std::vector<Script> scripts;
  // The key struck again while its first note is held, at each distance; both notes last 1 s.
  // The first note-on comes at sample 0, while the voices of a fresh engine are settling.
  const std::vector<std::pair<std::string, std::int64_t>> offsets = {
      {"0", 0},
      {"1 sample", 1},
      {"one sub-block", sub_block},
      {"0.012 s", Samples(0.012)},
      {"0.2 s", Samples(0.2)},
      {"0.3 s", Samples(0.3)},
      {"0.45 s", Samples(0.45)},
  };
  for (const auto& [name, offset] : offsets) {
    scripts.push_back(
        {"again after " + name,
         {On(0, 60), On(offset, 60), Off(Samples(1.0), 60), Off(offset + Samples(1.0), 60)},
         offset + Samples(1.0)});
  }
  // N note-ons in consecutive host blocks, then N note-offs the same way (more than the 16
  // voices from 17 on).
  const std::int64_t ons = Samples(0.1) + 7;
  const std::int64_t offs = Samples(0.6) + 7;
  for (int n : {2, 3, 16, 17, 20}) {
    scripts.push_back(
        {std::to_string(n) + " note-ons in consecutive blocks",
         Concat(Strikes(n, 60, ons, host_block), Strikes(n, 60, offs, host_block, true)),
         offs + (n - 1) * host_block});
  }
  // Under the hold pedal: note-offs wait for the pedal.
  const std::int64_t pedal_up = Samples(0.9);
  scripts.push_back({"under the hold pedal",
                     {Control(Samples(0.05), 64, 127), On(Samples(0.1), 60), Off(Samples(0.2), 60),
                      On(Samples(0.3), 60), On(Samples(0.35), 60), Off(Samples(0.4), 60),
                      Off(Samples(0.45), 60), Control(pedal_up, 64, 0)},
                     pedal_up});
  scripts.push_back(
      {"20 note-ons in consecutive blocks under the hold pedal",
       Concat(Concat({Control(Samples(0.05), 64, 127)}, Strikes(20, 60, ons, host_block)),
              Concat(Strikes(20, 60, offs, host_block, true), {Control(pedal_up, 64, 0)})),
       std::max(pedal_up, offs + 19 * host_block)});
  // All notes off ends everything, keys still held and keys waiting for a voice alike.
  const std::int64_t all_off = Samples(0.7);
  scripts.push_back({"20 note-ons in consecutive blocks, then CC 123",
                     Concat(Strikes(20, 60, ons, host_block), {Control(all_off, 123, 0)}),
                     all_off});
  Events chord;
  for (int k = 0; k < 20; ++k) chord.push_back(On(Samples(0.1), 48 + k));
  chord.push_back(Control(all_off, 123, 0));
  scripts.push_back({"20 keys at one sample (more than the voices), then CC 123", chord, all_off});
  return scripts;
}

class Restrikes : public testing::TestWithParam<int> {};

TEST_P(Restrikes, EveryVoiceIsSilentAndAsleepAReleaseTimeAfterTheLastNoteEnds) {
  const int host_block = GetParam();
  int sub_block = 0;
  {
    DesignRun probe(wvdesigns::DefaultDesign(), kRate, host_block);
    ASSERT_TRUE(probe.Ready()) << probe.Error();
    sub_block = probe.App().GetEngine()->GetBlockSize();
  }
  for (const Script& script : RestrikeScripts(host_block, sub_block)) {
    SCOPED_TRACE(script.name);
    DesignRun run(wvdesigns::DefaultDesign(), kRate, host_block);
    ASSERT_TRUE(run.Ready()) << run.Error();
    // The monitor frees a silent voice within a few sub-blocks of its silence.
    const std::int64_t quiet = script.last_end + Samples(kLongestRelease) + 4 * sub_block;
    const std::int64_t frames = quiet + Samples(0.3);
    const auto out = run.Render(frames, Sorted(script.events));
    ASSERT_EQ(out[0].size(), out[1].size());
    ASSERT_GE(static_cast<std::int64_t>(out[0].size()), frames);
    EXPECT_GT(Peak(out[0], 0, script.last_end), 0.01f) << "the notes sound";
    EXPECT_EQ(Peak(out[0], quiet, frames), 0.0f) << "silent from " << quiet;
    EXPECT_EQ(Peak(out[1], quiet, frames), 0.0f);
    EXPECT_EQ(AwakeVoice(run), "");
  }
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, Restrikes, testing::Values(64, 512));

// The plug-in suspended and resumed by its host while keys sound and wait: the resume's all-notes-
// off ends them, and nothing starts again afterwards. Through the built plug-in's VST 2 entry.
TEST(RestrikesInThePlugin, SuspendAndResumeEndEveryNote) {
  constexpr int kBlock = 512;
  struct Case {
    const char* name;
    std::vector<wv::vsthost::TimedMidi> ons;  // absolute frames
  };
  std::vector<Case> cases(2);
  cases[0].name = "20 note-ons of one key in consecutive blocks";
  for (int i = 0; i < 20; ++i)
    cases[0].ons.push_back({Samples(0.1) + 7 + i * kBlock, {0x90, 60, 100}});
  cases[1].name = "20 keys at one sample";
  for (int k = 0; k < 20; ++k) {
    cases[1].ons.push_back({Samples(0.1), {0x90, static_cast<std::uint8_t>(48 + k), 100}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->Open();
    plugin->SetSampleRate(kRate);
    plugin->SetBlockSize(kBlock);
    plugin->Resume();
    ASSERT_EQ(plugin->NumOutputs(), 2);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    std::int64_t frame = 0;
    float peak = 0.0f;
    // Runs `blocks` host blocks; answers the peak of the blocks from `quiet_from` on.
    const auto run = [&](int blocks, std::int64_t quiet_from) {
      float quiet_peak = 0.0f;
      for (int b = 0; b < blocks; ++b, frame += kBlock) {
        std::vector<wv::vsthost::TimedMidi> midi;
        for (const auto& m : c.ons) {
          if (m.frame >= frame && m.frame < frame + kBlock)
            midi.push_back({m.frame - frame, m.bytes});
        }
        if (!plugin->ProcessBlock({}, outputs, kBlock, midi)) return -1.0f;
        for (int i = 0; i < kBlock; ++i) {
          const float s = std::max(std::fabs(left[i]), std::fabs(right[i]));
          peak = std::max(peak, s);
          if (frame + i >= quiet_from) quiet_peak = std::max(quiet_peak, s);
        }
      }
      return quiet_peak;
    };
    const int blocks_to_suspend = static_cast<int>(Samples(0.7) / kBlock);
    ASSERT_GE(run(blocks_to_suspend, Samples(100.0)), 0.0f);
    EXPECT_GT(peak, 0.01f) << "the notes sound";
    plugin->Suspend();
    plugin->Resume();
    const std::int64_t resumed = frame;
    const std::int64_t quiet = resumed + Samples(kLongestRelease) + 4 * 128;
    const int blocks_after = static_cast<int>((quiet - resumed) / kBlock + Samples(0.5) / kBlock);
    EXPECT_EQ(run(blocks_after, quiet), 0.0f) << "silent from " << quiet;
  }
}

// ---------------------------------------------------------------------------------------------
// Onsets: each note's first sample is its note-on's sample plus the gate's delay.

std::vector<float> Left(DesignRun& run, std::int64_t frames, const Events& events) {
  return std::move(run.Render(frames, Sorted(events))[0]);
}

// The first sample at which the render with `extra` differs from the render without it.
std::int64_t FirstChange(const std::vector<std::uint8_t>& design, int host_block,
                         std::int64_t frames, const Events& base, const Events& extra) {
  DesignRun without(design, kRate, host_block);
  DesignRun with(design, kRate, host_block);
  if (!without.Ready() || !with.Ready()) return -2;
  const std::vector<float> a = Left(without, frames, base);
  const std::vector<float> b = Left(with, frames, Concat(base, extra));
  return wvtest::FirstDifference(a, b);
}

class Onsets : public testing::TestWithParam<int> {};

TEST_P(Onsets, EveryNoteStartsOnItsSample) {
  const int host_block = GetParam();
  const std::vector<std::uint8_t> demo = wvdesigns::DefaultDesign();
  int sub_block = 0;
  {
    DesignRun first(demo, kRate, host_block);
    ASSERT_TRUE(first.Ready()) << first.Error();
    sub_block = first.App().GetEngine()->GetBlockSize();
    // A note at sample 0 of a fresh engine: its first non-zero sample is the gate's.
    const std::vector<float> out = Left(first, Samples(0.1), {On(0, 60), Off(Samples(0.05), 60)});
    EXPECT_EQ(FirstNonZero(out), kGateDelay) << "struck at sample 0";
  }
  {
    // On a sub-block edge, alone.
    DesignRun run(demo, kRate, host_block);
    const std::int64_t edge = (Samples(0.2) / sub_block + 1) * sub_block;
    const std::vector<float> out = Left(run, edge + Samples(0.1), {On(edge, 64)});
    EXPECT_EQ(FirstNonZero(out), edge + kGateDelay) << "struck at the sub-block edge " << edge;
  }

  // The reference patch with one voice: the key struck again inside the release of its note, and
  // around the sample where that release ends, takes the voice at once.
  const std::vector<std::uint8_t> one_voice = wvdesigns::ReferencePatch(1);
  const Events first_note = {On(Samples(0.1), 60), Off(Samples(0.6), 60)};
  std::int64_t release_end = 0;  // the first sample after the release's last non-zero sample
  {
    DesignRun run(one_voice, kRate, host_block);
    ASSERT_TRUE(run.Ready()) << run.Error();
    const std::vector<float> out = Left(run, Samples(1.0), first_note);
    for (std::size_t i = out.size(); i-- > 0;) {
      if (out[i] != 0.0f) {
        release_end = static_cast<std::int64_t>(i) + 1;
        break;
      }
    }
    ASSERT_GT(release_end, Samples(0.7)) << "the release ends after 0.2 s";
  }
  for (const std::int64_t strike :
       {Samples(0.7), release_end - 1, release_end, release_end + 1, release_end + sub_block + 2}) {
    EXPECT_EQ(FirstChange(one_voice, host_block, strike + 2 * sub_block + Samples(0.01), first_note,
                          {On(strike, 60)}),
              strike + kGateDelay)
        << "struck again at " << strike << " (the release ends at " << release_end << ")";
  }

  // Sixteen voices, every one re-struck where its release ends (the reference pattern).
  const std::vector<std::uint8_t> sixteen = wvdesigns::ReferencePatch(16);
  Events chord;
  Events again;
  for (int i = 0; i < 16; ++i) {
    const int key = 36 + 5 * i;
    chord.push_back(On(Samples(0.1), key));
    chord.push_back(Off(Samples(0.5), key));
    again.push_back(On(Samples(0.7), key));
  }
  EXPECT_EQ(FirstChange(sixteen, host_block, Samples(0.75), chord, again),
            Samples(0.7) + kGateDelay)
      << "a chord struck again where its release ends";
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, Onsets, testing::Values(1, 17, 64, 512, 4096));

// The host's block does not change the sound: a phrase with a note at sample 0, repeated keys and
// a chord gives the same bits at every host block that the engine cuts into the same sub-blocks
// (128, 512 and 4096 samples: sub-blocks of 128; 300 and 1000: sub-blocks of 100).
TEST(WholeRenders, AreTheSameBitsAtHostBlocksOfOneSubBlock) {
  const std::vector<std::uint8_t> demo = wvdesigns::DefaultDesign();
  const Events phrase = {On(0, 60),
                         Off(Samples(0.6), 60),
                         On(Samples(0.3), 60),
                         Off(Samples(0.9), 60),
                         On(Samples(0.75), 64),
                         Off(Samples(1.35), 64),
                         On(Samples(1.5), 67),
                         On(Samples(1.5), 72),
                         On(Samples(1.5), 76),
                         Off(Samples(2.0), 67),
                         Off(Samples(2.0), 72),
                         Off(Samples(2.0), 76),
                         On(Samples(2.0), 67)};
  const std::int64_t frames = Samples(2.6);
  for (const std::vector<int>& blocks : {std::vector<int>{128, 512, 4096}, {300, 1000}}) {
    std::vector<float> reference;
    for (int host_block : blocks) {
      DesignRun run(demo, kRate, host_block);
      ASSERT_TRUE(run.Ready()) << run.Error();
      std::vector<float> out = Left(run, frames, phrase);
      out.resize(static_cast<std::size_t>(frames));
      EXPECT_GT(Peak(out, 0, frames), 0.01f);
      if (reference.empty()) {
        reference = std::move(out);
      } else {
        EXPECT_EQ(wvtest::FirstDifference(reference, out), -1)
            << "host block " << host_block << " against " << blocks.front();
      }
    }
  }
}

}  // namespace
}  // namespace played_notes_test
