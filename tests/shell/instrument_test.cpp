// The default instrument as a musician plays it, through the built plug-in: its sixteen programs
// measured as a table (the level of one phrase, ten notes at full velocity, what velocity does to
// the level and the filter, the detune), its voice modes and glide, the cutoff's travel and the
// key tracking, the bender, All Sound Off and All Notes Off, and CC 7 as the channel volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tests/shell/default_plugin.h"
#include "tests/support/measure.h"
#include "tests/support/voice_matrices.h"
#include "tests/support/voice_script.h"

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

// A C-E-G triad at velocity 100, held 2 s, and a second after: both channels, 44.1 kHz.
std::array<std::vector<float>, 2> Triad(HostedPlugin& plugin, int velocity = 100) {
  std::array<std::vector<float>, 2> out;
  std::vector<float> left(512), right(512);
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < 3 * kRate / 512; ++b) {
    std::vector<wv::vsthost::TimedMidi> midi;
    for (const std::uint8_t key : {60, 64, 67}) {
      if (b == 0) midi.push_back({0, {0x90, key, static_cast<std::uint8_t>(velocity)}});
      if (b == 2 * kRate / 512) midi.push_back({0, {0x80, key, 0}});
    }
    plugin.ProcessBlock({}, outputs, 512, midi);
    out[0].insert(out[0].end(), left.begin(), left.end());
    out[1].insert(out[1].end(), right.begin(), right.end());
  }
  return out;
}

double Lufs(const std::array<std::vector<float>, 2>& x) {
  return wvtest::IntegratedLoudness({x[0], x[1]}, kRate);
}

// Every program, measured as a musician would meet it: a C-E-G triad at velocity 100 as loud as
// the instruments beside it (the median program about -20 LUFS, BS.1770: Kars' first preset
// plays it at -20.6 LUFS, and a user meeting amsynth and ZynAddSubFX hears them at -12 and -22;
// before, -29.8) and every program within 4 LU of every other; C, E and G one after the other
// (each held 0.5 s) within 3 dB; ten notes struck at full velocity below -0.3 dBFS (the soft
// knee's ceiling); velocity 32 11 to 15 dB below velocity 127, and darker where the oscillators
// carry harmonics; the second oscillator a few cents off its interval.
TEST(DefaultInstrument, ProgramsAreVoicedAndLevelMatched) {
  struct Row {
    std::string name;
    double triad_lufs, phrase_db, chord_peak_db, velocity_db, brightening, detune_cents;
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
    {
      auto plugin = Program(p);
      ASSERT_NE(plugin, nullptr);
      row.triad_lufs = Lufs(Triad(*plugin));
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
  std::vector<double> levels, loudness;
  for (const Row& row : rows) {
    std::printf(
        "%-12s triad %6.1f LUFS  phrase %6.1f dBFS  10 notes peak %5.1f dBFS  velocity %4.1f dB  "
        "brighter x%5.2f  detune %+4.0f ct\n",
        row.name.c_str(), row.triad_lufs, row.phrase_db, row.chord_peak_db, row.velocity_db,
        row.brightening, row.detune_cents);
    levels.push_back(row.phrase_db);
    loudness.push_back(row.triad_lufs);
  }
  const auto [quietest, loudest] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LE(*loudest - *quietest, 3.0) << "the programs' phrases spread too far";
  std::sort(loudness.begin(), loudness.end());
  const double median = (loudness[7] + loudness[8]) / 2.0;
  std::printf("triad: median %.1f LUFS, %.1f to %.1f\n", median, loudness.front(), loudness.back());
  EXPECT_NEAR(median, -20.0, 1.0) << "the instrument's level";
  EXPECT_LE(loudness.back() - loudness.front(), 4.0) << "the programs' triads spread too far";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_LT(row.chord_peak_db, -0.3);
    EXPECT_GE(row.velocity_db, 11.0);
    EXPECT_LE(row.velocity_db, 15.0);
    if (row.harmonic) {
      EXPECT_GT(row.brightening, 1.15);
    }
    EXPECT_LE(std::abs(row.detune_cents), 12.0);
  }
}

// Whatever a player strikes, the instrument stays below -0.3 dBFS, at 44.1, 48 and 96 kHz, in
// every program: up to sixteen keys (the voices there are) at full velocity, as close and spread
// chords, chromatic clusters over the keyboard (a flat hand) and two hands, each struck on one
// sample and rolled upwards 0.5, 1, 2, 3 and 5 ms apart; 48 keys under the sustain pedal (a
// chromatic run and an arpeggio over four octaves, 30 ms apart); glissandi over three octaves of
// white keys, 10 ms apart and each key held 60 ms. Before, the level now 9.5 dB lower, sixteen
// keys rolled 0.5 ms apart from F#4 in "Bright Saw" reached +2.1 dBFS. The soft knee holds the
// output below its ceiling, -0.4 dBFS, whatever comes in. The Release build plays the whole grid;
// the sanitizer build, several times slower, plays each program at one of the rates, in turn, and
// a part of the strikes (as it plays a part of the voice matrices,
// tests/support/voice_matrices.h).
class Headroom : public testing::TestWithParam<int> {};
constexpr std::array kRates = {44100, 48000, 96000};

TEST_P(Headroom, EveryProgramStaysBelowFullScaleWhateverIsStruck) {
  const int rate_index = GetParam();
  const int rate = kRates[static_cast<std::size_t>(rate_index)];
  constexpr int kBlock = 512;
  const auto keys_from = [](int first, int count, int step) {
    std::vector<int> keys;
    for (int i = 0; i < count; ++i) keys.push_back(first + i * step);
    return keys;
  };
  // Keys of the C major scale from `first` (a white key), `count` of them.
  const auto white_keys = [](int first, int count) {
    std::vector<int> keys;
    for (int key = first; static_cast<int>(keys.size()) < count; ++key) {
      const int pitch_class = key % 12;
      if (pitch_class != 1 && pitch_class != 3 && pitch_class != 6 && pitch_class != 8 &&
          pitch_class != 10) {
        keys.push_back(key);
      }
    }
    return keys;
  };
  struct Strike {
    std::string name;
    std::vector<int> keys;
    double spacing_ms;  // between the keys' note-ons
    double hold_s;      // each key's length
    bool pedal;         // the sustain pedal down throughout
  };
  std::vector<Strike> strikes;
  const std::vector<std::pair<std::string, std::vector<int>>> voicings = {
      {"close", {60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81, 83, 84, 86}},
      {"spread over five octaves",
       {36, 43, 48, 52, 55, 60, 64, 67, 70, 72, 76, 79, 84, 88, 91, 96}},
      {"chromatic from 36", keys_from(36, 16, 1)},
      {"chromatic from 48", keys_from(48, 16, 1)},
      {"chromatic from 66", keys_from(66, 16, 1)},
      {"chromatic from 84", keys_from(84, 16, 1)},
      {"two hands", {36, 37, 38, 39, 40, 41, 42, 43, 72, 73, 74, 75, 76, 77, 78, 79}},
  };
  for (const auto& [name, keys] : voicings) {
    for (const double spacing : {0.0, 0.5, 1.0, 2.0, 3.0, 5.0}) {
      strikes.push_back({name, keys, spacing, 1.0, false});
    }
  }
  strikes.push_back({"48 keys chromatic under the pedal", keys_from(36, 48, 1), 30.0, 0.05, true});
  // C-E-G-B over four octaves up, down and up again.
  std::vector<int> up;
  for (int octave = 0; octave < 4; ++octave) {
    for (const int step : {0, 4, 7, 11}) up.push_back(36 + 12 * octave + step);
  }
  std::vector<int> arpeggio = up;
  arpeggio.insert(arpeggio.end(), up.rbegin(), up.rend());
  arpeggio.insert(arpeggio.end(), up.begin(), up.end());
  strikes.push_back({"48 keys arpeggio under the pedal", arpeggio, 30.0, 0.05, true});
  strikes.push_back({"white-key glissando up", white_keys(48, 22), 10.0, 0.06, false});
  std::vector<int> down = white_keys(48, 22);
  std::reverse(down.begin(), down.end());
  strikes.push_back({"white-key glissando down", down, 10.0, 0.06, false});

  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (int p = 0; p < 16; ++p) {
    if (!wvtest::kWholeVoiceMatrices && p % 3 != rate_index) continue;
    std::string error;
    auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
    ASSERT_NE(plugin, nullptr) << error;
    plugin->Open();
    plugin->SetSampleRate(rate);
    plugin->SetBlockSize(kBlock);
    plugin->Resume();
    plugin->SetProgram(p);
    // Plays the strike from the first block on, at full velocity, until its last key has ended
    // and a second more; then All Sound Off and a few blocks, so the next strike finds every voice
    // free. Answers the peak of both channels.
    const auto play = [&](const Strike& strike) {
      std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> events;
      if (strike.pedal) events.push_back({0, {0xB0, 64, 127}});
      for (std::size_t i = 0; i < strike.keys.size(); ++i) {
        const auto key = static_cast<std::uint8_t>(strike.keys[i]);
        const auto on = static_cast<std::int64_t>(
            std::llround(static_cast<double>(i) * strike.spacing_ms * rate / 1000.0));
        events.push_back({on, {0x90, key, 127}});
        events.push_back({on + static_cast<std::int64_t>(strike.hold_s * rate), {0x80, key, 0}});
      }
      std::stable_sort(events.begin(), events.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      const std::int64_t end = events.back().first + rate;
      if (strike.pedal) events.push_back({end, {0xB0, 64, 0}});
      events.push_back({end + kBlock, {0xB0, 120, 0}});
      float peak = 0.0f;
      std::size_t next = 0;
      for (std::int64_t start = 0; start < end + 4 * kBlock; start += kBlock) {
        std::vector<wv::vsthost::TimedMidi> midi;
        for (; next < events.size() && events[next].first < start + kBlock; ++next) {
          midi.push_back({events[next].first - start, events[next].second});
        }
        plugin->ProcessBlock({}, outputs, kBlock, midi);
        for (int i = 0; i < kBlock; ++i) {
          peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
      }
      return peak;
    };
    PlayNotes(*plugin, {}, 0.05, 0.05);  // the program's knobs at their values
    double worst_db = -200.0;
    std::string worst;
    for (std::size_t s = 0; s < strikes.size(); ++s) {
      if (!wvtest::kWholeVoiceMatrices && (s + static_cast<std::size_t>(p)) % 7 != 0) continue;
      const Strike& strike = strikes[s];
      const double db = Db(play(strike));
      if (db > worst_db) {
        worst_db = db;
        char spacing[32];
        std::snprintf(spacing, sizeof spacing, "%g ms apart", strike.spacing_ms);
        worst = strike.name + ", " + (strike.spacing_ms == 0.0 ? "on one sample" : spacing);
      }
    }
    std::printf("%-12s %5d Hz  worst %+6.2f dBFS (%s)\n", plugin->ProgramNameIndexed(p).c_str(),
                rate, worst_db, worst.c_str());
    EXPECT_LT(worst_db, -0.3) << plugin->ProgramNameIndexed(p) << ": " << worst;
  }
}

// The soft knee acts only near full scale: a single note at full velocity and a C-E-G triad at
// velocity 100 never reach it (their peaks stay below -3 dBFS, where it starts), so in every
// program they play exactly as a quieter instance does, scaled: a fresh instance with its "Master
// Volume (dB)" 12 dB lower plays the same samples times one factor, to within a millionth of the
// peak. Sixteen keys struck together do reach it, and there the two differ by more than 1 %.
TEST(DefaultInstrument, TheKneeLeavesASingleNoteAndATriadAsTheyAre) {
  using Midi = std::vector<wv::vsthost::TimedMidi>;
  // Both channels of two seconds of blocks on program `p`, its master volume lowered by
  // `lower_db`: `on` in the first, `off` a second later.
  const auto render = [](int p, double lower_db, const Midi& on, const Midi& off) {
    auto plugin = Program(p);
    std::vector<float> both;
    if (plugin == nullptr) return both;
    if (lower_db > 0.0) {
      const int volume = ParameterIndex(*plugin, "Master Volume (dB)");
      const float value = plugin->GetParameter(volume);
      plugin->SetParameter(volume, value - static_cast<float>(lower_db / 42.0));
    }
    // The same blocks on both before the note: the volume's change settled, the noise at one place.
    PlayNotes(*plugin, {}, 0.2, 0.2);
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < 2 * kRate / 512; ++b) {
      plugin->ProcessBlock({}, outputs, 512, b == 0 ? on : b == kRate / 512 ? off : Midi{});
      both.insert(both.end(), left.begin(), left.end());
      both.insert(both.end(), right.begin(), right.end());
    }
    return both;
  };
  // The largest difference from `loud` of `quiet` times its best factor, against `loud`'s peak.
  const auto nonlinearity = [](const std::vector<float>& loud, const std::vector<float>& quiet) {
    double cross = 0.0, power = 0.0, peak = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
      cross += static_cast<double>(loud[i]) * quiet[i];
      power += static_cast<double>(quiet[i]) * quiet[i];
      peak = std::max(peak, std::fabs(static_cast<double>(loud[i])));
    }
    const double factor = power > 0.0 ? cross / power : 0.0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
      largest = std::max(largest, std::fabs(loud[i] - factor * quiet[i]));
    }

    return std::pair{peak, peak > 0.0 ? largest / peak : 1.0};
  };
  const auto notes = [](std::initializer_list<int> keys, int velocity) {
    std::pair<Midi, Midi> on_off;
    for (const int key : keys) {
      const auto k = static_cast<std::uint8_t>(key);
      on_off.first.push_back({0, {0x90, k, static_cast<std::uint8_t>(velocity)}});
      on_off.second.push_back({0, {0x80, k, 0}});
    }
    return on_off;
  };
  const auto single = notes({48}, 127);
  const auto triad = notes({60, 64, 67}, 100);
  for (int p = 0; p < 16; ++p) {
    SCOPED_TRACE("program " + std::to_string(p));
    for (const auto* played : {&single, &triad}) {
      const auto [peak, deviation] = nonlinearity(render(p, 0.0, played->first, played->second),
                                                  render(p, 12.0, played->first, played->second));
      EXPECT_LT(Db(peak), -3.0);
      EXPECT_LT(deviation, 1e-6) << (played == &single ? "the single note" : "the triad");
    }
  }
  const auto flat_hand =
      notes({60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75}, 127);
  const auto [peak, deviation] = nonlinearity(render(1, 0.0, flat_hand.first, flat_hand.second),
                                              render(1, 12.0, flat_hand.first, flat_hand.second));
  EXPECT_GT(Db(peak), -3.0);
  EXPECT_GT(deviation, 0.01) << "the knee did not act on sixteen keys";
}

std::string RateName(const testing::TestParamInfo<int>& info) {
  return std::to_string(kRates[static_cast<std::size_t>(info.param)]);
}

INSTANTIATE_TEST_SUITE_P(Rates, Headroom, testing::Values(0, 1, 2), RateName);

// C, E and G at velocity 100, each held 0.5 s, and a second of their release: the phrase the
// programs are levelled on. Answers its RMS.
double PhraseRms(HostedPlugin& plugin) {
  std::vector<float> phrase;
  for (int key : {60, 64, 67}) {
    const std::vector<float> note = PlayNotes(plugin, {{key, 100}}, 0.6, 0.5);
    phrase.insert(phrase.end(), note.begin(), note.end());
  }
  const std::vector<float> tail = PlayNotes(plugin, {}, 1.0, 1.0);
  phrase.insert(phrase.end(), tail.begin(), tail.end());
  return wvtest::Rms(phrase);
}

// A program chosen while the plug-in runs plays the phrase as it does on a fresh instance, within
// 0.5 % in level, whichever program played before it (each program after the one below it and
// after the one above it, in two runs through all sixteen). A program whose first oscillator is
// noise is within 1.5 %: the noise runs free on the engine's clock, so each start meets another
// stretch of it, and the phrase's level with it spreads about +-0.75 % over start times (ten
// starts 0.05 to 1.3 s into a render).
TEST(DefaultInstrument, AProgramSoundsTheSameWhateverPlayedBeforeIt) {
  // A program's knobs glide to their values in 1/32 s: the phrase starts once they are there.
  constexpr double kKnobGlide = 0.05;
  std::vector<double> fresh(16);
  for (int p = 0; p < 16; ++p) {
    auto plugin = Program(p);
    ASSERT_NE(plugin, nullptr);
    PlayNotes(*plugin, {}, kKnobGlide, kKnobGlide);
    fresh[static_cast<std::size_t>(p)] = PhraseRms(*plugin);
  }
  for (const int step : {1, -1}) {
    auto plugin = Program(step > 0 ? 15 : 0);
    ASSERT_NE(plugin, nullptr);
    PhraseRms(*plugin);
    for (int n = 0; n < 16; ++n) {
      const int p = step > 0 ? n : 15 - n;
      const int before = (p + 16 - step) % 16;
      PlayNotes(*plugin, {}, 2.5, 2.5);
      plugin->SetProgram(p);
      PlayNotes(*plugin, {}, kKnobGlide, kKnobGlide);
      const double rms = PhraseRms(*plugin);
      const double change = rms / fresh[static_cast<std::size_t>(p)] - 1.0;
      std::printf("%-12s after %-12s %+6.2f %%\n", plugin->ProgramNameIndexed(p).c_str(),
                  plugin->ProgramNameIndexed(before).c_str(), 100.0 * change);
      const bool noise =
          plugin->ParamDisplay(ParameterIndex(*plugin, "Osc 1 Wave")) == "White Noise";
      EXPECT_LE(std::abs(change), noise ? 0.015 : 0.005)
          << plugin->ProgramNameIndexed(p) << " after " << plugin->ProgramNameIndexed(before);
    }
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

namespace instrument_test {
namespace {

// The octave bands of `x` (edges from 88 Hz up, centres 125 Hz to 16 kHz) in dB, over 16384
// samples (0.37 s) from 30 ms in a Hann window: the filter envelope's sweep and its sustain.
std::vector<double> OctaveBandsDb(const std::vector<float>& x) {
  constexpr std::size_t kLength = 16384;
  const auto at = static_cast<std::size_t>(0.03 * kRate);
  std::vector<float> part(kLength);
  for (std::size_t i = 0; i < kLength && at + i < x.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kLength);
    part[i] = static_cast<float>(hann * x[at + i]);
  }
  const auto bins = wvtest::Spectrum(part);
  std::vector<double> bands;
  for (double lo = 88.0; lo < kRate / 2.0; lo *= 2.0) {
    double energy = 0.0;
    for (std::size_t k = 1; k < kLength / 2; ++k) {
      const double hz = static_cast<double>(k) * kRate / kLength;
      if (hz >= lo && hz < 2.0 * lo) energy += std::norm(bins[k]);
    }
    bands.push_back(10.0 * std::log10(std::max(energy, 1e-30)));
  }
  return bands;
}

// How much brighter `higher` sounds than `lower`: the largest rise of an octave band that lies
// within 60 dB of the loudest band of the two (a band further down goes unheard).
double BandRiseDb(const std::vector<double>& lower, const std::vector<double>& higher) {
  double loudest = -300.0;
  for (std::size_t i = 0; i < lower.size(); ++i) loudest = std::max({loudest, lower[i], higher[i]});
  double rise = -300.0;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (std::max(lower[i], higher[i]) >= loudest - 60.0)
      rise = std::max(rise, higher[i] - lower[i]);
  }
  return rise;
}

// Every program's C4 (at velocity 100, with its own filter envelope, key tracking and velocity
// amount) with the cutoff at each quarter of its travel: every quarter brightens it audibly, some
// octave band within 60 dB of the loudest rising by more than 3 dB, the top quarter too, and its
// last eighth (87.5 % to 100 %) by more than 1 dB: the filter never rests at its limit. So does C6
// up to three quarters, two octaves higher with the key tracking. The Release build plays the
// whole table; the sanitizer build, several times slower, plays the top quarter of C4 and its last
// eighth in every fourth program ("Bell Pluck" among them).
TEST(DefaultInstrument, EveryQuarterOfTheCutoffIsHeardInEveryProgram) {
  std::string name;  // of the program rendered last
  const auto render = [&name](int program, double cutoff, int key) {
    auto plugin = Program(program);
    if (plugin == nullptr) return std::vector<double>{};
    name = plugin->ProgramNameIndexed(program);
    plugin->SetParameter(ParameterIndex(*plugin, "Cutoff (oct)"), static_cast<float>(cutoff));
    PlayNotes(*plugin, {}, 0.05, 0.05);
    return OctaveBandsDb(PlayNotes(*plugin, {{key, 100}}, 0.45, 0.45));
  };
  struct Step {
    int key;
    double from, to;  // of the cutoff's travel
  };
  const std::vector<Step> whole = {{60, 0.0, 0.25}, {60, 0.25, 0.5},  {60, 0.5, 0.75},
                                   {60, 0.75, 1.0}, {60, 0.875, 1.0}, {84, 0.0, 0.25},
                                   {84, 0.25, 0.5}, {84, 0.5, 0.75}};
  for (int p = 0; p < 16; ++p) {
    std::vector<Step> steps = whole;
    if (!wvtest::kWholeVoiceMatrices) {
      if (p % 4 != 0) continue;
      steps = {{60, 0.75, 1.0}, {60, 0.875, 1.0}};
    }
    std::map<std::pair<int, double>, std::vector<double>> bands;  // by key and cutoff
    const auto at = [&](int key, double cutoff) -> const std::vector<double>& {
      std::vector<double>& b = bands[{key, cutoff}];
      if (b.empty()) b = render(p, cutoff, key);
      return b;
    };
    std::string line;
    for (const Step& step : steps) {
      const std::vector<double>& lower = at(step.key, step.from);
      const std::vector<double>& higher = at(step.key, step.to);
      ASSERT_FALSE(lower.empty());
      ASSERT_FALSE(higher.empty());
      const double rise = BandRiseDb(lower, higher);
      char cell[64];
      std::snprintf(cell, sizeof cell, "  %s %g-%g %% %+5.1f", step.key == 60 ? "C4" : "C6",
                    100.0 * step.from, 100.0 * step.to, rise);
      line += cell;
      EXPECT_GT(rise, step.to - step.from > 0.2 ? 3.0 : 1.0)
          << name << ", key " << step.key << ", cutoff " << 100.0 * step.from << " % to "
          << 100.0 * step.to << " %";
    }
    std::printf("%-12s%s\n", name.c_str(), line.c_str());
  }
}

}  // namespace
}  // namespace instrument_test

namespace instrument_test {
namespace {

// Runs `seconds` of 512-frame blocks with `midi` at the start of the first; answers the left
// channel.
std::vector<float> Blocks(HostedPlugin& plugin, double seconds,
                          std::vector<wv::vsthost::TimedMidi> midi = {}) {
  std::vector<float> left(512), right(512), all;
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < static_cast<int>(seconds * kRate / 512); ++b) {
    plugin.ProcessBlock({}, outputs, 512, b == 0 ? midi : std::vector<wv::vsthost::TimedMidi>{});
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

// The bender on a held C4 of the first program, as a player meets it: two semitones each way by
// default; RPN 0 from a controller sets the range of its channel, its fine value in cents, and a
// range set on one channel leaves the bender of another at its own; the instrument's own "Voice
// Pitch Bend (st)" set afterwards holds again, and an RPN 0 after that holds over it.
TEST(DefaultInstrument, TheBenderSpansTwoSemitonesUntilRpnZeroOrTheBendRangeSetsIt) {
  using Midi = std::vector<wv::vsthost::TimedMidi>;
  const auto rpn0 = [](std::uint8_t channel, std::uint8_t semitones, std::uint8_t cents = 0) {
    const auto cc = static_cast<std::uint8_t>(0xB0 | channel);
    return Midi{
        {0, {cc, 101, 0}}, {0, {cc, 100, 0}}, {0, {cc, 6, semitones}}, {0, {cc, 38, cents}}};
  };
  struct Case {
    const char* name;
    Midi before;           // MIDI before the note
    int host_range;        // the control's range set by the host after `before` (-1: untouched)
    Midi after;            // MIDI after the host's range
    std::uint8_t channel;  // of the note and the bend
    bool up;               // full bend up, else down
    double semitones;      // what the bend should give
  };
  const std::vector<Case> cases = {
      {"by default, up", {}, -1, {}, 0, true, 2.0 * 8191.0 / 8192.0},
      {"by default, down", {}, -1, {}, 0, false, -2.0},
      {"RPN 0 of 7 on channel 1", rpn0(0, 7), -1, {}, 0, true, 7.0 * 8191.0 / 8192.0},
      {"RPN 0 of 12 and 50 cents on channel 1", rpn0(0, 12, 50), -1, {}, 0, false, -12.5},
      {"RPN 0 of 7 on channel 2, played on channel 1",
       rpn0(1, 7),
       -1,
       {},
       0,
       true,
       2.0 * 8191.0 / 8192.0},
      {"RPN 0 of 7 on channel 2 and 5 on channel 1, played on channel 2",
       [&] {
         Midi both = rpn0(1, 7);
         const Midi first = rpn0(0, 5);
         both.insert(both.end(), first.begin(), first.end());
         return both;
       }(),
       -1,
       {},
       1,
       false,
       -7.0},
      {"RPN 0 of 7, then the control at 12", rpn0(0, 7), 12, {}, 0, true, 12.0 * 8191.0 / 8192.0},
      {"the control at 12, then RPN 0 of 5 on channel 2", {}, 12, rpn0(1, 5), 1, false, -5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = Program(0);
    ASSERT_NE(plugin, nullptr);
    Blocks(*plugin, 0.05, c.before);
    if (c.host_range >= 0) {
      const int range = ParameterIndex(*plugin, "Voice Pitch Bend (st)");
      ASSERT_GE(range, 0);
      EXPECT_EQ(plugin->ParamDisplay(range), "2");
      plugin->SetParameter(range, static_cast<float>(c.host_range) / 12.0f);
      EXPECT_EQ(plugin->ParamDisplay(range), std::to_string(c.host_range));
      Blocks(*plugin, 0.05);
    }
    Blocks(*plugin, 0.05, c.after);
    const auto note = static_cast<std::uint8_t>(0x90 | c.channel);
    const auto bend = static_cast<std::uint8_t>(0xE0 | c.channel);
    Blocks(*plugin, 0.3, {{0, {note, 60, 100}}});
    const std::vector<float> bent = Blocks(*plugin, 0.5,
                                           {{0,
                                             {bend, c.up ? std::uint8_t{127} : std::uint8_t{0},
                                              c.up ? std::uint8_t{127} : std::uint8_t{0}}}});
    const std::vector<float> held(bent.begin() + kRate / 5, bent.end());
    const double hz = wvtest::EstimatePitch(held, kRate);
    EXPECT_NEAR(1200.0 * std::log2(hz / KeyHz(60)), 100.0 * c.semitones, 3.0) << hz << " Hz";
  }
}

// All Sound Off silences, All Notes Off releases. With "Amp Release" at its top (10 s) a C-E-G
// chord on each of the 16 channels, then CC 120 on that channel: silent from 10 ms on (the
// envelopes fall to 0 in 5 ms), and the fall's largest sample step no larger than the chord's own
// (no click); the next chord plays at the level of the first (its voices are free). Under the
// hold pedal the muted voices stay silent and the pedal's release brings none back. CC 123 on the
// same chord still releases it: it sounds on after 0.3 s.
TEST(DefaultInstrument, AllSoundOffSilencesAtOnceAndAllNotesOffReleases) {
  using Midi = std::vector<wv::vsthost::TimedMidi>;
  auto plugin = Program(0);
  ASSERT_NE(plugin, nullptr);
  const int release = ParameterIndex(*plugin, "Amp Release");
  ASSERT_GE(release, 0);
  plugin->SetParameter(release, 1.0f);
  ASSERT_EQ(plugin->ParamDisplay(release), "10 s");
  Blocks(*plugin, 0.05);
  const auto chord = [](std::uint8_t channel) {
    const auto on = static_cast<std::uint8_t>(0x90 | channel);
    return Midi{{0, {on, 60, 100}}, {0, {on, 64, 100}}, {0, {on, 67, 100}}};
  };
  const auto cc = [](std::uint8_t channel, std::uint8_t number, std::uint8_t value) {
    return Midi{{100, {static_cast<std::uint8_t>(0xB0 | channel), number, value}}};
  };
  const std::size_t fade_end = 100 + kRate / 100;  // 10 ms after the controller
  double first_level = 0.0;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    SCOPED_TRACE("channel " + std::to_string(channel + 1));
    const std::vector<float> held = Blocks(*plugin, 0.3, chord(channel));
    const std::vector<float> steady(held.end() - kRate / 10, held.end());
    const double level = wvtest::Rms(steady);
    if (channel == 0) first_level = level;
    EXPECT_NEAR(Db(level), Db(first_level), 0.5) << "the chord found its voices";
    const std::vector<float> after = Blocks(*plugin, 0.1, cc(channel, 120, 0));
    const std::vector<float> fall(after.begin(), after.begin() + fade_end);
    const double rest = Peak(std::vector<float>(after.begin() + fade_end, after.end()));
    std::printf(
        "channel %2d: chord %6.1f dBFS, largest step %.4f in the fall, %.4f held; peak "
        "from 10 ms %.1e\n",
        channel + 1, Db(level), wvtest::LargestStep(fall).size, wvtest::LargestStep(steady).size,
        rest);
    EXPECT_LE(wvtest::LargestStep(fall).size, wvtest::LargestStep(steady).size);
    EXPECT_LT(rest, 1e-6);
  }
  // Under the hold pedal: the chord's keys released, then CC 120, then the pedal up.
  Blocks(*plugin, 0.3, [&] {
    Midi m = {{0, {0xB0, 64, 127}}};
    const Midi c = chord(0);
    m.insert(m.end(), c.begin(), c.end());
    return m;
  }());
  Blocks(*plugin, 0.1, {{0, {0x80, 60, 0}}, {0, {0x80, 64, 0}}, {0, {0x80, 67, 0}}});
  const std::vector<float> pedal_held = Blocks(*plugin, 0.1, cc(0, 120, 0));
  const std::vector<float> pedal_up = Blocks(*plugin, 0.2, cc(0, 64, 0));
  EXPECT_LT(Peak(std::vector<float>(pedal_held.begin() + fade_end, pedal_held.end())), 1e-6);
  EXPECT_LT(Peak(pedal_up), 1e-6) << "the pedal's release brought a muted voice back";
  // All Notes Off releases the chord with its 10 s release.
  Blocks(*plugin, 0.3, chord(0));
  const std::vector<float> released = Blocks(*plugin, 0.5, cc(0, 123, 0));
  const std::vector<float> later(released.end() - kRate / 10, released.end());
  EXPECT_GT(Db(wvtest::Rms(later)), Db(first_level) - 6.0) << "All Notes Off cut the release";
}

// A controller's volume fader (CC 7) is MIDI's channel volume, in every program: a fresh
// instance on the next program given CC 7 = 100 and then this program plays a C-E-G chord 4.15 dB
// (40 log10(100 / 127)) below a fresh instance on this program without CC 7 (the program change
// keeps it), and at 127 (half way through the chord) as loud as without it, to a thousandth of a
// decibel; the program's "Master Volume (dB)" and the bank chunk stay as they were.
TEST(DefaultInstrument, ControllerSevenIsTheChannelVolumeInEveryProgram) {
  using Midi = std::vector<wv::vsthost::TimedMidi>;
  const Midi chord = {{0, {0x90, 60, 100}}, {0, {0x90, 64, 100}}, {0, {0x90, 67, 100}}};
  const double curve_db = 40.0 * std::log10(100.0 / 127.0);
  const std::size_t half = 26 * 512;        // the block CC 7 = 127 comes in
  const std::size_t settled = half + 2048;  // its 1/60 s glide done
  for (int p = 0; p < 16; ++p) {
    auto plain = Program(p);
    ASSERT_NE(plain, nullptr);
    SCOPED_TRACE(plain->ProgramNameIndexed(p));
    const std::vector<std::uint8_t> bank = plain->GetChunk(false);
    const int volume = ParameterIndex(*plain, "Master Volume (dB)");
    ASSERT_GE(volume, 0);
    const std::string trim = plain->ParamDisplay(volume);
    // The same blocks before the chord as the played instance: the oscillators' noise follows the
    // engine's clock.
    Blocks(*plain, 0.05);
    Blocks(*plain, 0.02);
    std::vector<float> expected = Blocks(*plain, 26 * 512.0 / kRate, chord);
    const std::vector<float> rest = Blocks(*plain, 26 * 512.0 / kRate);
    expected.insert(expected.end(), rest.begin(), rest.end());

    auto played = Program((p + 1) % 16);
    ASSERT_NE(played, nullptr);
    Blocks(*played, 0.05, {{0, {0xB0, 7, 100}}});
    played->SetProgram(p);
    Blocks(*played, 0.02);
    std::vector<float> heard = Blocks(*played, 26 * 512.0 / kRate, chord);
    const std::vector<float> full = Blocks(*played, 26 * 512.0 / kRate, {{0, {0xB0, 7, 127}}});
    heard.insert(heard.end(), full.begin(), full.end());
    ASSERT_EQ(heard.size(), expected.size());

    const auto db_of = [&](std::size_t from, std::size_t to) {
      const std::span<const float> a(heard.data() + from, to - from);
      const std::span<const float> b(expected.data() + from, to - from);
      return Db(wvtest::Rms(a)) - Db(wvtest::Rms(b));
    };
    const double at_100 = db_of(2048, half);
    const double at_127 = db_of(settled, heard.size());
    std::printf("%-12s CC 7 = 100: %+6.2f dB   CC 7 = 127: %+6.3f dB\n",
                plain->ProgramNameIndexed(p).c_str(), at_100, at_127);
    EXPECT_NEAR(at_100, curve_db, 0.02);
    EXPECT_NEAR(at_127, 0.0, 0.005);
    EXPECT_EQ(played->ParamDisplay(volume), trim);
    EXPECT_TRUE(played->GetChunk(false) == bank) << "the bank chunk changed";
  }
}

// The channel volume is MIDI's state of its channel, as the bender is: Reset All Controllers
// (CC 121) leaves it (MIDI's practice), as do All Notes Off, a program chosen again, a suspend and
// a resume, and a chunk the host loads; a fresh instance starts at full volume; CC 39 is its LSB,
// and CC 7 = 0 is silence. A held C4 of the first program, measured as its last 0.1 s.
TEST(DefaultInstrument, ChannelVolumeIsTheChannelsStateThroughResetsResumesAndChunks) {
  using Midi = std::vector<wv::vsthost::TimedMidi>;
  auto plugin = Program(0);
  ASSERT_NE(plugin, nullptr);
  // `before` in a block of its own, then the note: its held level, and its release let ring out.
  const auto level = [&](const Midi& before) {
    Blocks(*plugin, 0.02, before);
    const std::vector<float> held = Blocks(*plugin, 0.4, {{0, {0x90, 60, 100}}});
    Blocks(*plugin, 1.0, {{0, {0x80, 60, 0}}});
    return Db(wvtest::Rms(std::vector<float>(held.end() - kRate / 10, held.end())));
  };
  const double full = level({});
  const double half_way = 40.0 * std::log10(64.0 / 127.0);
  struct Step {
    const char* name;
    Midi midi;
    std::function<void()> host;  // what the host does first, if anything
    double db;                   // against a fresh instance
  };
  const std::vector<Step> steps = {
      {"CC 7 = 64", {{0, {0xB0, 7, 64}}}, nullptr, half_way},
      {"Reset All Controllers", {{0, {0xB0, 121, 0}}}, nullptr, half_way},
      {"All Notes Off", {{0, {0xB0, 123, 0}}}, nullptr, half_way},
      {"the program chosen again", {}, [&] { plugin->SetProgram(0); }, half_way},
      {"CC 39 = 64", {{0, {0xB0, 39, 64}}}, nullptr, 40.0 * std::log10(8256.0 / 16256.0)},
      {"CC 7 = 64 clears the LSB", {{0, {0xB0, 7, 64}}}, nullptr, half_way},
      {"a suspend and a resume",
       {},
       [&] {
         plugin->Suspend();
         plugin->Resume();
       },
       half_way},
      {"the bank chunk loaded",
       {},
       [&] { plugin->SetChunk(plugin->GetChunk(false), false); },
       half_way},
      {"CC 7 = 127", {{0, {0xB0, 7, 127}}}, nullptr, 0.0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.host) step.host();
    EXPECT_NEAR(level(step.midi) - full, step.db, 0.02);
  }
  Blocks(*plugin, 0.05, {{0, {0xB0, 7, 0}}});
  EXPECT_EQ(Peak(Blocks(*plugin, 0.3, {{0, {0x90, 60, 127}}})), 0.0) << "CC 7 = 0 is silence";
}

}  // namespace
}  // namespace instrument_test

namespace instrument_test {
namespace {

// A short phrase as a musician plays it, in samples from the first block: a key, the same key
// struck again while it sounds, another key over it (a glide in the mono programs), a chord, a
// chord key struck again as the chord ends; and program changes on channels 1, 2 and 16, under
// sounding keys and ringing releases, none on a sample the engine's sub-blocks or the host's
// blocks start at. Each entry: the sample, the status byte, the key (a program change's program)
// and the velocity.
struct PhraseEvent {
  std::int64_t at;
  std::uint8_t status, key, velocity;
};
constexpr PhraseEvent kBlockPhrase[] = {
    {2205, 0x90, 60, 100}, {8820, 0x90, 60, 90},   {12001, 0xC0, 9, 0},    {15435, 0x90, 64, 110},
    {16999, 0xC1, 4, 0},   {17640, 0x80, 60, 0},   {19845, 0x80, 60, 0},   {22050, 0x80, 64, 0},
    {23017, 0xC0, 14, 0},  {24255, 0x90, 67, 127}, {24255, 0x90, 72, 127}, {24255, 0x90, 76, 127},
    {28031, 0xC0, 2, 0},   {33075, 0x80, 67, 0},   {33075, 0x80, 72, 0},   {33075, 0x80, 76, 0},
    {33075, 0x90, 67, 80}, {36047, 0xCF, 11, 0},   {39690, 0x80, 67, 0},   {41011, 0xC0, 7, 0},
};
constexpr std::int64_t kBlockPhraseFrames = 44100;

// The phrase of `program` played at host blocks of `block`: both channels, interleaved.
std::vector<float> PhraseAtBlock(int program, int block) {
  std::string error;
  auto plugin = HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return {};
  plugin->Open();
  plugin->SetSampleRate(kRate);
  plugin->SetBlockSize(block);
  plugin->Resume();
  plugin->SetProgram(program);
  std::vector<float> left(static_cast<std::size_t>(block)), right(left.size()), both;
  both.reserve(2 * kBlockPhraseFrames);
  float* outputs[] = {left.data(), right.data()};
  std::size_t next = 0;
  for (std::int64_t start = 0; start < kBlockPhraseFrames; start += block) {
    std::vector<wv::vsthost::TimedMidi> midi;
    for (; next < std::size(kBlockPhrase) && kBlockPhrase[next].at < start + block; ++next) {
      const PhraseEvent& e = kBlockPhrase[next];
      midi.push_back({e.at - start, {e.status, e.key, e.velocity}});
    }
    plugin->ProcessBlock({}, outputs, block, midi);
    for (int i = 0; i < block; ++i) {
      both.push_back(left[static_cast<std::size_t>(i)]);
      both.push_back(right[static_cast<std::size_t>(i)]);
    }
  }
  both.resize(2 * kBlockPhraseFrames);
  return both;
}

// The instrument plays the same bits at every host block, a block of one sample included: the
// phrase from every program (the sanitizer build, several times slower, plays four of them: poly
// with synced oscillators, legato with its glide, the pulse waves, the noise), at blocks of 1, 37,
// 64, 512 and 4096 frames (engine sub-blocks of 1, 37, 64 and 128 samples). Each program change
// takes effect at its own sample, not at the start of the block or sub-block holding it.
TEST(DefaultInstrument, PlaysTheSameBitsAtEveryHostBlock) {
  std::vector<int> programs = {0, 5, 9, 15};
  if (wvtest::kWholeVoiceMatrices) {
    programs.clear();
    for (int p = 0; p < 16; ++p) programs.push_back(p);
  }
  for (const int program : programs) {
    SCOPED_TRACE("program " + std::to_string(program));
    const std::vector<float> reference = PhraseAtBlock(program, 4096);
    ASSERT_EQ(reference.size(), 2u * kBlockPhraseFrames);
    EXPECT_GT(Peak(reference), 0.01);
    for (const int block : {1, 37, 64, 512}) {
      const std::vector<float> other = PhraseAtBlock(program, block);
      const int first = wvtest::FirstDifference(reference, other);
      const auto at = static_cast<std::size_t>(std::max(first, 0));
      EXPECT_EQ(first, -1) << "block " << block << " differs from 4096 first at frame " << first / 2
                           << ": " << other[at] << " against " << reference[at];
    }
  }
}

}  // namespace
}  // namespace instrument_test
