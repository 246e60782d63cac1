// Notes struck with their program change play the new program: the default instrument, driven
// through its VST 2 entry, is given a program change and a chord at one frame (a MIDI program
// change in the chord's event list, or effSetProgram just before the block, directly or while
// another thread holds the GUI lock), for every pair of its programs; the chord's level over time
// is the level the chord has in the new program alone. The knobs glide to a value moved by hand or
// by the host (over 1/32 s), never to a program's.
//
// One instance plays every pair in turn, so the test stays cheap: each chord is released under a
// program of short release and the instance waits for silence before the next program is chosen
// (checked: the block before each chord is silent), so every chord starts on voices at rest. The
// test's thread holds each instance's GUI lock (letting it go only for another thread to hold it
// on the queued road), so the idle timer's passes never take the panel's side between its calls
// and every run takes the same steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/gui_lock.h"
#include "platform/vst2/aeffect.h"
#include "platform/vst2/vst_event_list.h"
#include "tests/shell/effect_in_process.h"
#include "tests/support/measure.h"
#include "tests/support/voice_matrices.h"
#include "tools/designs/designs.h"

namespace program_glide_test {
namespace {

namespace vst = wv::vst2;
using Midi = std::array<std::uint8_t, 3>;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kFrame = 100;  // the frame of the chord (and of its program change) in its block
// "Brass": poly (every voice a chord held releases as its own), a release of 200 ms from 85 %;
// every chord is released under it.
constexpr int kShortRelease = 14;
// Blocks before a chord (longer than a knob's glide, so the program chosen there holds whatever
// the glide), and of the tail after the release (the release and the voices' rest).
constexpr int kSettleBlocks = 4;
constexpr int kTailBlocks = 24;

const Midi kChord[] = {{0x90, 48, 100}, {0x90, 55, 100}, {0x90, 64, 100}};

// How the program change reaches the instance.
enum class Road { kMidi, kSetProgram, kSetProgramLocked };

class Synth {
 public:
  // `program`: given before the first resume (-1: none).
  explicit Synth(int program = -1) {
    if (effect_.Failed()) return;
    if (program >= 0) effect_.Call(vst::effSetProgram, 0, program);
    effect_.Start(static_cast<float>(kRate), kBlock);
  }
  bool Failed() const { return effect_.Failed(); }

  // Renders `blocks` blocks of the left channel, `midi` in the first at `delta`.
  std::vector<float> Render(int blocks, const std::vector<Midi>& midi = {}, int delta = 0) {
    vst::VstEventList list(static_cast<int>(midi.size()) + 1);
    for (const Midi& m : midi) list.Add(delta, m.data(), (m[0] & 0xF0) == 0xC0 ? 2 : 3);
    std::vector<float> all, left(kBlock), right(kBlock);
    float* outputs[] = {left.data(), right.data()};
    vst::AEffect* a = effect_.AEffect();
    for (int b = 0; b < blocks; ++b) {
      if (b == 0 && !midi.empty()) effect_.Call(vst::effProcessEvents, 0, 0, list.Block());
      a->processReplacing(a, nullptr, outputs, kBlock);
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  }
  void SetProgram(int program) { effect_.Call(vst::effSetProgram, 0, program); }
  // effSetProgram while another thread holds the GUI lock (the host's queued road).
  void SetProgramLocked(int program) {
    const bool held = hold_.owns_lock();
    if (held) hold_.unlock();
    WhileLocked([&] { SetProgram(program); });
    if (held) hold_.lock();
  }
  // This thread holds the GUI lock from now on, so the host's calls it makes take the direct road
  // and the idle timer's passes wait: the panel side takes what the engine and the host said at
  // the calls of this thread only, the same for every run.
  void HoldTheLock() { hold_ = std::unique_lock(effect_.Effect().App().GuiLock()); }
  float GetParameter(int index) {
    return effect_.AEffect()->getParameter(effect_.AEffect(), index);
  }
  void SetParameter(int index, float value) {
    effect_.AEffect()->setParameter(effect_.AEffect(), index, value);
  }
  // Runs `calls` while another thread holds the instance's GUI lock.
  void WhileLocked(const std::function<void()>& calls) {
    std::atomic<bool> held{false}, done{false};
    std::thread holder([&] {
      std::lock_guard gui(effect_.Effect().App().GuiLock());
      held = true;
      while (!done) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
    calls();
    done = true;
    holder.join();
  }
  // The host index of the parameter named `name` (-1: none).
  int Index(const std::string& name) {
    for (int i = 0; i < effect_.AEffect()->numParams; ++i) {
      char text[64] = {};
      effect_.Call(vst::effGetParamName, i, 0, text);
      if (name == text) return i;
    }
    return -1;
  }

  // The chord struck at kFrame of a block, `blocks` long from its block's start; `program` and
  // `road` give the program change with it (road ignored when `program` is -1).
  std::vector<float> Chord(int blocks, int program = -1, Road road = Road::kMidi) {
    std::vector<Midi> midi;
    if (program >= 0) {
      if (road == Road::kMidi) midi.push_back({0xC0, static_cast<std::uint8_t>(program), 0});
      if (road == Road::kSetProgram) SetProgram(program);
      if (road == Road::kSetProgramLocked) SetProgramLocked(program);
    }
    midi.insert(midi.end(), std::begin(kChord), std::end(kChord));
    return Render(blocks, midi, kFrame);
  }
  // The panel side takes what the engine told it (the MIDI program change's "pat2") before the
  // host's next program: a GUI call.
  void CatchUp() {
    char name[64] = {};
    effect_.Call(vst::effGetProgramName, 0, 0, name);
  }
  // The chord released under the program of short release (taken a block before), and the
  // voices left to rest.
  void Release() {
    CatchUp();
    SetProgram(kShortRelease);
    Render(1);
    std::vector<Midi> offs;
    for (const Midi& m : kChord) offs.push_back({0x80, m[1], 0});
    Render(kTailBlocks, offs);
  }
  // `program` chosen by the host; the settled blocks' last answers whether it is silent.
  bool Settle(int program) {
    CatchUp();
    SetProgram(program);
    const std::vector<float> settled = Render(kSettleBlocks);
    return wvtest::Rms(std::span(settled).last(kBlock)) == 0.0;
  }

 private:
  wvtest::EffectInProcess effect_{wvtest::VersionOnlyHost, wvdesigns::DefaultDesign()};
  std::unique_lock<wv::GuiLock> hold_;  // let go before the effect closes
};

// The relative difference of the RMS of `heard` and `reference` over their first `to` frames,
// and the largest over the windows of one block there where the reference sounds.
struct Difference {
  double whole = 0.0;
  double worst_window = 0.0;
};
Difference Compare(const std::vector<float>& heard, const std::vector<float>& reference,
                   std::size_t to) {
  Difference d;
  to = std::min({to, heard.size(), reference.size()});
  const std::span<const float> h = std::span(heard).first(to);
  const std::span<const float> r = std::span(reference).first(to);
  d.whole = std::abs(wvtest::Rms(h) / wvtest::Rms(r) - 1.0);
  const std::vector<double> hw = wvtest::RmsPerFrame(h, kBlock);
  const std::vector<double> rw = wvtest::RmsPerFrame(r, kBlock);
  for (std::size_t w = 0; w < rw.size(); ++w) {
    if (rw[w] < 1e-3) continue;
    d.worst_window = std::max(d.worst_window, std::abs(hw[w] / rw[w] - 1.0));
  }
  return d;
}

constexpr std::size_t kFifth = kFrame + kRate / 5;  // the chord's first 0.2 s
constexpr std::size_t kSecond = kFrame + kRate;     // its first second
constexpr int kFifthBlocks = (kFifth + kBlock - 1) / kBlock;
constexpr int kSecondBlocks = (kSecond + kBlock - 1) / kBlock;

struct Pair {
  int from;
  int to;
  Road road;
};

// The pairs this build plays: every pair by MIDI, and for each program one pair by effSetProgram
// on each road, played for a whole second, in the Release build; in the sanitizer build, several
// times slower, each program from three others by MIDI and from one on the other two roads.
std::vector<Pair> Pairs(int programs) {
  std::vector<Pair> pairs;
  for (int to = 0; to < programs; ++to) {
    for (int step = 1; step < programs; ++step) {
      if (!wvtest::kWholeVoiceMatrices && step != 1 && step != 5 && step != 11) continue;
      pairs.push_back({(to + step) % programs, to, Road::kMidi});
    }
    pairs.push_back({(to + 7) % programs, to, Road::kSetProgram});
    pairs.push_back({(to + 3) % programs, to, Road::kSetProgramLocked});
  }
  return pairs;
}

// Notes struck with a program change, for every pair of programs: the chord's level over its
// first 0.2 s (whole and in every block) within 1 % of the chord struck in the new program alone,
// and over its first second within 0.5 %. The first pair is played by instances given their
// programs before their first resume; then each instance goes on to the next pair, the two
// instances always playing the same notes in the same programs but for the one program change
// (so their voices keep the same history: the tables, phases and noise a voice carries from note
// to note).
TEST(ProgramChange, NotesStruckWithItPlayTheNewProgram) {
  const int programs = static_cast<int>(wvdesigns::DefaultProgramNames().size());
  ASSERT_EQ(programs, 16);
  const std::vector<Pair> pairs = Pairs(programs);
  Synth heard_synth(pairs.front().from);
  Synth reference_synth(pairs.front().to);
  ASSERT_FALSE(heard_synth.Failed() || reference_synth.Failed());
  heard_synth.HoldTheLock();
  reference_synth.HoldTheLock();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const Pair& pair = pairs[i];
    SCOPED_TRACE(testing::Message() << "from program " << pair.from << " to " << pair.to
                                    << " by road " << static_cast<int>(pair.road));
    ASSERT_TRUE(heard_synth.Settle(pair.from)) << "the chord before still sounds";
    ASSERT_TRUE(reference_synth.Settle(pair.to)) << "the chord before still sounds";
    const int blocks = pair.road == Road::kMidi ? kFifthBlocks : kSecondBlocks;
    const std::vector<float> heard = heard_synth.Chord(blocks, pair.to, pair.road);
    const std::vector<float> reference = reference_synth.Chord(blocks);
    heard_synth.Release();
    reference_synth.Release();
    ASSERT_GT(wvtest::Rms(reference), 1e-3);
    const Difference fifth = Compare(heard, reference, kFifth);
    EXPECT_LT(fifth.whole, 0.01);
    EXPECT_LT(fifth.worst_window, 0.01);
    if (pair.road != Road::kMidi) {
      EXPECT_LT(Compare(heard, reference, kSecond).whole, 0.005);
    }
  }
}

// A knob moved by the host (on either road) or by a MIDI controller still glides to its value:
// "Master Volume" turned from -14 dB to -36 dB under a held note falls over 1/32 s, not at once.
TEST(ProgramChange, AKnobMovedByTheHostOrAControllerStillGlides) {
  constexpr int kSubBass = 11;  // a sine and a triangle, sustained at full level
  Synth synth(kSubBass);
  ASSERT_FALSE(synth.Failed());
  const int volume = synth.Index("Master Volume (dB)");
  ASSERT_GE(volume, 0);
  synth.Render(1, {{0x90, 57, 100}});
  struct Move {
    const char* road;
    std::function<void()> turn_down;
    std::vector<Midi> midi;
  };
  const Move moves[] = {
      {"setParameter", [&] { synth.SetParameter(volume, 0.0f); }, {}},
      {"setParameter, the lock held",
       [&] { synth.WhileLocked([&] { synth.SetParameter(volume, 0.0f); }); },
       {}},
      {"controller 7", [] {}, {{0xB0, 7, 0}}},
  };
  const float program_volume = synth.GetParameter(volume);
  for (const Move& move : moves) {
    SCOPED_TRACE(move.road);
    synth.SetParameter(volume, program_volume);
    const std::vector<float> before = synth.Render(kSettleBlocks);
    const double level = wvtest::Rms(std::span(before).last(kBlock));
    ASSERT_GT(level, 1e-3);
    move.turn_down();
    const std::vector<float> after = synth.Render(kSettleBlocks, move.midi);
    // The first 128 frames lie within the glide's first tenth (-22 dB over 1378 frames): a jump
    // would leave 8 % of the level.
    EXPECT_GT(wvtest::Rms(std::span(after).first(128)) / level, 0.6);
    EXPECT_LT(wvtest::Rms(std::span(after).last(kBlock)) / level, 0.1);
  }
}

}  // namespace
}  // namespace program_glide_test
