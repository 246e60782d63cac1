// The built wavoric-render, run as a user would, against real plug-ins and bad input.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/measure.h"
#include "tests/support/test_vst_plugin.h"
#include "tests/support/wav_reader.h"
#include "tests/tools/debian_plugins.h"
#include "tests/tools/midi_bytes.h"
#include "tests/tools/tool_run.h"

namespace render_tool_test {
namespace {

namespace fs = std::filesystem;

std::string BinaryDir() {
  const char* dir = std::getenv("WAVORIC_BINARY_DIR");
  return dir ? dir : ".";
}

using Result = wvtest::ToolResult;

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

  // Runs the tool in `folder` (the test's own current folder when empty).
  Result Run(std::vector<std::string> args, const fs::path& folder = {}) const {
    args.insert(args.begin(), BinaryDir() + "/tools/render/wavoric-render");
    return wvtest::RunTool(std::move(args), dir_, folder);
  }

  fs::path dir_;
};

using wvtest::Audio;
using wvtest::ReadWav;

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

TEST_F(RenderTool, ProgressShowsWhenARenderTakesSecondsOfWallTime) {
  // 60 blocks of 50 ms: three seconds of wall time for 0.12 s of audio.
  const std::string slow = wvtest::TestVstPlugin::Path();
  ::setenv("WAVORIC_TEST_PLUGIN", "hostile", 1);
  ::setenv("WAVORIC_TEST_PLUGIN_BLOCK_MS", "50", 1);
  const Result r =
      Run({slow, "-o", Temp("slow.wav"), "--rate", "1000", "--block", "2", "--seconds", "0.12"});
  ::unsetenv("WAVORIC_TEST_PLUGIN_BLOCK_MS");
  ::unsetenv("WAVORIC_TEST_PLUGIN");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto first = r.err.find("rendering: ");
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendering: 100%"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("rendering: ", first + 1), std::string::npos) << "one line only: " << r.err;

  // Twelve seconds of audio that render in a moment report nothing.
  REQUIRE_PLUGIN(kKars);
  const Result fast =
      Run({kKars, "-o", Temp("long.wav"), "--rate", "8000", "--block", "4000", "--seconds", "12"});
  ASSERT_EQ(fast.exit_code, 0) << fast.err;
  EXPECT_EQ(fast.err.find("rendering: "), std::string::npos) << fast.err;
  EXPECT_NE(fast.out.find("time: plug-in "), std::string::npos) << fast.out;
}

// A plug-in whose program is named to clear the screen, colour it and write a line of its own:
// the report prints the name escaped, and no control byte but its line ends.
TEST_F(RenderTool, APluginsProgramNameCannotRewriteTheReport) {
  ::setenv("WAVORIC_TEST_PLUGIN", "hostile", 1);
  ::setenv("WAVORIC_TEST_PLUGIN_PROGRAM_NAME", "\x1b[2J\x1b[H\x1b[31mP\x07\nch 1", 1);
  const Result r = Run({wvtest::TestVstPlugin::Path(), "-o", Temp("named.wav"), "--rate", "1000",
                        "--seconds", "0.05"});
  ::unsetenv("WAVORIC_TEST_PLUGIN_PROGRAM_NAME");
  ::unsetenv("WAVORIC_TEST_PLUGIN");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("program: 0 \"%1B[2J%1B[H%1B[31mP%07%0Ach 1\"\n"), std::string::npos)
      << r.out;
  for (const char c : r.out + r.err) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << "a control byte: " << r.out;
  }
}

// A variable-length quantity of a Standard MIDI File.
wvtest::MidiBytes VarLen(std::uint32_t value) {
  wvtest::MidiBytes bytes{static_cast<std::uint8_t>(value & 0x7F)};
  while ((value >>= 7) != 0)
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return bytes;
}

// One track of `events` in a format-0 file of the given division.
wvtest::MidiBytes OneTrackFile(int division, const wvtest::MidiBytes& events) {
  wvtest::MidiBytes file = wvtest::SmfFile(0, division, {});
  file[11] = 1;  // one track
  const auto n = static_cast<std::uint32_t>(events.size());
  file.insert(file.end(), {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                           std::uint8_t(n >> 8), std::uint8_t(n)});
  file.insert(file.end(), events.begin(), events.end());
  return file;
}

TEST_F(RenderTool, EventsFarAwayNeitherLengthenTheRenderNorWrapToItsStart) {
  const std::string fixture = wvtest::TestVstPlugin::Path();
  ::setenv("WAVORIC_TEST_PLUGIN", "hostile", 1);
  // A note an hour in (120 beats per minute, 96 ticks a beat): without --seconds the render stops
  // at ten minutes and says so.
  wvtest::MidiBytes hour = VarLen(3600 * 192);
  hour.insert(hour.end(), {0x90, 69, 100});
  const auto late = Temp("late.mid");
  WriteBytes(late, OneTrackFile(96, hour));
  const Result capped = Run({fixture, "-o", Temp("capped.wav"), "--rate", "1000", "--midi", late});
  ::unsetenv("WAVORIC_TEST_PLUGIN");
  ASSERT_EQ(capped.exit_code, 0) << capped.err;
  EXPECT_NE(capped.err.find("the last event is at 3600.0 s; rendering 600 s"), std::string::npos)
      << capped.err;
  EXPECT_NE(capped.out.find("600000 frames"), std::string::npos) << capped.out;

  // A note after 4000 of the longest deltas at the slowest tempo, one tick a beat: some 1e13
  // seconds in, past what a frame number can hold at this rate. It must not sound at the start.
  REQUIRE_PLUGIN(kKars);
  wvtest::MidiBytes far = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 4000; ++i) {
    far.insert(far.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});  // an empty text event
  }
  far.insert(far.end(), {0x00, 0x90, 69, 100});
  const auto distant = Temp("distant.mid");
  WriteBytes(distant, OneTrackFile(1, far));
  const auto wav = Temp("distant.wav");
  const Result r =
      Run({kKars, "-o", wav, "--rate", "768000", "--seconds", "0.2", "--midi", distant});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Audio audio = ReadWav(wav);
  ASSERT_EQ(audio.channels.size(), 1u);
  EXPECT_EQ(wvtest::Rms(audio.channels[0]), 0.0);
}

TEST_F(RenderTool, AnInputIsReadByWhatItHoldsNotByWhatItsHeaderClaims) {
  REQUIRE_PLUGIN(kGigaverb);
  // A real FLAC file of 0.2 s whose header then claims 2^28 samples (a gigabyte of floats).
  const int rate = 22050;
  const auto flac = Temp("claims.flac");
  {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(flac.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const std::vector<float> tone(rate / 5, 0.25f);
    sf_writef_float(file, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(file);
  }
  std::fstream patch(flac, std::ios::in | std::ios::out | std::ios::binary);
  // STREAMINFO: the total sample count is the low 36 bits of the 8 bytes at offset 18.
  patch.seekg(18);
  std::uint8_t field[8];
  patch.read(reinterpret_cast<char*>(field), 8);
  const std::uint64_t claimed = std::uint64_t{1} << 28;
  field[3] = static_cast<std::uint8_t>((field[3] & 0xF0) | ((claimed >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) field[4 + i] = static_cast<std::uint8_t>(claimed >> (24 - 8 * i));
  patch.seekp(18);
  patch.write(reinterpret_cast<const char*>(field), 8);
  patch.close();

  const auto out = Temp("out.wav");
  const Result r = Run({kGigaverb, "-o", out, "--input", flac});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(r.max_rss_kb, 512 * 1024) << "the header's count was trusted";
  const Audio audio = ReadWav(out);
  ASSERT_EQ(audio.channels.size(), 2u);
  EXPECT_EQ(audio.channels[0].size(), static_cast<std::size_t>(rate / 5 + rate));
}

TEST_F(RenderTool, BadInputGivesOneErrorLineAndFails) {
  const auto text = Temp("text.so");
  std::ofstream(text) << "not a library\n";
  const auto bad_mid = Temp("bad.mid");
  WriteBytes(bad_mid, {'M', 'T', 'h', 'd', 0,   0,   0, 6, 0, 0, 0,    1,
                       0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, 9, 0x00, 0x90});
  const auto bad_wav = Temp("bad.wav");
  std::ofstream(bad_wav) << "RIFF....WAVEnonsense";
  // A 46-byte WAV file of one sample claiming a billion samples a second.
  const auto fast_wav = Temp("fast.wav");
  {
    const std::uint32_t claimed = 1000000000;
    auto le = [](std::uint32_t v) {
      return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                       std::uint8_t(v >> 24)};
    };
    std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 38, 0, 0, 0, 'W', 'A', 'V', 'E',
                                     'f', 'm', 't', ' ', 16, 0, 0, 0, 1,   0,   1,   0};
    for (std::uint8_t b : le(claimed)) wav.push_back(b);
    for (std::uint8_t b : le(claimed * 2)) wav.push_back(b);
    wav.insert(wav.end(), {2, 0, 16, 0, 'd', 'a', 't', 'a', 2, 0, 0, 0, 0x10, 0x00});
    WriteBytes(fast_wav, wav);
  }
  const auto good_wav = Temp("good.wav");
  WriteMonoWav(good_wav, std::vector<float>(100, 0.25f), 44100);
  const std::string null_entry = wvtest::TestVstPlugin::Path();
  const std::string out = Temp("out.wav");
  struct Case {
    std::vector<std::string> args;
    const char* says;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {{"/nonexistent/plugin.so", "-o", out}, "Can't load VST Plugin(", 1},
      {{text, "-o", out}, "Can't load VST Plugin(", 1},
      {{null_entry, "-o", out}, "(not a vst plugin)", 1},
      {{kKars, "-o", out, "--midi", bad_mid}, "bad MIDI file", 1},
      {{kKars, "-o", out, "--midi", Temp("missing.mid")}, "cannot open MIDI file", 1},
      {{kKars, "-o", out, "--input", bad_wav}, "cannot read audio file", 1},
      {{kKars, "-o", out, "--input", fast_wav}, "bad sample rate 1000000000", 1},
      {{kKars, "-o", out, "--note", "200:0:1"}, "bad --note", 2},
      {{kKars, "-o", out, "--note", "60:0"}, "bad --note", 2},
      {{kKars, "-o", out, "--seconds", "1,5"}, "bad --seconds", 2},
      {{kKars, "-o", out, "--frobnicate"}, "unknown option", 2},
      {{kKars, "-o", out, "--program", "-1"}, "bad --program", 2},
      {{kKars, "-o", out, "--program", "999"}, "--program 999: the plug-in has ", 1},
      {{kKars}, "missing -o OUT.wav", 2},
      {{"-o", out}, "usage: wavoric-render", 2},
      {{kKars, "-o", out, "--input", good_wav}, "the plug-in has no audio inputs", 1},
  };
  // The test plug-in in the tool's own process: its entry answers no effect.
  ::setenv("WAVORIC_TEST_PLUGIN", "null", 1);
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    SCOPED_TRACE(c.args[0] + " ... " + c.args.back());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.rfind("wavoric-render: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  ::unsetenv("WAVORIC_TEST_PLUGIN");
}

// A plug-in named without "/" is the file in the current folder (not one the loader's search path
// finds); the output's "fmt " chunk has 18 bytes for format 3 (cbSize 0) and a "fact" chunk
// follows, so sox reads it without a warning.
TEST_F(RenderTool, APluginNameIsAFileHereAndSoxReadsTheOutputQuietly) {
  REQUIRE_PLUGIN(kKars);
  fs::copy_file(kKars, Temp("here.so"));
  const Result r =
      Run({"here.so", "-o", "out.wav", "--note", "60:0:0.1", "--seconds", "0.2"}, dir_);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::ifstream in(Temp("out.wav"), std::ios::binary);
  const std::vector<std::uint8_t> head((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  ASSERT_GE(head.size(), 58u);
  auto le16 = [&](std::size_t at) { return head[at] | (head[at + 1] << 8); };
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(le16(at)) | (static_cast<std::uint32_t>(le16(at + 2)) << 16);
  };
  EXPECT_EQ(std::string(head.begin() + 12, head.begin() + 16), "fmt ");
  EXPECT_EQ(le32(16), 18u);
  EXPECT_EQ(le16(20), 3);
  EXPECT_EQ(le16(36), 0) << "cbSize";
  EXPECT_EQ(std::string(head.begin() + 38, head.begin() + 42), "fact");
  EXPECT_EQ(le32(46), 8820u);
  EXPECT_EQ(std::string(head.begin() + 50, head.begin() + 54), "data");
  EXPECT_EQ(le32(54), 8820u * 4);
  EXPECT_EQ(le32(4), head.size() - 8);
  const Audio audio = ReadWav(Temp("out.wav"));
  EXPECT_EQ(audio.channels.at(0).size(), 8820u);
  FILE* sox = popen(("sox --i " + Temp("out.wav").string() + " 2>&1").c_str(), "r");
  ASSERT_NE(sox, nullptr);
  std::string said;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, sox) != nullptr) said += buffer;
  EXPECT_EQ(pclose(sox), 0);
  EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
  EXPECT_NE(said.find("32-bit Floating Point PCM"), std::string::npos) << said;
}

}  // namespace

}  // namespace render_tool_test

#undef REQUIRE_PLUGIN
