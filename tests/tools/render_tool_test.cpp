// The built wavoric-render, run as a user would, against real plug-ins and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/debian_plugins.h"
#include "tests/tools/midi_bytes.h"
#include "tests/tools/pitch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string BinaryDir() {
  const char* dir = std::getenv("WAVORIC_BINARY_DIR");
  return dir ? dir : ".";
}

struct Result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RenderTool : public testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() / ("wavoric_render_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Temp(const std::string& name) const { return dir_ / name; }

  Result Run(std::vector<std::string> args) const {
    const std::string exe = BinaryDir() + "/tools/render/wavoric-render";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = Temp("stdout.txt"), err = Temp("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Result result;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
  }

  fs::path dir_;
};

struct Audio {
  int rate = 0;
  std::vector<std::vector<float>> channels;
};

Audio ReadWav(const fs::path& path) {
  Audio audio;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return audio;
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  audio.rate = info.samplerate;
  audio.channels.assign(info.channels, std::vector<float>(info.frames));
  for (sf_count_t f = 0; f < info.frames; ++f) {
    for (int c = 0; c < info.channels; ++c)
      audio.channels[c][f] = interleaved[f * info.channels + c];
  }
  return audio;
}

void WriteMonoWav(const fs::path& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

#define REQUIRE_PLUGIN(path) \
  if (!fs::exists(path)) GTEST_SKIP() << path << " not installed (scripts/setup installs it)";

TEST_F(RenderTool, RendersANoteAtItsPitchAndReportsLevels) {
  REQUIRE_PLUGIN(kKars);
  const auto wav = Temp("kars.wav");
  const Result r =
      Run({kKars, "-o", wav, "--rate", "48000", "--block", "300", "--note", "64:0.05:0.3:110"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.rate, 48000);
  ASSERT_EQ(audio.channels.size(), 1u);
  // Default length: the last note's end plus one second.
  EXPECT_EQ(audio.channels[0].size(), static_cast<std::size_t>(1.35 * 48000));
  const std::span<const float> note(audio.channels[0].data() + 48000 / 10, 48000 / 5);
  EXPECT_EQ(wvtest::NearestKey(wvtest::EstimatePitch(note, 48000)), 64);
  EXPECT_NE(r.out.find("channel 1: peak "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RMS "), std::string::npos) << r.out;
}

TEST_F(RenderTool, PlaysAStandardMidiFile) {
  REQUIRE_PLUGIN(kKars);
  // One note of key 69 for half a second at 120 beats per minute.
  const auto mid = Temp("a.mid");
  WriteBytes(mid, wvtest::SmfFile(0, 480,
                                  {wvtest::Track({0x00, 0x90, 69, 100, 0x83, 0x60, 0x80, 69, 0,
                                                  0x00, 0xFF, 0x2F, 0x00})}));
  const auto wav = Temp("midi.wav");
  const Result r = Run({kKars, "-o", wav, "--midi", mid, "--seconds", "0.4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.channels.size(), 1u);
  ASSERT_EQ(audio.channels[0].size(), static_cast<std::size_t>(0.4 * 44100));
  const std::span<const float> note(audio.channels[0].data() + 4410, 8820);
  EXPECT_EQ(wvtest::NearestKey(wvtest::EstimatePitch(note, 44100)), 69);
}

TEST_F(RenderTool, AnEffectProcessesAnInputFile) {
  REQUIRE_PLUGIN(kGigaverb);
  const int rate = 22050;
  std::vector<float> sine(rate / 5);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = 0.5f * std::sin(i * 2 * M_PI * 330 / rate);
  const auto in = Temp("in.wav"), out = Temp("out.wav");
  WriteMonoWav(in, sine, rate);
  const Result r = Run({kGigaverb, "-o", out, "--input", in});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Audio audio = ReadWav(out);
  EXPECT_EQ(audio.rate, rate);  // the input's rate when --rate is not given
  ASSERT_EQ(audio.channels.size(), 2u);
  for (const auto& channel : audio.channels) {
    ASSERT_EQ(channel.size(), sine.size() + rate);  // the input plus one second
    EXPECT_GT(wvtest::Rms(std::span<const float>(channel).subspan(sine.size())), 1e-4);
  }
}

TEST_F(RenderTool, LongRendersReportProgress) {
  REQUIRE_PLUGIN(kKars);
  const Result r =
      Run({kKars, "-o", Temp("long.wav"), "--rate", "8000", "--block", "4000", "--seconds", "12"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("rendering: 50%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendering: 100%"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("time: plug-in "), std::string::npos) << r.out;
}

TEST_F(RenderTool, BadInputGivesOneErrorLineAndFails) {
  const auto text = Temp("text.so");
  std::ofstream(text) << "not a library\n";
  const auto bad_mid = Temp("bad.mid");
  WriteBytes(bad_mid, {'M', 'T', 'h', 'd', 0,   0,   0, 6, 0, 0, 0,    1,
                       0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0x90});
  const auto bad_wav = Temp("bad.wav");
  std::ofstream(bad_wav) << "RIFF....WAVEnonsense";
  const std::string null_entry = BinaryDir() + "/tests/tools/libwavoric_fixture_plugin_0.so";
  const std::string out = Temp("out.wav");
  struct Case {
    std::vector<std::string> args;
    const char* says;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{"/nonexistent/plugin.so", "-o", out}, "cannot load plug-in", 1},
      {{text, "-o", out}, "cannot load plug-in", 1},
      {{null_entry, "-o", out}, "returned no effect", 1},
      {{kKars, "-o", out, "--midi", bad_mid}, "bad MIDI file", 1},
      {{kKars, "-o", out, "--midi", Temp("missing.mid")}, "cannot open MIDI file", 1},
      {{kKars, "-o", out, "--input", bad_wav}, "cannot read audio file", 1},
      {{kKars, "-o", out, "--note", "200:0:1"}, "bad --note", 2},
      {{kKars, "-o", out, "--note", "60:0"}, "bad --note", 2},
      {{kKars, "-o", out, "--seconds", "1,5"}, "bad --seconds", 2},
      {{kKars, "-o", out, "--frobnicate"}, "unknown option", 2},
      {{kKars}, "usage: wavoric-render", 2},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.rfind("wavoric-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
