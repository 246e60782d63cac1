// The default instrument as a musician plays it, through the built plug-in: its sixteen programs
// measured as a table (the level of one phrase, ten notes at full velocity, what velocity does to
// the level and the filter, the detune), its voice modes and glide, the cutoff's travel and the
// key tracking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/shell/default_plugin.h"
#include "tests/support/measure.h"

namespace instrument_test {
namespace {

using wv::vsthost::HostedPlugin;
using wvtest::ParameterIndex;
using wvtest::PlayNotes;

constexpr int kRate = 44100;

double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

double Peak(const std::vector<float>& x) {
  float peak = 0.0f;
  for (float s : x) peak = std::max(peak, std::abs(s));
  return peak;
}

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// The harmonics 4 to 24 of `key` against its fundamental, over 0.2 s from `from` seconds: how
// bright a note sounds, whatever its level.
double Brightness(const std::vector<float>& x, int key, double from) {
  const auto at = static_cast<std::ptrdiff_t>(from * kRate);
  const std::vector<float> part(x.begin() + at, x.begin() + at + kRate / 5);
  double high = 0.0;
  for (int k = 4; k <= 24; ++k) high += wvtest::GoertzelAmplitude(part, k * KeyHz(key), kRate);
  return high / std::max(1e-9, wvtest::GoertzelAmplitude(part, KeyHz(key), kRate));
}

std::unique_ptr<HostedPlugin> Program(int program) {
  std::string error;
  auto plugin = wvtest::PlayingDefaultPlugin(&error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin != nullptr) {
    plugin->SetProgram(program);
    // The program's voice mode reaches the note source through the design's own modules during
    // the block that applies the program: a note in that same block may still find the previous
    // mode.
    PlayNotes(*plugin, {}, 0.02, 0.02);
  }
  return plugin;
}

// Every program, measured as a musician would meet it: C, E and G at velocity 100 (each held
// 0.5 s) within 3 dB of every other program; ten notes struck at full velocity below full scale;
// velocity 32 10 to 20 dB below velocity 127, and darker where the oscillators carry harmonics;
// the second oscillator a few cents off its interval.
TEST(DefaultInstrument, ProgramsAreVoicedAndLevelMatched) {
  struct Row {
    std::string name;
    double phrase_db, chord_peak_db, velocity_db, brightening, detune_cents;
    bool harmonic;
  };
  std::vector<Row> rows;
  for (int p = 0; p < 16; ++p) {
    Row row{};
    {
      auto plugin = Program(p);
      ASSERT_NE(plugin, nullptr);
      row.name = plugin->ProgramNameIndexed(p);
      std::vector<std::pair<int, int>> chord;
      for (int key : {36, 43, 48, 52, 55, 60, 64, 67, 72, 76}) chord.emplace_back(key, 127);
      row.chord_peak_db = Db(Peak(PlayNotes(*plugin, chord, 1.0, 0.8)));
      const int detune = ParameterIndex(*plugin, "Osc 2 Detune (ct)");
      row.detune_cents = -50.0 + 100.0 * plugin->GetParameter(detune);
      const std::string wave = plugin->ParamDisplay(ParameterIndex(*plugin, "Osc 1 Wave"));
      row.harmonic = wave == "Saw" || wave == "Ramp" || wave == "Pulse";
    }
    auto plugin = Program(p);
    ASSERT_NE(plugin, nullptr);
    std::vector<float> phrase;
    for (int key : {60, 64, 67}) {
      const std::vector<float> note = PlayNotes(*plugin, {{key, 100}}, 0.6, 0.5);
      phrase.insert(phrase.end(), note.begin(), note.end());
    }
    const std::vector<float> tail = PlayNotes(*plugin, {}, 1.0, 1.0);
    phrase.insert(phrase.end(), tail.begin(), tail.end());
    row.phrase_db = Db(wvtest::Rms(phrase));
    PlayNotes(*plugin, {}, 2.0, 2.0);
    const std::vector<float> loud = PlayNotes(*plugin, {{60, 127}}, 0.6, 0.5);
    PlayNotes(*plugin, {}, 2.5, 2.5);
    const std::vector<float> soft = PlayNotes(*plugin, {{60, 32}}, 0.6, 0.5);
    row.velocity_db = Db(wvtest::Rms(loud)) - Db(wvtest::Rms(soft));
    row.brightening = Brightness(loud, 60, 0.25) / Brightness(soft, 60, 0.25);
    rows.push_back(row);
  }
  std::vector<double> levels;
  for (const Row& row : rows) {
    std::printf(
        "%-12s phrase %6.1f dBFS  10 notes peak %5.1f dBFS  velocity %4.1f dB  "
        "brighter x%5.2f  detune %+4.0f ct\n",
        row.name.c_str(), row.phrase_db, row.chord_peak_db, row.velocity_db, row.brightening,
        row.detune_cents);
    levels.push_back(row.phrase_db);
  }
  const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LE(*loudest - *quietest, 3.0) << "the programs' levels spread too far";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_LT(row.chord_peak_db, -0.5);
    EXPECT_GE(row.velocity_db, 10.0);
    EXPECT_LE(row.velocity_db, 20.0);
    if (row.harmonic) {
      EXPECT_GT(row.brightening, 1.15);
    }
    EXPECT_LE(std::abs(row.detune_cents), 12.0);
  }
}

// C4 held, then E4 pressed 0.5 s later while C4 still sounds, in each voice mode of the first
// program with a glide of 100 ms: the left channel from E4's note-on.
std::vector<float> Overlapping(const char* mode) {
  auto plugin = Program(0);
  if (plugin == nullptr) return {};
  const int voice = ParameterIndex(*plugin, "Voice Mode");
  const int glide = ParameterIndex(*plugin, "Glide");
  // Poly, Mono, Legato on the list's 0..1; the glide steps Off, 5, 10, 20, 30, 50, 70, 100 ms, ...
  plugin->SetParameter(voice, std::string(mode) == "Poly" ? 0.0f : mode[0] == 'M' ? 0.5f : 1.0f);
  plugin->SetParameter(glide, 7.0f / 15.0f);
  EXPECT_EQ(plugin->ParamDisplay(voice), mode);
  EXPECT_EQ(plugin->ParamDisplay(glide), "100 ms");
  PlayNotes(*plugin, {}, 0.05, 0.05);
  std::vector<float> left(512), right(512), heard;
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < 2 * kRate / 512; ++b) {
    std::vector<wv::vsthost::TimedMidi> midi;
    if (b == 0) midi.push_back({0, {0x90, 60, 100}});
    if (b == kRate / 2 / 512) midi.push_back({0, {0x90, 64, 100}});
    plugin->ProcessBlock({}, outputs, 512, midi);
    if (b >= kRate / 2 / 512) heard.insert(heard.end(), left.begin(), left.end());
  }
  return heard;
}

// The voice modes: Poly plays both keys and never glides; Mono and Legato play the new key alone,
// gliding to it over the glide time; Mono restarts the envelopes for the new key (the filter
// opens again), Legato carries them on.
TEST(DefaultInstrument, VoiceModesAndGlide) {
  const auto part = [](const std::vector<float>& x, double from, double to) {
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(from * kRate),
                              x.begin() + static_cast<std::ptrdiff_t>(to * kRate));
  };
  const auto level = [](const std::vector<float>& x, int key) {
    return wvtest::GoertzelAmplitude(x, KeyHz(key), kRate);
  };
  const std::vector<float> poly = Overlapping("Poly");
  const std::vector<float> mono = Overlapping("Mono");
  const std::vector<float> legato = Overlapping("Legato");
  ASSERT_FALSE(poly.empty());
  // Both keys in Poly, E4 alone (C4 at least 20 dB below it) in the mono modes, once glided.
  const std::vector<float> poly_held = part(poly, 0.3, 0.5);
  EXPECT_GT(level(poly_held, 60), 0.3 * level(poly_held, 64));
  for (const std::vector<float>* held : {&mono, &legato}) {
    const std::vector<float> late = part(*held, 0.3, 0.5);
    EXPECT_LT(level(late, 60), 0.1 * level(late, 64));
    EXPECT_NEAR(wvtest::EstimatePitch(late, kRate) / KeyHz(64), 1.0, 0.01);
    // 20 ms into the glide the pitch lies between the keys.
    const double gliding = wvtest::PitchFromFftPeak(part(*held, 0.01, 0.03), kRate);
    EXPECT_GT(gliding, KeyHz(60) * 1.01);
    EXPECT_LT(gliding, KeyHz(64) * 0.99);
  }
  // The filter envelope: restarted for Mono's new key, carried on at its sustain in Legato.
  const double mono_bright = Brightness(mono, 64, 0.01) / Brightness(mono, 64, 0.3);
  const double legato_bright = Brightness(legato, 64, 0.01) / Brightness(legato, 64, 0.3);
  EXPECT_GT(mono_bright, 1.5);
  EXPECT_LT(legato_bright, 1.2);
}

// The cutoff's whole travel is heard: at its lowest (the key's own pitch with full key
// tracking, no envelope and no velocity) a note is within 20 dB of the open filter; and with key
// tracking at 0 the open filter leaves a bass note as bright as a note in the middle.
TEST(DefaultInstrument, TheCutoffIsHeardOverItsTravelAndKeyTrackingHasAnAmount) {
  const auto render = [](float cutoff, float track, int key) {
    auto plugin = Program(0);
    if (plugin == nullptr) return std::vector<float>{};
    plugin->SetParameter(ParameterIndex(*plugin, "Cutoff (oct)"), cutoff);
    plugin->SetParameter(ParameterIndex(*plugin, "Key Track (%)"), track);
    plugin->SetParameter(ParameterIndex(*plugin, "Filter Env Amount (oct)"), 0.0f);
    plugin->SetParameter(ParameterIndex(*plugin, "Velocity to Cutoff (oct)"), 0.0f);
    PlayNotes(*plugin, {}, 0.05, 0.05);
    return PlayNotes(*plugin, {{key, 100}}, 0.6, 0.5);
  };
  const std::vector<float> lowest = render(0.0f, 1.0f, 60);
  const std::vector<float> open = render(1.0f, 1.0f, 60);
  ASSERT_FALSE(lowest.empty());
  EXPECT_GT(Db(wvtest::Rms(lowest)), Db(wvtest::Rms(open)) - 20.0);
  EXPECT_LT(Db(wvtest::Rms(lowest)), Db(wvtest::Rms(open)) - 3.0);
  const double bass = Brightness(render(1.0f, 0.0f, 36), 36, 0.2);
  const double middle = Brightness(render(1.0f, 0.0f, 60), 60, 0.2);
  EXPECT_GT(bass, 0.8 * middle);
  // Full tracking at the same cutoff darkens the bass note.
  EXPECT_LT(Brightness(render(0.4f, 1.0f, 36), 36, 0.2), 0.5 * bass);
}

}  // namespace
}  // namespace instrument_test
