// A Standard MIDI File written by Debian's csvmidi (package midicsv) played through the default
// plug-in by wavoric-render: its notes sound at their times and keys, and a program change in the
// file selects the program the plug-in then reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/measure.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_reader.h"
#include "tools/designs/designs.h"

namespace midi_file_render_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCsvMidi = "/usr/bin/csvmidi";

// Times (seconds) where the level per 2 ms rises from below -60 dBFS to above -40 dBFS within
// 20 ms.
std::vector<double> Onsets(const std::vector<float>& samples, int rate) {
  const std::size_t frame = static_cast<std::size_t>(rate) / 500;
  const std::vector<double> rms = wvtest::RmsPerFrame(samples, frame);
  std::vector<double> onsets;
  for (std::size_t i = 1; i < rms.size(); ++i) {
    if (!(rms[i - 1] < 1e-3 && rms[i] >= 1e-3)) continue;
    for (std::size_t j = i; j < std::min(rms.size(), i + 10); ++j) {
      if (rms[j] > 1e-2) {
        onsets.push_back(static_cast<double>(i * frame) / rate);
        break;
      }
    }
  }
  return onsets;
}

TEST(MidiFileRender, ACsvMidiFilePlaysItsNotesAtTheirTimesAndSelectsItsProgram) {
  if (!fs::exists(kCsvMidi)) GTEST_SKIP() << kCsvMidi << " is not installed (scripts/setup)";
  const std::string plugin = WAVORIC_DEFAULT_PLUGIN_PATH;
  wvtest::RunFolder folder;

  // 480 ticks a beat at 120 beats per minute: 960 ticks a second. Four notes of 0.3 s, 0.75 s
  // apart; the program change to program 2 lies between the second and the third.
  struct Note {
    int key;
    double start;
  };
  const std::vector<Note> notes = {{57, 0.25}, {69, 1.0}, {64, 1.75}, {76, 2.5}};
  std::ostringstream csv;
  csv << "0, 0, Header, 1, 2, 480\n"
         "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
         "2, 0, Start_track\n";
  std::vector<std::pair<int, std::string>> events;
  for (const Note& n : notes) {
    const int on = static_cast<int>(std::lround(n.start * 960));
    events.push_back({on, "Note_on_c, 0, " + std::to_string(n.key) + ", 100"});
    events.push_back({on + 288, "Note_off_c, 0, " + std::to_string(n.key) + ", 0"});
  }
  events.push_back({static_cast<int>(1.5 * 960), "Program_c, 0, 2"});
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [tick, text] : events) csv << "2, " << tick << ", " << text << "\n";
  csv << "2, " << events.back().first << ", End_track\n0, 0, End_of_file\n";
  const fs::path csv_file = folder.path() / "phrase.csv", mid = folder.path() / "phrase.mid";
  std::ofstream(csv_file) << csv.str();
  ASSERT_EQ(wvtest::RunProgram({kCsvMidi, csv_file.string(), mid.string()},
                               folder.path() / "csvmidi.txt"),
            0)
      << wvtest::ReadText(folder.path() / "csvmidi.txt");

  const fs::path wav = folder.path() / "phrase.wav", said = folder.path() / "render.txt";
  ASSERT_EQ(wvtest::RunProgram(
                {WAVORIC_RENDER_PATH, plugin, "-o", wav.string(), "--midi", mid.string()}, said),
            0)
      << wvtest::ReadText(said);
  const std::string report = wvtest::ReadText(said);
  const std::u16string name = wvdesigns::DefaultProgramNames()[2];
  EXPECT_NE(report.find("program: 2 \"" + std::string(name.begin(), name.end()) + "\""),
            std::string::npos)
      << report;

  const wvtest::Audio audio = wvtest::ReadWav(wav);
  ASSERT_EQ(audio.rate, 44100);
  ASSERT_EQ(audio.channels.size(), 2u);
  const int rate = audio.rate;
  const std::vector<float>& samples = audio.channels[0];
  // The last note-off plus one second.
  EXPECT_EQ(samples.size(), static_cast<std::size_t>(std::lround((2.5 + 0.3 + 1.0) * rate)));
  const std::vector<double> onsets = Onsets(samples, rate);
  ASSERT_EQ(onsets.size(), notes.size()) << ::testing::PrintToString(onsets);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(notes[i].key);
    EXPECT_NEAR(onsets[i], notes[i].start, 0.005);
    const std::span<const float> held(
        samples.data() + static_cast<std::size_t>((notes[i].start + 0.1) * rate),
        static_cast<std::size_t>(0.15 * rate));
    EXPECT_EQ(wvtest::NearestKey(wvtest::EstimatePitch(held, rate)), notes[i].key);
  }
}

}  // namespace
}  // namespace midi_file_render_test
