// The voice mode changed while keys are held, through the built plug-in's VST 2 entry: by the
// "Voice Mode" parameter (the panel's list and host automation take that road), by the host's
// program and by a MIDI program change, with a key held across the change, a key held plus
// another key played after it, two keys held of which one is released at the change's sample, and
// under the hold pedal. However the keys go, every voice is silent one release time after the last
// key (or the pedal) is up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/shell/default_plugin.h"
#include "tests/support/voice_matrices.h"

namespace voice_mode_change_test {
namespace {

using wv::vsthost::TimedMidi;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
// The amplitude releases of the programs below are at most 300 ms of full travel: every note has
// ended this long after its key is up (the monitor frees its voice a few sub-blocks later).
constexpr double kRelease = 0.35;

enum class Mode { kPoly, kMono, kLegato };
enum class Road { kParameter, kHostProgram, kMidiProgram };
enum class Keys { kHeldAcross, kHeldPlusAnother, kReleasedInTheChangesBlock, kUnderThePedal };

// A program of each voice mode: "Soft Saw" (Poly), "Fifth Lead" (Mono), "Square Lead" (Legato),
// and "Sub Bass" (Mono) as a second road from a poly program.
int ProgramOf(Mode mode, bool second) {
  switch (mode) {
    case Mode::kPoly:
      return 0;
    case Mode::kMono:
      return second ? 11 : 6;
    case Mode::kLegato:
      break;
  }
  return 5;
}

float ListValue(Mode mode) {
  return mode == Mode::kPoly ? 0.0f : mode == Mode::kMono ? 0.5f : 1.0f;
}

const char* Name(Mode mode) {
  return mode == Mode::kPoly ? "poly" : mode == Mode::kMono ? "mono" : "legato";
}
const char* Name(Road road) {
  return road == Road::kParameter     ? "by parameter"
         : road == Road::kHostProgram ? "by the host's program"
                                      : "by MIDI program change";
}
const char* Name(Keys keys) {
  return keys == Keys::kHeldAcross        ? "a key held across"
         : keys == Keys::kHeldPlusAnother ? "a key held plus another key"
         : keys == Keys::kUnderThePedal   ? "keys under the hold pedal"
                                          : "two keys held, one released in the change's block";
}

int Block(double seconds) { return static_cast<int>(seconds * kRate / kBlock); }

TimedMidi Note(bool on, int key) {
  return {0,
          {static_cast<std::uint8_t>(on ? 0x90 : 0x80), static_cast<std::uint8_t>(key),
           static_cast<std::uint8_t>(on ? 100 : 0)}};
}

struct Outcome {
  float while_playing = 0.0f;  // the peak before the last key is up
  float after = 0.0f;          // the peak from one release time after it
};

// C4 struck in the `from` mode, the mode changed to `to` 0.3 s later, and the keys played as
// `keys` says (the last key and the pedal up 0.45 s after the change); answers the peaks of both
// channels before the change and from one release time after the last key is up.
Outcome Play(Mode from, Mode to, Road road, Keys keys) {
  std::string error;
  auto plugin = wvtest::PlayingDefaultPlugin(&error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return {};
  const int voice_mode = wvtest::ParameterIndex(*plugin, "Voice Mode");
  EXPECT_GE(voice_mode, 0);
  if (road == Road::kParameter) {
    plugin->SetParameter(voice_mode, ListValue(from));
  } else {
    plugin->SetProgram(ProgramOf(from, false));
  }
  const int to_program = ProgramOf(to, from == Mode::kPoly);

  const int strike = Block(0.05);
  const int change = Block(0.35);
  // After the change: another key, the keys up, and the end of the render.
  const int other_on = change + Block(0.1);
  const int other_off = change + Block(0.3);
  const int last_off = change + Block(0.45);
  const int quiet = last_off + Block(kRelease) + 2;
  const int end = quiet + Block(0.3);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  Outcome outcome;
  for (int b = 0; b < end; ++b) {
    std::vector<TimedMidi> midi;
    if (b == strike) {
      if (keys == Keys::kUnderThePedal) midi.push_back({0, {0xB0, 64, 127}});
      midi.push_back(Note(true, 60));
    }
    if (b == strike + 4 && keys == Keys::kReleasedInTheChangesBlock) {
      midi.push_back(Note(true, 64));
    }
    if (b == change) {
      switch (road) {
        case Road::kParameter:
          plugin->SetParameter(voice_mode, ListValue(to));
          break;
        case Road::kHostProgram:
          plugin->SetProgram(to_program);
          break;
        case Road::kMidiProgram:
          midi.push_back({0, {0xC0, static_cast<std::uint8_t>(to_program)}});
          break;
      }
      if (keys == Keys::kReleasedInTheChangesBlock) midi.push_back({kBlock - 1, {0x80, 64, 0}});
    }
    if (keys == Keys::kHeldPlusAnother || keys == Keys::kUnderThePedal) {
      if (b == other_on) midi.push_back(Note(true, 64));
      if (b == other_off) midi.push_back(Note(false, 64));
    }
    if (b == last_off) {
      midi.push_back(Note(false, 60));
      if (keys == Keys::kUnderThePedal) midi.push_back({0, {0xB0, 64, 0}});
    }
    if (!plugin->ProcessBlock({}, outputs, kBlock, midi)) return {};
    float peak = 0.0f;
    for (int i = 0; i < kBlock; ++i)
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    if (b < change) outcome.while_playing = std::max(outcome.while_playing, peak);
    if (b >= quiet) outcome.after = std::max(outcome.after, peak);
  }
  return outcome;
}

// Every transition below, on every road, with every way of playing the keys: silent
// (below -100 dBFS) one release time after the last key is up. The sanitizer build, several times
// slower, plays each transition on each road with one way of the keys, taken in turn (every way
// meets every road, and each transition three of the four ways); the Release build plays them all.
TEST(VoiceModeChange, LeavesNoVoiceSoundingAfterItsKeyIsUp) {
  struct Transition {
    Mode from, to;
  };
  const Transition transitions[] = {{Mode::kPoly, Mode::kMono},   {Mode::kPoly, Mode::kLegato},
                                    {Mode::kMono, Mode::kLegato}, {Mode::kLegato, Mode::kPoly},
                                    {Mode::kMono, Mode::kPoly},   {Mode::kLegato, Mode::kMono}};
  int pair = 0;
  int played = 0;
  for (const Transition& t : transitions) {
    for (Road road : {Road::kParameter, Road::kHostProgram, Road::kMidiProgram}) {
      int way = 0;
      const int way_played = pair++ % 4;
      for (Keys keys : {Keys::kHeldAcross, Keys::kHeldPlusAnother, Keys::kReleasedInTheChangesBlock,
                        Keys::kUnderThePedal}) {
        if (!wvtest::kWholeVoiceMatrices && way++ != way_played) continue;
        ++played;
        SCOPED_TRACE(std::string(Name(t.from)) + " to " + Name(t.to) + ", " + Name(road) + ", " +
                     Name(keys));
        const Outcome outcome = Play(t.from, t.to, road, keys);
        EXPECT_GT(outcome.while_playing, 0.01f) << "the key sounds";
        EXPECT_LT(outcome.after, 1e-5f)
            << "a voice still sounds (peak " << 20.0 * std::log10(std::max(outcome.after, 1e-12f))
            << " dBFS)";
      }
    }
  }
  EXPECT_EQ(played, wvtest::kWholeVoiceMatrices ? 72 : 18);
}

}  // namespace
}  // namespace voice_mode_change_test
