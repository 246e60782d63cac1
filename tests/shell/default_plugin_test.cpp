// The plug-in a host loads, heard as a user hears it: the build's plugin/Wavoric.so (the default
// design stamped into the template) and a stamped pass-through plug-in, rendered by the built
// wavoric-render into WAV files that libsndfile and sox read back.
#include "tests/shell/default_plugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/codepage.h"
#include "tests/shell/shell_designs.h"
#include "tests/support/gfx_probes.h"
#include "tests/support/measure.h"
#include "tests/support/wav_reader.h"
#include "tests/support/xvfb.h"
#include "tools/designs/default_skin.h"
#include "tools/designs/designs.h"
#include "tools/vst_host/editor_frame.h"
#include "tools/vst_host/vst_host.h"

namespace default_plugin_test {
namespace {

namespace fs = std::filesystem;

double KeyHz(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

using Output = wvtest::ShellOutput;
using wvtest::Shell;

using wvtest::Audio;
using wvtest::ReadWav;

std::vector<float> Slice(const std::vector<float>& samples, double from_s, double to_s, int rate) {
  const auto clamp = [&](double s) {
    return std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, s) * rate));
  };
  return {samples.begin() + static_cast<std::ptrdiff_t>(clamp(from_s)),
          samples.begin() + static_cast<std::ptrdiff_t>(clamp(to_s))};
}

class DefaultPlugin : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wavoric-default-plugin-" + std::to_string(getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Renders `plugin` with `arguments` into `name` in the test's folder; the tool must succeed.
  Output Render(const std::string& plugin, const std::string& name, const std::string& arguments) {
    const fs::path wav = folder_ / name;
    Output out = Shell(std::string(WAVORIC_RENDER_PATH) + " " + plugin + " -o " + wav.string() +
                       " " + arguments);
    EXPECT_EQ(out.status, 0) << out.text;
    return out;
  }

  fs::path folder_;
};

// What a host's scan reads of it: an instrument with two outputs and no inputs, our own id and
// vendor, and the programs its patch manager names. The plug-in loads its own design keeping its
// settings, which leaves the product text empty: hosts show the effect name instead.
TEST_F(DefaultPlugin, AnswersAHostAsAnInstrument) {
  std::string error;
  auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  EXPECT_TRUE(plugin->IsSynth());
  EXPECT_EQ(plugin->NumInputs(), 0);
  EXPECT_EQ(plugin->NumOutputs(), 2);
  EXPECT_EQ(plugin->UniqueId(), static_cast<std::int32_t>(0x5776446D));  // "WvDm"
  EXPECT_EQ(plugin->EffectName(), "Wavoric");
  EXPECT_EQ(plugin->VendorString(), "Wavoric");
  EXPECT_EQ(plugin->ProductString(), "");
  ASSERT_EQ(plugin->NumPrograms(), 16);
  const std::vector<std::u16string> names = wvdesigns::DefaultProgramNames();
  for (std::size_t p = 0; p < names.size(); ++p) {
    EXPECT_EQ(wv::Utf8ToUtf16(plugin->ProgramNameIndexed(static_cast<int>(p))), names[p]);
  }
}

// The instrument's controls as a host lists them: one parameter per control, each named as the
// panel titles it, automatable, its value shown as text.
TEST_F(DefaultPlugin, OffersItsControlsAsNamedHostParameters) {
  std::string error;
  auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  std::set<std::string> names;
  for (int i = 0; i < plugin->NumParams(); ++i) {
    names.insert(plugin->ParamName(i));
    EXPECT_FALSE(plugin->ParamDisplay(i).empty()) << plugin->ParamName(i);
    EXPECT_EQ(plugin->Dispatch(wv::vst2::effCanBeAutomated, i), 1) << plugin->ParamName(i);
  }
  const std::set<std::string> expected = {"Osc 1 Wave",
                                          "Osc 2 Wave",
                                          "Osc 2 Pitch (st)",
                                          "Osc 2 Detune (ct)",
                                          "Osc 2 Level (%)",
                                          "Pulse Width (%)",
                                          "Cutoff (oct)",
                                          "Resonance (%)",
                                          "Filter Env Amount (oct)",
                                          "Key Track (%)",
                                          "Velocity to Cutoff (oct)",
                                          "Filter Attack",
                                          "Filter Decay",
                                          "Filter Sustain (%)",
                                          "Filter Release",
                                          "Amp Attack",
                                          "Amp Decay",
                                          "Amp Sustain (%)",
                                          "Amp Release",
                                          "Voice Mode",
                                          "Glide",
                                          "Velocity Range (dB)",
                                          "Master Volume (dB)",
                                          "Voice Pitch Bend (st)"};
  EXPECT_EQ(names, expected);
}

// The host reads every value as the panel's readout under its knob shows it, one format per unit:
// decibels to a tenth, semitones, cents and percent whole, octaves to a hundredth; the lists by
// their items (times as "20 ms" or "2.0 s"). Each of the 24 parameters at its lowest value, 0.3
// of its travel and its highest.
TEST_F(DefaultPlugin, TheHostReadsEachUnitInTheFormatThePanelShows) {
  struct Row {
    const char* name;
    const char* texts[3];  // at 0, 0.3 and 1
  };
  // clang-format off
  const Row rows[] = {
      {"Osc 1 Wave",               {"Sine",  "Ramp",  "Pink Noise"}},
      {"Osc 2 Wave",               {"Sine",  "Ramp",  "Pink Noise"}},
      {"Osc 2 Pitch (st)",         {"-24",   "-10",   "24"}},
      {"Osc 2 Detune (ct)",        {"-50",   "-20",   "50"}},
      {"Osc 2 Level (%)",          {"0",     "30",    "100"}},
      {"Pulse Width (%)",          {"5",     "32",    "95"}},
      {"Cutoff (oct)",             {"0.00",  "1.35",  "4.50"}},
      {"Resonance (%)",            {"0",     "30",    "100"}},
      {"Filter Env Amount (oct)",  {"0.00",  "2.40",  "8.00"}},
      {"Key Track (%)",            {"0",     "30",    "100"}},
      {"Velocity to Cutoff (oct)", {"0.00",  "1.20",  "4.00"}},
      {"Filter Attack",            {"1 ms",  "20 ms", "10 s"}},
      {"Filter Decay",             {"1 ms",  "20 ms", "10 s"}},
      {"Filter Sustain (%)",       {"0",     "30",    "100"}},
      {"Filter Release",           {"1 ms",  "20 ms", "10 s"}},
      {"Amp Attack",               {"1 ms",  "20 ms", "10 s"}},
      {"Amp Decay",                {"1 ms",  "20 ms", "10 s"}},
      {"Amp Sustain (%)",          {"0",     "30",    "100"}},
      {"Amp Release",              {"1 ms",  "20 ms", "10 s"}},
      {"Voice Mode",               {"Poly",  "Poly",  "Legato"}},
      {"Glide",                    {"Off",   "30 ms", "2.0 s"}},
      {"Velocity Range (dB)",      {"0.0",   "9.0",   "30.0"}},
      {"Master Volume (dB)",       {"-36.0", "-23.4", "6.0"}},
      {"Voice Pitch Bend (st)",    {"0",     "3",     "12"}},
  };
  // clang-format on
  std::string error;
  auto plugin = wv::vsthost::HostedPlugin::Load(WAVORIC_DEFAULT_PLUGIN_PATH, &error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->Open();
  ASSERT_EQ(plugin->NumParams(), static_cast<int>(std::size(rows)));
  for (const Row& row : rows) {
    const int index = wvtest::ParameterIndex(*plugin, row.name);
    ASSERT_GE(index, 0) << row.name;
    const float values[] = {0.0f, 0.3f, 1.0f};
    for (int k = 0; k < 3; ++k) {
      plugin->SetParameter(index, values[k]);
      EXPECT_EQ(plugin->ParamDisplay(index), row.texts[k]) << row.name << " at " << values[k];
    }
  }
}

// What a rendered C major chord held for a second measures: its RMS, the RMS of its first 50 ms
// (the attack) and its spectral centroid (Hz, over the held part).
struct Measured {
  double rms;
  double attack;
  double centroid;
};
Measured PlayChord(wv::vsthost::HostedPlugin& plugin) {
  constexpr int kRate = 44100, kBlock = 512, kBlocks = 2 * kRate / kBlock;
  std::vector<float> left(kBlock), right(kBlock), all;
  float* outputs[] = {left.data(), right.data()};
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<wv::vsthost::TimedMidi> midi;
    for (std::uint8_t key : {60, 64, 67}) {
      if (b == 0) midi.push_back({0, {0x90, key, 100}});
      if (b == kBlocks / 2) midi.push_back({0, {0x80, key, 0}});
    }
    EXPECT_TRUE(plugin.ProcessBlock({}, outputs, kBlock, midi));
    all.insert(all.end(), left.begin(), left.end());
  }
  // The held part: 8192 samples from 0.5 s, in a Hann window (without one, the leakage of the
  // strong low partials over the whole band would weigh more than the partials above them, and
  // with it the phases the notes start at).
  std::vector<float> held(all.begin() + kRate / 2, all.begin() + kRate / 2 + 8192);
  for (std::size_t i = 0; i < held.size(); ++i) {
    held[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) /
                                                       static_cast<double>(held.size())));
  }
  const std::vector<std::complex<double>> bins = wvtest::Spectrum(held);
  double weighted = 0.0, total = 0.0;
  for (std::size_t k = 1; k < bins.size() / 2; ++k) {
    const double magnitude = std::abs(bins[k]);
    weighted += magnitude * k * kRate / static_cast<double>(bins.size());
    total += magnitude;
  }
  return {wvtest::Rms(all), wvtest::Rms(std::span<const float>(all.data(), kRate / 20)),
          total > 0.0 ? weighted / total : 0.0};
}

using wvtest::ParameterIndex;

// The host index of the cutoff, or -1.
int CutoffIndex(wv::vsthost::HostedPlugin& plugin) {
  return ParameterIndex(plugin, "Cutoff (oct)");
}

// Twenty editor idle calls 10 ms apart: what a host's editor timer gives in 0.2 s.
void IdlePasses(wv::vsthost::HostedPlugin& plugin) {
  for (int i = 0; i < 20; ++i) {
    plugin.EditorIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::unique_ptr<wv::vsthost::HostedPlugin> Playing(std::string* error) {
  return wvtest::PlayingDefaultPlugin(error);
}

// Every program sounds: each one's chord differs from every other's in level, attack or
// brightness by more than 5 %.
TEST_F(DefaultPlugin, EachProgramSoundsDifferent) {
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  std::vector<Measured> measured;
  for (int p = 0; p < plugin->NumPrograms(); ++p) {
    plugin->SetProgram(p);
    measured.push_back(PlayChord(*plugin));
    EXPECT_GT(measured.back().rms, 1e-3) << plugin->ProgramNameIndexed(p);
  }
  const auto apart = [](double a, double b) { return std::abs(a - b) > 0.05 * std::max(a, b); };
  for (std::size_t a = 0; a < measured.size(); ++a) {
    for (std::size_t b = a + 1; b < measured.size(); ++b) {
      EXPECT_TRUE(apart(measured[a].rms, measured[b].rms) ||
                  apart(measured[a].attack, measured[b].attack) ||
                  apart(measured[a].centroid, measured[b].centroid))
          << plugin->ProgramNameIndexed(static_cast<int>(a)) << " against "
          << plugin->ProgramNameIndexed(static_cast<int>(b)) << ": rms " << measured[a].rms << " / "
          << measured[b].rms << ", attack " << measured[a].attack << " / " << measured[b].attack
          << ", centroid " << measured[a].centroid << " / " << measured[b].centroid;
    }
  }
}

// The host turns the cutoff (1.125 octaves at a time, of its 4.5 above middle C): the chord's
// centroid rises with it, and the value reads back.
TEST_F(DefaultPlugin, TheHostsCutoffMovesTheSpectrum) {
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  const int cutoff = CutoffIndex(*plugin);
  ASSERT_GE(cutoff, 0);
  std::vector<double> centroids;
  for (const float value : {0.0f, 0.25f, 0.5f}) {
    plugin->SetParameter(cutoff, value);
    EXPECT_FLOAT_EQ(plugin->GetParameter(cutoff), value);
    centroids.push_back(PlayChord(*plugin).centroid);
  }
  EXPECT_GT(centroids[1], 1.2 * centroids[0]);
  EXPECT_GT(centroids[2], 1.2 * centroids[1]);
}

// A host's saved state: a program chosen and a parameter turned come back in a fresh instance,
// restored in Ardour's order (the program the host saved, then the chunk).
TEST_F(DefaultPlugin, ItsStateRoundTripsThroughTheChunkWithParametersChanged) {
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  const int cutoff = CutoffIndex(*plugin);
  ASSERT_GE(cutoff, 0);
  plugin->SetProgram(3);
  plugin->SetParameter(cutoff, 0.8f);
  const std::vector<std::uint8_t> chunk = plugin->GetChunk(false);
  ASSERT_FALSE(chunk.empty());
  auto restored = Playing(&error);
  ASSERT_NE(restored, nullptr) << error;
  EXPECT_NE(restored->GetParameter(cutoff), 0.8f);
  restored->SetProgram(plugin->GetProgram());
  restored->SetChunk(chunk, false);
  EXPECT_EQ(restored->GetProgram(), 3);
  EXPECT_FLOAT_EQ(restored->GetParameter(cutoff), 0.8f);
  EXPECT_EQ(restored->ProgramName(), plugin->ProgramName());
  EXPECT_EQ(restored->GetChunk(false), chunk);
}

// A bank that a host saved from the plug-in before it had its 24th control (the bend range),
// tests/shell/data/bank_of_23_parameters.chunk: program 3 chosen, its cutoff set to 3.5 octaves
// and its master volume to -15 dB. It still loads whole; the new control keeps the design's
// value (2 semitones) in every program, and the bank saved now reads back as it was saved.
TEST_F(DefaultPlugin, ABankSavedBeforeTheBendRangeStillLoads) {
  std::ifstream file(WAVORIC_SHELL_TEST_DATA "/bank_of_23_parameters.chunk", std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::vector<std::uint8_t> old_bank((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
  ASSERT_EQ(old_bank.size(), 15060u);
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->SetProgram(3);
  plugin->SetChunk(old_bank, false);
  EXPECT_EQ(plugin->GetProgram(), 3);
  EXPECT_EQ(plugin->ProgramName(), "Warm Pad");
  EXPECT_EQ(plugin->ParamDisplay(CutoffIndex(*plugin)), "3.50");
  EXPECT_EQ(plugin->ParamDisplay(ParameterIndex(*plugin, "Master Volume (dB)")), "-15.0");
  const int bend = ParameterIndex(*plugin, "Voice Pitch Bend (st)");
  ASSERT_EQ(bend, plugin->NumParams() - 1) << "the new control comes last";
  for (int p : {3, 0, 15}) {
    plugin->SetProgram(p);
    EXPECT_EQ(plugin->ParamDisplay(bend), "2") << "program " << p;
  }
  plugin->SetProgram(3);
  const std::vector<std::uint8_t> bank = plugin->GetChunk(false);
  auto restored = Playing(&error);
  ASSERT_NE(restored, nullptr) << error;
  restored->SetProgram(3);
  restored->SetChunk(bank, false);
  EXPECT_EQ(restored->GetChunk(false), bank);
}

// The editor in a host's window under Xvfb, as a musician first sees it: the panel fills the size
// the plug-in asks for, drawn from the design's own skin (its sections on the panel colour), kept
// as test-output/default-plugin/panel.png; a host's cutoff turns its knob while a chord lights
// the output meter, and a host's program change renames the program list.
TEST_F(DefaultPlugin, ThePanelShowsItsSkinInAHostsWindow) {
  wvtest::Xvfb server;
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  setenv("DISPLAY", server.Display().c_str(), 1);
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  wv::vst2::ERect rect{};
  ASSERT_TRUE(plugin->EditorRect(&rect));
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  EXPECT_EQ(width, wvdesigns::kPanelWidth);
  EXPECT_EQ(height, wvdesigns::kPanelHeight);
  auto frame =
      wv::vsthost::EditorFrame::Open(server.Display().c_str(), 0, 0, width, height, &error);
  ASSERT_NE(frame, nullptr) << error;
  ASSERT_TRUE(plugin->OpenEditor(frame->Window()));
  IdlePasses(*plugin);
  wvtest::HostWindow root(server.Display(), {0, 0, 1, 1});
  const wv::gfx::Surface picture = root.RootImage({0, 0, width, height});
  const std::string png = wvtest::WriteSurfacePngIn(picture, "default-plugin", "panel");
  std::printf("the panel: %s\n", png.c_str());
  // The host turns the cutoff: after the idle passes its knob shows the new position.
  const int cutoff = CutoffIndex(*plugin);
  ASSERT_GE(cutoff, 0);
  plugin->SetParameter(cutoff, 1.0f);
  // A chord sounds meanwhile: the output meter lights.
  std::vector<float> out_left(512), out_right(512);
  float* outputs[] = {out_left.data(), out_right.data()};
  for (int i = 0; i < 20; ++i) {
    std::vector<wv::vsthost::TimedMidi> midi;
    if (i == 0) {
      for (std::uint8_t key : {60, 64, 67}) midi.push_back({0, {0x90, key, 127}});
    }
    EXPECT_TRUE(plugin->ProcessBlock({}, outputs, 512, midi));
    plugin->EditorIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const wv::gfx::Surface turned = root.RootImage({0, 0, width, height});
  wvtest::WriteSurfacePngIn(turned, "default-plugin", "panel-cutoff-up");
  // The host chooses another program: the program list names it.
  plugin->SetProgram(5);
  IdlePasses(*plugin);
  const wv::gfx::Surface chosen = root.RootImage({0, 0, width, height});
  wvtest::WriteSurfacePngIn(chosen, "default-plugin", "panel-program-5");
  plugin->CloseEditor();
  const auto& program_area = wvdesigns::kPanelSections[wvdesigns::kProgramSection].rect;
  int renamed = 0;
  for (int y = program_area[1] + 22; y < program_area[3]; ++y) {
    for (int x = program_area[0]; x < program_area[2]; ++x) {
      renamed += turned.At(x, y) != chosen.At(x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(renamed, 20) << "the program list did not follow the host's program";
  const auto [left, top, right, bottom] = wvdesigns::ControlCell(wvdesigns::kFilterSection, 0);
  int changed = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) changed += picture.At(x, y) != turned.At(x, y) ? 1 : 0;
  }
  EXPECT_GT(changed, 50) << "the cutoff knob did not move";
  // The meter's lowest segment is lit: green, where it was the unlit dark green.
  const auto& master = wvdesigns::kPanelSections[wvdesigns::kMasterSection].rect;
  const wv::gfx::COLORREF lowest = wvtest::ColorAt(turned, master[2] - 12, master[3] - 8);
  EXPECT_GT(wv::gfx::GetGValue(lowest), 150) << std::hex << lowest;
  // The panel colour outside the sections, a section's fill inside one.
  EXPECT_EQ(wvtest::ColorAt(picture, 4, 140), wv::gfx::ToColorRef(0xD8D4CC));
  const auto& filter = wvdesigns::kPanelSections[1].rect;
  EXPECT_EQ(wvtest::ColorAt(picture, filter[2] - 3, filter[3] - 3), wv::gfx::ToColorRef(0xCBC6BC));
}

// The output meter in a host's window: a quiet note lights a few green segments, a loud chord
// most of the bar, and neither reaches the red unless the output nears full scale. Each level's
// panel is kept as test-output/default-plugin/meter-<peak dBFS>.png.
TEST_F(DefaultPlugin, TheMeterReadsTheLevel) {
  wvtest::Xvfb server;
  if (!server.Available()) GTEST_SKIP() << server.Reason();
  setenv("DISPLAY", server.Display().c_str(), 1);
  std::string error;
  auto plugin = Playing(&error);
  ASSERT_NE(plugin, nullptr) << error;
  const int width = wvdesigns::kPanelWidth, height = wvdesigns::kPanelHeight;
  auto frame =
      wv::vsthost::EditorFrame::Open(server.Display().c_str(), 0, 0, width, height, &error);
  ASSERT_NE(frame, nullptr) << error;
  ASSERT_TRUE(plugin->OpenEditor(frame->Window()));
  wvtest::HostWindow root(server.Display(), {0, 0, 1, 1});
  const int volume = ParameterIndex(*plugin, "Master Volume (dB)");
  ASSERT_GE(volume, 0);
  const auto& master = wvdesigns::kPanelSections[wvdesigns::kMasterSection].rect;
  // Lit segments: rows of the meter's column in a bright, saturated colour (green, amber or
  // red; the unlit segments are dark), three rows to a segment.
  const auto lit_segments = [&](const wv::gfx::Surface& picture) {
    int rows = 0;
    for (int y = master[1] + 24; y < master[3] - 6; ++y) {
      const wv::gfx::COLORREF c = wvtest::ColorAt(picture, master[2] - 12, y);
      const int r = wv::gfx::GetRValue(c), g = wv::gfx::GetGValue(c), b = wv::gfx::GetBValue(c);
      rows += std::max({r, g, b}) > 150 && std::max({r, g, b}) - std::min({r, g, b}) > 80 ? 1 : 0;
    }
    return rows / 3;
  };
  struct Level {
    float volume;
    std::uint8_t velocity;
    int segments;
    double peak_db;
  };
  // Master volume -34 dB and 0 dB (-36 to +6 dB over the knob's travel).
  std::vector<Level> levels = {{0.05f, 20, 0, 0.0}, {36.0f / 42.0f, 127, 0, 0.0}};
  for (Level& level : levels) {
    plugin->SetParameter(volume, level.volume);
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    float peak = 0.0f;
    // The volume settles before the chord; the meter shows the highest peak of its last tick.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(plugin->ProcessBlock({}, outputs, 512));
    for (int i = 0; i < 40; ++i) {
      std::vector<wv::vsthost::TimedMidi> midi;
      if (i == 0) {
        for (std::uint8_t key : {48, 55, 60, 64, 67}) {
          midi.push_back({0, {0x90, key, level.velocity}});
        }
      }
      EXPECT_TRUE(plugin->ProcessBlock({}, outputs, 512, midi));
      if (i >= 20) {
        for (float s : left) peak = std::max(peak, std::abs(s));
      }
      plugin->EditorIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    level.peak_db = 20.0 * std::log10(std::max(peak, 1e-9f));
    const wv::gfx::Surface picture = root.RootImage({0, 0, width, height});
    wvtest::WriteSurfacePngIn(picture, "default-plugin",
                              "meter-" + std::to_string(static_cast<int>(level.peak_db)));
    level.segments = lit_segments(picture);
    std::vector<wv::vsthost::TimedMidi> off;
    for (std::uint8_t key : {48, 55, 60, 64, 67}) off.push_back({0, {0x80, key, 0}});
    EXPECT_TRUE(plugin->ProcessBlock({}, outputs, 512, off));
    for (int i = 0; i < 60; ++i) EXPECT_TRUE(plugin->ProcessBlock({}, outputs, 512));
  }
  plugin->CloseEditor();
  const int all = wvdesigns::kMeterSegments;
  for (const Level& level : levels) {
    std::printf("peak %.1f dBFS: %d of %d segments\n", level.peak_db, level.segments, all);
    // The meter's law: 2.25 x 10 log10(2 x peak) + 90, so 1.125 % of the bar per dB of level
    // and -6 dBFS (0.5) at 90 %.
    const double expected = std::clamp((1.125 * (level.peak_db + 6.02) + 90.0) / 100.0, 0.0, 1.0);
    EXPECT_NEAR(level.segments, expected * all, 2.5) << level.peak_db << " dBFS";
  }
  EXPECT_LT(levels[0].segments, levels[1].segments - 4);
  EXPECT_LT(levels[1].segments, all) << "the red lit below full scale";
}

// Six notes one after another, each held 1 s in a slot of its own, at both rates: every note at
// its key's fundamental (within 0.5 %), brighter at the filter envelope's peak than at its
// sustain, its level rising at the note-on, settling at the sustain, and below -80 dBFS once the
// release (0.3 s) and a margin of 50 ms have passed.
TEST_F(DefaultPlugin, NotesSoundAtTheirPitchWithTheirEnvelopes) {
  const std::vector<int> keys = {36, 48, 57, 69, 81, 96};
  constexpr double kSlot = 2.0, kStart = 0.05, kHeld = 1.0, kRelease = 0.3;
  std::string notes;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    notes += " --note " + std::to_string(keys[k]) + ":" + std::to_string(kStart + kSlot * k) + ":" +
             std::to_string(kHeld);
  }
  for (const int rate : {44100, 48000}) {
    const std::string name = "notes" + std::to_string(rate) + ".wav";
    Render(WAVORIC_DEFAULT_PLUGIN_PATH, name,
           "--rate " + std::to_string(rate) + " --seconds " + std::to_string(kSlot * keys.size()) +
               notes);
    const Audio audio = ReadWav(folder_ / name);
    ASSERT_EQ(audio.rate, rate);
    ASSERT_EQ(audio.channels.size(), 2u);
    const std::vector<float>& left = audio.channels[0];
    EXPECT_EQ(left, audio.channels[1]);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " key " << keys[k]);
      const double on = kStart + kSlot * k, off = on + kHeld;
      const double hz = KeyHz(keys[k]);
      const std::vector<float> held = Slice(left, on + 0.25, off - 0.05, rate);
      EXPECT_NEAR(wvtest::PitchFromFftPeak(held, rate) / hz, 1.0, 0.005);
      if (keys[k] <= 57) {
        const auto brightness = [&](const std::vector<float>& part) {
          return wvtest::GoertzelAmplitude(part, 5 * hz, rate) /
                 wvtest::GoertzelAmplitude(part, hz, rate);
        };
        EXPECT_GT(brightness(Slice(left, on + 0.005, on + 0.045, rate)), 1.5 * brightness(held));
      }
      // RMS per 10 ms from 20 ms before the note-on to the end of its slot.
      const double from = on - 0.02;
      const std::vector<double> rms =
          wvtest::RmsPerFrame(Slice(left, from, on - 0.05 + kSlot, rate), rate / 100);
      const auto at = [&](double seconds) {
        return rms[static_cast<std::size_t>((seconds - from) * 100.0)];
      };
      EXPECT_LT(at(on - 0.015), 1e-5) << "silent before the note";
      EXPECT_GT(at(on + 0.005), 100 * at(on - 0.015)) << "rises at the note-on";
      // Settled: three windows of whole periods (about 100 ms each) in the last 350 ms held
      // carry the same RMS within 5 %.
      const double window = std::max(1.0, std::round(0.1 * hz)) / hz;
      std::vector<double> settled;
      for (double t : {off - 0.35, off - 0.24, off - 0.13}) {
        settled.push_back(wvtest::Rms(Slice(left, t, t + window, rate)));
      }
      const double sustain = settled[0];
      EXPECT_GT(sustain, 0.01);
      for (double level : settled) EXPECT_NEAR(level / sustain, 1.0, 0.05);
      EXPECT_GT(at(off + 0.1), 0.3 * sustain) << "the release is gradual";
      for (double t = off + kRelease + 0.05; t < on - 0.05 + kSlot - 0.01; t += 0.01) {
        ASSERT_LT(at(t), 1e-4) << t - off << " s after the note-off";
      }
    }
  }
}

// A chord of three keys holds its three fundamentals, with little between them.
TEST_F(DefaultPlugin, AChordHoldsItsThreeFundamentals) {
  const std::vector<int> keys = {57, 61, 64};
  std::string notes;
  for (int key : keys) notes += " --note " + std::to_string(key) + ":0.05:1.0";
  Render(WAVORIC_DEFAULT_PLUGIN_PATH, "chord.wav", "--seconds 1.5" + notes);
  const Audio audio = ReadWav(folder_ / "chord.wav");
  ASSERT_EQ(audio.channels.size(), 2u);
  const std::vector<float> held = Slice(audio.channels[0], 0.4, 0.9, audio.rate);
  const double level = wvtest::GoertzelAmplitude(held, KeyHz(keys[0]), audio.rate);
  EXPECT_GT(level, 0.01);
  for (int key : keys) {
    EXPECT_GT(wvtest::GoertzelAmplitude(held, KeyHz(key), audio.rate), level * 0.3) << key;
  }
  EXPECT_LT(wvtest::GoertzelAmplitude(held, KeyHz(59), audio.rate), level * 0.1);
}

// A stamped plug-in passing its two inputs through its root container: the WAV it renders holds
// the input bit for bit, and sox reads it with the rate, channels, length, peaks and RMS levels
// the tool printed.
TEST_F(DefaultPlugin, APassThroughRenderReadsBackInSox) {
  if (Shell("sox --version").status != 0) GTEST_SKIP() << "sox is not installed";
  std::string said;
  const std::string plugin =
      wvtest::StampDesign(WAVORIC_PACK_PATH, WAVORIC_PLUGIN_PATH, wvtest::ThroughRootDesign(),
                          folder_, "through", &said);
  ASSERT_FALSE(plugin.empty()) << said;
  constexpr int kRate = 48000;
  constexpr int kFrames = 30000;
  std::vector<float> left(kFrames), right(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    left[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / kRate));
    right[i] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kRate));
  }
  std::string error;
  ASSERT_TRUE(wvtest::WriteWav((folder_ / "in.wav").string(), {left, right}, kRate, &error))
      << error;
  const Output said_by_tool =
      Render(plugin, "out.wav", "--block 441 --input " + (folder_ / "in.wav").string());
  const Audio audio = ReadWav(folder_ / "out.wav");
  ASSERT_EQ(audio.channels.size(), 2u);
  // The tool renders the input plus one second.
  ASSERT_EQ(audio.channels[0].size(), static_cast<std::size_t>(kFrames + kRate));
  EXPECT_EQ(Slice(audio.channels[0], 0, double(kFrames) / kRate, kRate), left);
  EXPECT_EQ(Slice(audio.channels[1], 0, double(kFrames) / kRate, kRate), right);

  std::smatch m;
  ASSERT_TRUE(std::regex_search(said_by_tool.text, m,
                                std::regex(R"(: (\d+) channels, (\d+) frames at (\d+) Hz)")))
      << said_by_tool.text;
  const std::string out = (folder_ / "out.wav").string();
  const auto sox_info = [&](const char* flag) {
    std::string text = Shell("sox --i " + std::string(flag) + " " + out, false).text;
    return text.substr(0, text.find_first_of("\r\n"));
  };
  EXPECT_EQ(sox_info("-c"), m[1].str());
  EXPECT_EQ(sox_info("-s"), m[2].str());
  EXPECT_EQ(sox_info("-r"), m[3].str());

  // sox's per-channel peak and RMS levels (dB) against the tool's per-channel figures.
  const std::string stats = Shell("sox -V1 " + out + " -n stats").text;
  const auto row = [&](const std::string& label) {
    std::smatch r;
    EXPECT_TRUE(std::regex_search(stats, r, std::regex(label + R"( +(\S+) +(\S+) +(\S+))")))
        << stats;
    return std::vector<double>{std::stod(r[2].str()), std::stod(r[3].str())};
  };
  const std::vector<double> peaks_db = row("Pk lev dB");
  const std::vector<double> rms_db = row("RMS lev dB");
  const std::regex channel_line(R"(channel (\d): peak ([0-9.]+) .*RMS ([0-9.]+))");
  int channels_seen = 0;
  for (auto it =
           std::sregex_iterator(said_by_tool.text.begin(), said_by_tool.text.end(), channel_line);
       it != std::sregex_iterator(); ++it, ++channels_seen) {
    const int c = std::stoi((*it)[1].str()) - 1;
    ASSERT_TRUE(c == 0 || c == 1);
    EXPECT_NEAR(20 * std::log10(std::stod((*it)[2].str())), peaks_db[c], 0.01) << c;
    EXPECT_NEAR(20 * std::log10(std::stod((*it)[3].str())), rms_db[c], 0.01) << c;
  }
  EXPECT_EQ(channels_seen, 2);
}

}  // namespace
}  // namespace default_plugin_test
