// "Audio In", "Wave Player", "Audio Out" and "Wave Recorder" on the module bench with real WAVE
// files (made by sox at test time, read back by sox and soxi), and the output base's chunked
// device writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/common/ug_soundcard_base.h"
#include "modules/files/ug_wave_in.h"
#include "modules/files/ug_wave_out.h"
#include "tests/support/bench_files.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace wave_modules_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using wvtest::Chunk;
using wvtest::FormatChunk;
using wvtest::ListChunk;

// The top byte is made unsigned before the shift, since moving a byte of 128 or more up by 24 bits
// would not fit a signed int. The caller makes sure that four bytes are there.
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// The cast brings the sign back: bytes 00 C0 make 0xC000, which reads as -16384.
std::int16_t Le16(const Bytes& b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | b[at + 1] << 8);
}

// The 16-bit mono samples of a canonical 44-byte-header file, as floats.
std::vector<float> Samples16(const Bytes& file, std::size_t data_at) {
  std::vector<float> out;
  // Reads to the end of the file, not to the end of the data chunk, so it suits files with nothing
  // after their data. An odd last byte is ignored.
  for (std::size_t i = data_at; i + 1 < file.size(); i += 2)
    out.push_back(Le16(file, i) / 32768.0f);
  return out;
}

// A match anywhere in a text is enough, since a message box may hold more than the words looked
// for.
bool Contains(const std::vector<std::u16string>& texts, std::u16string_view part) {
  for (const auto& text : texts) {
    if (text.find(part) != std::u16string::npos) return true;
  }
  return false;
}

// The parameter is the host's block size. Each test runs at every size listed, and its
// expectations must hold however the samples are cut into blocks.
class WaveInTest : public testing::TestWithParam<int> {
 protected:
  WaveInTest() : bench(GetParam()) { RegisterBuiltInModulesInto(bench.Registry(), {}); }

  // "Audio In" in file mode, playing `name` with the pitch given (a NaN pitch: "Pitch Shift"
  // left to the caller to drive).
  ug_wave_in* AudioIn(std::u16string name, double pitch = 0.5) {
    // The gate is left to the caller, as it decides when playing starts. Names may come without an
    // extension: "a" finds a.wav.
    auto* in = bench.AddAs<ug_wave_in>(u"Audio In");
    bench.Drive(in, u"Mode").Hold(ug_wave_in::kFile);
    bench.Drive(in, u"File Name").HoldText(std::move(name));
    if (!std::isnan(pitch)) bench.Drive(in, u"Pitch Shift").Hold(pitch);
    return in;
  }

  wvtest::ModuleBench bench;
};

// 0.05 s at 44100 Hz is 2205 frames, so 8000 samples run well past the end of the data.
TEST_P(WaveInTest, PlaysAtHalfScaleOneFrameOnAndStopsAfterTheData) {
  const std::string path = bench.Files().Sox("a.wav", "-r 44100 -b 16 -c 1", "synth 0.05 sine 440");
  const std::vector<float> input = Samples16(wvtest::ReadFileBytes(path), 44);
  ASSERT_EQ(input.size(), 2205u);
  ug_wave_in* in = AudioIn(u"a");
  bench.Drive(in, u"Gate").Hold(1.0);
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  wvtest::Recorder& right = bench.Record(in, u"Right Out");
  bench.Run(8000);
  // Steps carry 24 fraction bits, so 2^24 moves one whole frame per output sample.
  EXPECT_EQ(in->step(), 1u << 24);
  // At a step of one frame the first output is the second sample: each output advances first.
  for (std::size_t n = 0; n + 1 < input.size(); ++n) {
    ASSERT_NEAR(left.samples[n], 0.5f * input[n + 1], 1e-6) << n;
    ASSERT_EQ(right.samples[n], left.samples[n]) << n;
  }
  // The taps reach the last frames for a few samples more; then silence.
  for (std::size_t n = input.size() - 1; n < input.size() + 4; ++n) {
    ASSERT_NEAR(left.samples[n], 0.0f, 1e-6) << n;
  }
  // Exactly 0 from here on, unlike the few samples before, where a small remainder is accepted.
  for (std::size_t n = input.size() + 4; n < 8000; ++n) ASSERT_EQ(left.samples[n], 0.0f) << n;
  ASSERT_FALSE(left.states.empty());
  EXPECT_NE(left.states.back().state, ST_RUN);  // a stop reaches inputs as a held value
  // The stop may not come before the last frame has been used, but it may come up to 4096 samples
  // late.
  EXPECT_GE(left.states.back().time, static_cast<SampleTime>(input.size()) - 1);
  EXPECT_LT(left.states.back().time, static_cast<SampleTime>(input.size()) + 4096);
  bench.Run(2000);
  EXPECT_EQ(bench.Allocations(), 0);
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

// Full scale on the left and half scale, negated, on the right give 0.49998 and -0.25 after the
// player's halving, so swapped or mixed channels would show at once.
TEST_P(WaveInTest, StereoChannelsReachTheirOwnOutputsFromAnEmbeddedFile) {
  Bytes frames;
  for (int i = 0; i < 100; ++i) {
    wvtest::PutLe16(frames, 32767);
    wvtest::PutLe16(frames, static_cast<std::uint16_t>(-16384));
  }
  // The file is embedded under a full path with an extension but asked for as "stereo", so the
  // lookup has to match on the bare name.
  bench.Files().Embed(
      u"C:\\wav\\stereo.wav",
      ListChunk("RIFF", "WAVE", {FormatChunk(1, 2, 44100, 16), Chunk("data", frames)}));
  ug_wave_in* in = AudioIn(u"stereo");
  bench.Drive(in, u"Gate").Hold(1.0);
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  wvtest::Recorder& right = bench.Record(in, u"Right Out");
  bench.Run(200);
  // Sample 50 is in the middle of the 100 frames, away from both ends, where interpolation would
  // mix in silence.
  EXPECT_NEAR(left.samples[50], 0.49998f, 1e-5);
  EXPECT_NEAR(right.samples[50], -0.25f, 1e-6);
}

TEST_P(WaveInTest, EachRisingEdgeRestartsFromTheBeginning) {
  bench.Files().Sox("a.wav", "-r 44100 -b 16 -c 1", "synth 0.05 sine 440");
  ug_wave_in* in = AudioIn(u"a");
  // High up to 300, low up to 600, then high again. The second edge arrives while the 2205 frames
  // are still playing, so it has to restart a running file, not only a finished one.
  bench.Drive(in, u"Gate").Stream([](SampleTime t) { return t < 300 || t >= 600 ? 1.0f : 0.0f; });
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  bench.Run(1500);
  for (int n = 0; n < 600; ++n) ASSERT_EQ(left.samples[600 + n], left.samples[n]) << n;
  EXPECT_NE(left.samples[400], 0.0f);  // a falling edge does not stop playback
}

TEST_P(WaveInTest, TheSmplLoopRepeatsWhileTheGateIsHeldThenPlaysToTheEnd) {
  // A sox file with a "smpl" chunk appended: loop frames 1000 to 2000 of 2205.
  Bytes file = wvtest::ReadFileBytes(
      bench.Files().Sox("l.wav", "-r 44100 -b 16 -c 1", "synth 0.05 sine 441"));
  // One loop record follows the chunk's 36 fixed bytes, and its start and end lie 8 and 12 bytes
  // into it, at 44 and 48. Everything else stays 0.
  Bytes loop(60, 0);
  const std::uint32_t start = 1000, end = 2000;
  std::memcpy(&loop[44], &start, 4);
  std::memcpy(&loop[48], &end, 4);
  const Bytes smpl = Chunk("smpl", loop);
  file.insert(file.end(), smpl.begin(), smpl.end());
  // The RIFF size counts all bytes after its first 8. Without this update the appended chunk would
  // lie outside the size that the file declares.
  const std::uint32_t riff_size = static_cast<std::uint32_t>(file.size() - 8);
  std::memcpy(&file[4], &riff_size, 4);
  bench.Files().Write("l.wav", file);
  ug_wave_in* in = AudioIn(u"l");
  bench.Drive(in, u"Gate").Stream([](SampleTime t) { return t < 20000 ? 1.0f : 0.0f; });
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  bench.Run(40000);
  // Held: sound long after the data's 2205 frames.
  EXPECT_GT(wvtest::Rms(std::span(left.samples).subspan(15000, 2000)), 0.2);
  // Released: on to the end, then silence and a stop.
  EXPECT_EQ(wvtest::Rms(std::span(left.samples).subspan(38000, 2000)), 0.0);
  ASSERT_FALSE(left.states.empty());
  EXPECT_NE(left.states.back().state, ST_RUN);  // a stop reaches inputs as a held value
  // The stop must belong to the released run to the end, not to a pass through the loop.
  EXPECT_GT(left.states.back().time, 20000);
}

// The file is 8-bit at half the engine's rate, so decoding and interpolation between frames are
// both part of the comparison.
TEST_P(WaveInTest, AnEmbeddedCopyPlaysSampleForSampleTheSame) {
  const std::string path =
      bench.Files().Sox("d.wav", "-r 22050 -b 8 -e unsigned-integer -c 1", "synth 0.1 sine 300");
  bench.Files().Embed(u"e.wav", wvtest::ReadFileBytes(path));
  ug_wave_in* disk = AudioIn(u"d");
  ug_wave_in* embedded = AudioIn(u"e");
  bench.Drive(disk, u"Gate").Hold(1.0);
  bench.Drive(embedded, u"Gate").Hold(1.0);
  wvtest::Recorder& a = bench.Record(disk, u"Left Out");
  wvtest::Recorder& b = bench.Record(embedded, u"Left Out");
  bench.Run(5000);
  EXPECT_EQ(disk->step(), 1u << 23);  // a 22050 Hz file at 44100 Hz
  // 2205 frames at half a frame per sample last 4410 samples, so this window is all sound. Without
  // the check, two silent outputs would pass as equal.
  EXPECT_GT(wvtest::Rms(std::span(a.samples).subspan(0, 4000)), 0.1);
  EXPECT_EQ(a.samples, b.samples);
}

TEST_P(WaveInTest, AMissingFileIsReportedOnceUntilTheNameChangesAndAnEmptyNameNotAtAll) {
  auto* in = bench.AddAs<ug_wave_in>(u"Audio In");
  bench.Drive(in, u"Mode").Hold(ug_wave_in::kFile);
  // The same name is sent again at 300 and must not bring a second message; the new name at 600
  // must. That makes two in all.
  bench.Drive(in, u"File Name").HoldText(u"gone").HoldText(u"gone", 300).HoldText(u"lost", 600);
  bench.Drive(in, u"Gate").Hold(1.0);
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  bench.Run(1000);
  const std::vector<std::u16string> shown = bench.MessageBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find(u"Can't open: gone. Check: filename is correct, check it's a WAVE "
                          u"file, check your directory settings (Audio/Preferences)"),
            std::u16string::npos);
  EXPECT_NE(shown[1].find(u"Can't open: lost."), std::u16string::npos);
  EXPECT_NE(left.states.back().state, ST_RUN);  // a stop reaches inputs as a held value

  // The empty name gets a bench of its own, so that its list of messages starts out empty.
  wvtest::ModuleBench quiet(GetParam());
  RegisterBuiltInModulesInto(quiet.Registry(), {});
  auto* silent = quiet.AddAs<ug_wave_in>(u"Wave Player");
  quiet.Files();
  quiet.Drive(silent, u"File Name").HoldText(u"");
  quiet.Run(500);
  EXPECT_TRUE(quiet.MessageBoxes().empty());
}

// A streaming "Pitch Shift" that jumps at sample 700 against the same values held (a held change
// at 700): sample for sample the same bits, mono and stereo, up and down, at speeds that refill
// the buffer many times over.
TEST_P(WaveInTest, AStreamingPitchPlaysAsTheSameValuesHeld) {
  bench.Files().Sox("mono.wav", "-r 44100 -b 16 -c 1", "synth 0.5 sine 440");
  bench.Files().Sox("stereo.wav", "-r 32000 -b 16 -c 2", "synth 0.5 sine 440 sine 660");
  struct Case {
    const char16_t* file;
    float before, after;
  };
  // A tenth of pitch is one octave, so 0.5 to 0.6 doubles the speed. From 0.37 to 0.93 it goes
  // from about 0.4 to about 20 frames a sample, which uses up the 22050 frames before the run
  // ends, so the end of the data is compared too.
  const Case cases[] = {
      {u"mono", 0.5f, 0.6f},   {u"mono", 0.37f, 0.93f},   {u"mono", 0.6f, 0.5f},
      {u"stereo", 0.5f, 0.6f}, {u"stereo", 0.93f, 0.41f},
  };
  constexpr SampleTime kJump = 700;
  // Each entry holds held left, held right, streamed left and streamed right, in that order; the
  // comparisons below index it by position.
  std::vector<std::array<wvtest::Recorder*, 4>> outputs;
  for (const Case& c : cases) {
    ug_wave_in* held = AudioIn(c.file, std::nan(""));
    bench.Drive(held, u"Pitch Shift").Hold(c.before).Hold(c.after, kJump);
    bench.Drive(held, u"Gate").Hold(1.0);
    ug_wave_in* streamed = AudioIn(c.file, std::nan(""));
    bench.Drive(streamed, u"Pitch Shift").Stream([c](SampleTime t) {
      return t < kJump ? c.before : c.after;
    });
    bench.Drive(streamed, u"Gate").Hold(1.0);
    outputs.push_back({&bench.Record(held, u"Left Out"), &bench.Record(held, u"Right Out"),
                       &bench.Record(streamed, u"Left Out"),
                       &bench.Record(streamed, u"Right Out")});
  }
  bench.Run(6000);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "case " << k);
    const auto& o = outputs[k];
    // Equal outputs prove nothing if both are silent, so the held one must carry sound.
    EXPECT_GT(wvtest::Rms(o[0]->samples), 0.1);
    for (std::size_t n = 0; n < 6000; ++n) {
      ASSERT_EQ(o[2]->samples[n], o[0]->samples[n]) << n;
      ASSERT_EQ(o[3]->samples[n], o[1]->samples[n]) << n;
    }
  }
  bench.Run(2000);  // the files are open: playing allocates nothing
  EXPECT_EQ(bench.Allocations(), 0);
}

// Runs every WaveInTest once for each host block size and names the runs after it.
INSTANTIATE_TEST_SUITE_P(HostBlocks, WaveInTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// The step is 2^24 times the file's rate over the engine's, times 2 to the power of 10 * (pitch -
// 0.5). A 22050 Hz file at pitch 0.5 gives 2^23; pitch 1.0 gives 2^5 times 2^24, which is 2^29. A
// NaN pitch gives 0, so playback stands still.
TEST(WaveIn, StepsFollowPitchAndRates) {
  struct Case {
    int file_rate;
    double pitch;
    std::uint32_t step;
    std::uint32_t tolerance;
  };
  const Case cases[] = {
      {44100, 0.5, 1u << 24, 0},
      {22050, 0.5, 1u << 23, 0},
      // 0.6 is not exact as a float: the step is 2^25 within the float's error.
      {44100, 0.6, 1u << 25, 8},
      {44100, 1.0, 1u << 29, 64},  // 5 octaves up
      {44100, 2.0, 1u << 31, 0},   // 15 octaves up: limited to 128 frames a sample
      {44100, std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file_rate << " Hz at " << c.pitch);
    wvtest::ModuleBench bench(64);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    bench.Files().Sox("s.wav", "-r " + std::to_string(c.file_rate) + " -b 16 -c 1",
                      "synth 0.01 sine 440");
    auto* in = bench.AddAs<ug_wave_in>(u"Wave Player");
    bench.Drive(in, u"File Name").HoldText(u"s.wav");
    bench.Drive(in, u"Pitch Shift").Hold(c.pitch);
    bench.Drive(in, u"Gate").Hold(1.0);
    // One block is enough for the file to be opened and the step to be set.
    bench.Run(64);
    EXPECT_NEAR(static_cast<double>(in->step()), c.step, c.tolerance);
  }
}

// The step law against the float formula with the library's power of two: within a millionth
// (and one unit for truncation) from 15 octaves down to the limit, NaN and the infinities, a file
// rate unlike the engine's; four at a time and one at a time give the same steps.
TEST(WaveIn, PitchStepsKeepTheLawWithinAMillionth) {
  wvtest::ModuleBench bench(64, 48000.0f);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Files().Sox("s.wav", "-r 44100 -b 16 -c 1", "synth 0.01 sine 440");
  auto* in = bench.AddAs<ug_wave_in>(u"Wave Player");
  bench.Drive(in, u"File Name").HoldText(u"s.wav");
  // PitchStep depends on the rate of the open file, so the file has to be opened by a run before
  // any step is asked for.
  bench.Run(64);
  ASSERT_EQ(in->reader().sample_rate(), 44100u);
  const auto law = [](float v) -> double {
    const float step = std::exp2((v - 0.5f) * 10.0f) / 48000.0f * 16777216.0f * 44100.0f;
    // Written as a negated comparison so that NaN, which compares false with everything, ends up
    // at 0 together with steps that underflow.
    if (!(step > 0.0f)) return 0;
    // 2^31, or 128 frames a sample, is the upper limit; an infinite pitch arrives here as well.
    return step >= 2147483648.0f ? 2147483648.0 : std::trunc(step);
  };
  std::vector<float> pitch = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f,
                              1.0f,          0.6f,     -0.5f,     2.0f,  1.6f,   1.7f};
  // Over 3000 values between -1 and 2, at a spacing that does not fall on round pitches.
  for (float v = -1.0f; v < 2.0f; v += 0.000917f) pitch.push_back(v);
  for (float v : pitch) {
    const double expected = law(v);
    ASSERT_NEAR(in->PitchStep(v), expected, expected * 1e-6 + 1) << v;
  }
  std::vector<std::uint32_t> steps(pitch.size());
  // The call lengths run from 1 to 9 and start over, so groups of four occur with every possible
  // remainder; 9 is two fours and one left over. The last call is cut to what remains.
  for (std::size_t at = 0, count = 1; at < pitch.size(); at += count, count = count % 9 + 1) {
    count = std::min(count, pitch.size() - at);
    in->PitchSteps(pitch.data() + at, static_cast<int>(count), steps.data() + at);
  }
  for (std::size_t k = 0; k < pitch.size(); ++k) {
    // Exact equality: the grouping must not change a single bit of a step.
    ASSERT_EQ(steps[k], in->PitchStep(pitch[k])) << pitch[k];
  }
}

TEST(WaveIn, APlayerWithoutAGateWirePlaysOnceFromTheStart) {
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Files().Sox("once.wav", "-r 44100 -b 16 -c 1", "synth 0.02 sine 440");
  auto* in = bench.AddAs<ug_wave_in>(u"Wave Player");
  bench.Drive(in, u"File Name").HoldText(u"once");
  // No wire drives the gate, so this default alone has to start the playing.
  bench.Pin(in, u"Gate")->SetDefault(u"10");  // as a design gives the pin's default
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  bench.Run(10000);
  EXPECT_GT(wvtest::Rms(std::span(left.samples).subspan(0, 800)), 0.1);
  // The file lasts 882 samples. Silence from 5000 on shows that a gate staying high does not start
  // it again.
  EXPECT_EQ(wvtest::Rms(std::span(left.samples).subspan(5000, 5000)), 0.0);
}

TEST(WaveIn, RefusedFilesShowTheirMessageAndStaySilent) {
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Files().Sox("four.wav", "-r 8000 -b 16 -c 4", "synth 0.01 sine 440");
  auto* in = bench.AddAs<ug_wave_in>(u"Wave Player");
  bench.Drive(in, u"File Name").HoldText(u"four");
  bench.Drive(in, u"Gate").Hold(1.0);
  wvtest::Recorder& left = bench.Record(in, u"Left Out");
  bench.Run(500);
  // The message must name the reason, four channels, and the output must stay at 0 although the
  // gate is high.
  EXPECT_TRUE(Contains(bench.MessageBoxes(), u"Multichannel WAVE file format is not supported"));
  EXPECT_EQ(wvtest::Rms(left.samples), 0.0);
}

// "Audio Out" and "Wave Recorder".
class WaveOutTest : public testing::Test {
 protected:
  WaveOutTest() : bench(64) { RegisterBuiltInModulesInto(bench.Registry(), {}); }

  // Format 0 records 16-bit integers and 1 records floats. The 4 seconds given by default lie
  // beyond the runs of the tests that use them, so the length does not interfere.
  ug_wave_out* Recorder(std::u16string name, double seconds = 4, int format = 0) {
    auto* out = bench.AddAs<ug_wave_out>(u"Wave Recorder");
    bench.Files();
    bench.Drive(out, u"File Name").HoldText(std::move(name));
    bench.Drive(out, u"Time Limit").Hold(seconds);
    bench.Drive(out, u"Format").Hold(format);
    return out;
  }

  wvtest::ModuleBench bench;
};

TEST_F(WaveOutTest, SixteenBitStereoHeaderAndSamples) {
  ug_wave_out* out = Recorder(u"take");
  // Covers the limits on both sides and NaN. 1.0 and 2.0 both become 32735, -1.0 and -2.0 both
  // become -32735, 0.25 becomes 0.25 * 32768 = 8192, and NaN is written as 0.
  const std::vector<float> left = {1.0f, 2.0f, -1.0f, 0.25f, -2.0f, std::nanf("")};
  bench.Drive(out, u"Left (Mono)").Stream(left);
  bench.Drive(out, u"Right").Stream([](SampleTime) { return 0.5f; });
  bench.Run(1000);
  EXPECT_EQ(out->flush_frames(), 512);
  // The file is read only after the stop, when the recording has been finished.
  bench.Stop();
  const Bytes file = wvtest::ReadFileBytes(bench.Files().PathOf("take.wav"));
  // A 44-byte header and 1000 frames of 4 bytes. The RIFF size below is 8 less, 4036, and the data
  // size is 4000.
  ASSERT_EQ(file.size(), 4044u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(file, 4), 4036u);
  EXPECT_EQ(Le32(file, 16), 16u);
  EXPECT_EQ(Le16(file, 20), 1);
  EXPECT_EQ(Le16(file, 22), 2);
  EXPECT_EQ(Le32(file, 24), 44100u);
  EXPECT_EQ(Le32(file, 28), 176400u);
  EXPECT_EQ(Le16(file, 32), 4);
  EXPECT_EQ(Le16(file, 34), 16);
  EXPECT_EQ(Le32(file, 40), 4000u);
  // The seventh value lies past the end of the streamed list, where the input is 0.
  const std::int16_t expected_left[] = {32735, 32735, -32735, 8192, -32735, 0, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Le16(file, 44 + 4 * i), expected_left[i]) << i;
  EXPECT_EQ(Le16(file, 46), 16384);  // right
}

TEST_F(WaveOutTest, MonoWithoutARightSourceFloatWithoutFactAndTheFlushIntervals) {
  struct Case {
    int format;
    bool stereo;
    // In each case a flush is 2048 bytes: 1024 frames of 2 bytes, 512 of 4, or 256 of 8.
    int flush_frames;
    // The format code in the header: 1 for integer PCM, 3 for IEEE float.
    std::size_t fmt_tag;
  };
  const Case cases[] = {
      {0, false, 1024, 1}, {0, true, 512, 1}, {1, true, 256, 3}, {1, false, 512, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.stereo);
    wvtest::ModuleBench local(64);
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* out = local.AddAs<ug_wave_out>(u"Wave Recorder");
    local.Files();
    local.Drive(out, u"File Name").HoldText(u"f");
    local.Drive(out, u"Format").Hold(c.format);
    // A length well past the run: the engine stops at the block after the recorder asks.
    local.Drive(out, u"Time Limit").Hold(1.0);
    local.Drive(out, u"Left (Mono)").Stream([](SampleTime t) { return 0.001f * (t % 100); });
    // With nothing connected to Right the recorder writes one channel, not a silent second one.
    if (c.stereo) local.Drive(out, u"Right").Stream([](SampleTime) { return -0.5f; });
    local.Run(3000);
    EXPECT_EQ(out->flush_frames(), c.flush_frames);
    local.Stop();
    const Bytes file = wvtest::ReadFileBytes(local.Files().PathOf("f.wav"));
    const int channels = c.stereo ? 2 : 1;
    const int bytes = c.format == 1 ? 4 : 2;
    // 3000 frames are not a whole number of flushes (mono 16-bit: two of 1024 and 952 over), so
    // the full size shows that the remainder is written at the stop.
    ASSERT_EQ(file.size(), 44u + 3000u * channels * bytes);  // "fmt " of 16, no "fact"
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(static_cast<std::size_t>(Le16(file, 20)), c.fmt_tag);
    EXPECT_EQ(Le16(file, 22), channels);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  }
}

TEST_F(WaveOutTest, TheStopIsRequestedAfterTheSampleTime) {
  ug_wave_out* out = Recorder(u"t", 0.01);
  bench.Drive(out, u"Left (Mono)").Stream([](SampleTime) { return 0.1f; });
  // Covers samples 0 to 439, one short of the stop time, so no request may have been made yet.
  bench.Run(440);
  EXPECT_EQ(out->stop_time(), 440);  // 0 + trunc(44100 x 0.01) - 1
  EXPECT_FALSE(bench.StopRequested());
  bench.Run(1);
  EXPECT_TRUE(bench.StopRequested());
}

TEST(WaveOut, LengthsThatAreNotANumberOrNegativeCountAsZeroAndHugeOnesAreLimited) {
  struct Case {
    double seconds;
    // Counted from 0 as length - 1, so a length of zero gives -1. The upper limit of 4 * 10^18
    // still fits a signed 64-bit time.
    SampleTime stop_time;
  };
  const Case cases[] = {
      {std::nan(""), -1}, {-5.0, -1}, {0.0, -1}, {1e300, 4000000000000000000 - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    wvtest::ModuleBench bench(64);
    RegisterBuiltInModulesInto(bench.Registry(), {});
    auto* out = bench.AddAs<ug_wave_out>(u"Wave Recorder");
    bench.Files();
    bench.Drive(out, u"File Name").HoldText(u"");
    bench.Drive(out, u"Time Limit").Hold(c.seconds);
    bench.Run(256);
    EXPECT_EQ(out->stop_time(), c.stop_time);
    // A stop time of -1 has already passed when the run begins, so the request must come within
    // these 256 samples; the limited length is far out of reach.
    EXPECT_EQ(bench.StopRequested(), c.stop_time < 256);
  }
}

// Reading the file with an independent program shows that the header and samples mean to others
// what the recorder intended, which the byte checks alone cannot.
TEST_F(WaveOutTest, SoxReadsWhatWasWritten) {
  ug_wave_out* out = Recorder(u"sine", 4, 0);
  bench.Drive(out, u"Left (Mono)").Stream([](SampleTime t) {
    return 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 441.0 * t / 44100.0));
  });
  // A silent but connected right input still counts as a source, which is why soxi reports two
  // channels.
  bench.Drive(out, u"Right").Stream([](SampleTime) { return 0.0f; });
  bench.Run(22050);
  bench.Stop();
  const std::string folder = bench.Files().folder();
  EXPECT_EQ(wvtest::RunCommand(folder, "soxi -r sine.wav"), "44100\n");
  EXPECT_EQ(wvtest::RunCommand(folder, "soxi -c sine.wav"), "2\n");
  EXPECT_EQ(wvtest::RunCommand(folder, "soxi -b sine.wav"), "16\n");
  EXPECT_EQ(wvtest::RunCommand(folder, "soxi -D sine.wav"), "0.500000\n");
  // Left's RMS: 0.5 / sqrt(2) = -9.03 dB.
  const std::string stats = wvtest::RunCommand(folder, "sox sine.wav -n remix 1 stats");
  EXPECT_NE(stats.find("RMS lev dB     -9.03"), std::string::npos) << stats;
}

TEST_F(WaveOutTest, AnEmptyNameWritesNothingButStillStops) {
  // 0.001 s is 44 frames, so the run of 100 goes past the length even though no file exists.
  ug_wave_out* out = Recorder(u"", 0.001);
  bench.Drive(out, u"Left (Mono)").Stream([](SampleTime) { return 0.1f; });
  bench.Run(100);
  EXPECT_TRUE(bench.StopRequested());
  bench.Stop();
  EXPECT_TRUE(std::filesystem::is_empty(bench.Files().folder()));
  EXPECT_TRUE(bench.MessageBoxes().empty());
}

// A recording that cannot be written stops alone and says so once: the engine is not asked to
// stop, neither then nor at the recording's length, and the instrument beside it plays on.
TEST_F(WaveOutTest, AFailedRecordingStopsAloneAndTheInstrumentPlaysOn) {
  // ".." names a folder, so opening it for writing fails.
  ug_wave_out* out = Recorder(u"..", 0.01);
  bench.Drive(out, u"Left (Mono)").Stream([](SampleTime) { return 0.1f; });
  ug_base* instrument = bench.Add(u"Pan");
  // The signal is never 0, so the check on the last sample cannot fail by chance when the Pan
  // module is still playing.
  bench.Drive(instrument, u"Input").Stream([](SampleTime t) { return 0.001f * (t % 50 + 1); });
  bench.Drive(instrument, u"Pan").Hold(0);
  bench.Drive(instrument, u"Volume").Hold(1.0);
  wvtest::Recorder& played = bench.Record(instrument, u"Left Out");
  bench.Run(2000);  // well past 441 frames
  EXPECT_FALSE(bench.StopRequested());
  const std::vector<std::u16string> shown = bench.MessageBoxes();
  // Counts the messages, as the failure must be reported exactly once over the whole run, not
  // again in later blocks.
  EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                          [](const std::u16string& m) {
                            return m.find(u"File open error : ..") != std::u16string::npos;
                          }),
            1);
  EXPECT_NE(played.samples[1999], 0.0f);
}

TEST_F(WaveOutTest, AWriteErrorStopsTheRecordingAloneAndKeepsThePreviousFile) {
  const Bytes previous = {'o', 'l', 'd'};
  bench.Files().Write("take.wav", previous);
  ug_wave_out* out = Recorder(u"take", 0.05);
  bench.Drive(out, u"Left (Mono)").Stream([](SampleTime) { return 0.1f; });
  // Files may grow to 3000 bytes: the third flush fails (a write past the limit is refused
  // with EFBIG once SIGXFSZ is ignored).
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 3000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bench.Run(4000);  // past the length, 2205 frames
  // Taken before Stop, so that it shows what the recorder asked for during the run.
  const bool stop_requested = bench.StopRequested();
  bench.Stop();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit and the signal handler belong to the whole process, so both are put back before the
  // checks and the tests that follow.
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(stop_requested);
  const std::vector<std::u16string> shown = bench.MessageBoxes();
  EXPECT_TRUE(Contains(shown, u"Error writing file"));
  // The header fitted under the limit, so the failure has to be reported as one of the data.
  EXPECT_FALSE(Contains(shown, u"Error writing file header"));
  // The old bytes are still under the final name, so a recording that fails must not have replaced
  // or shortened that file.
  EXPECT_EQ(wvtest::ReadFileBytes(bench.Files().PathOf("take.wav")), previous);
}

// The file ends at its length, trunc(rate x time) frames, however far the blocks run past it
// before the engine stops (0.2 s at 44.1 kHz is 8820 frames, in blocks of 512).
TEST_F(WaveOutTest, TheFileEndsAtItsLength) {
  for (const int format : {0, 1}) {
    SCOPED_TRACE(format);
    wvtest::ModuleBench local(64);
    RegisterBuiltInModulesInto(local.Registry(), {});
    auto* out = local.AddAs<ug_wave_out>(u"Wave Recorder");
    local.Files();
    local.Drive(out, u"File Name").HoldText(u"limit");
    local.Drive(out, u"Time Limit").Hold(0.2);
    local.Drive(out, u"Format").Hold(format);
    local.Drive(out, u"Left (Mono)").Stream([](SampleTime t) { return 0.001f * (t % 100); });
    local.Drive(out, u"Right").Stream([](SampleTime) { return -0.5f; });
    // 396 frames more than the length of 8820, so the last block has to be written in part only.
    for (int block = 0; block < 18; ++block) local.Run(512);  // 9216 frames
    EXPECT_TRUE(local.StopRequested());
    local.Stop();
    const Bytes file = wvtest::ReadFileBytes(local.Files().PathOf("limit.wav"));
    // Two channels of 4 bytes for floats or 2 bytes for 16-bit samples.
    const std::uint32_t frame_bytes = format == 1 ? 8 : 4;
    EXPECT_EQ(Le32(file, 40), 8820u * frame_bytes);
    EXPECT_EQ(file.size(), 44u + 8820u * frame_bytes);
  }
}

// A global, because the clock is handed over as a plain function pointer, which cannot carry state
// of its own.
double g_clock_now = 0.0;
double FakeClock() { return g_clock_now; }

TEST(WaveOut, StatisticsCompareRenderedWithElapsedTime) {
  wvtest::ModuleBench bench(64, 1000.0f);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* out = bench.AddAs<ug_wave_out>(u"Audio Out");
  out->SetStatsClock(&FakeClock);
  bench.Files();
  bench.Drive(out, u"Mode").Hold(ug_wave_out::kNoAudio);
  bench.Drive(out, u"Sample Time").Hold(10.0);
  bench.Drive(out, u"Report Stats").Hold(1.0);
  // Set before the run, so the statistics start at 100.0. The change to 102.5 before Stop makes
  // 2.5 s elapsed, and 10000 samples at 1000 Hz are 10 s of sound: 10 / 2.5 gives 400%.
  g_clock_now = 100.0;
  bench.Run(10000);
  g_clock_now = 102.5;
  bench.Stop();
  EXPECT_TRUE(Contains(bench.MessageBoxes(),
                       u"10.0 seconds of sound rendered in 2.50 s.  Efficiency = 400.00%\n"));
  EXPECT_TRUE(std::filesystem::is_empty(bench.Files().folder()));
}

TEST(WaveOut, APlayedFileRecordsAtHalfItsLevel) {
  wvtest::ModuleBench bench(441);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  const std::string source =
      bench.Files().Sox("src.wav", "-r 44100 -b 16 -c 1", "synth 1.5 sine 440 gain -3");
  auto* player = bench.AddAs<ug_wave_in>(u"Wave Player");
  bench.Drive(player, u"File Name").HoldText(u"src");
  bench.Drive(player, u"Pitch Shift").Hold(0.5);
  bench.Drive(player, u"Gate").Hold(1.0);
  auto* recorder = bench.AddAs<ug_wave_out>(u"Wave Recorder");
  bench.Drive(recorder, u"File Name").HoldText(u"out");
  bench.Drive(recorder, u"Time Limit").Hold(1.0);
  bench.Connect(bench.Pin(player, u"Left Out"), bench.Pin(recorder, u"Left (Mono)"));
  bench.Run(44100);
  EXPECT_TRUE(bench.StopRequested());
  bench.Stop();
  const std::string folder = bench.Files().folder();
  EXPECT_EQ(wvtest::RunCommand(folder, "soxi -D out.wav"), "1.000000\n");
  const auto rms_db = [&](const std::string& name) {
    // Both files are measured over their first second only, so the source's extra half second does
    // not count.
    const std::string stats = wvtest::RunCommand(folder, "sox " + name + " -n trim 0 1 stats");
    const std::size_t at = stats.find("RMS lev dB");
    // The label is 10 characters long, and stod skips the blanks after it. If the label were
    // missing from both outputs, the two zeros would still fail the check, which expects them 6.02
    // dB apart.
    return at == std::string::npos ? 0.0 : std::stod(stats.substr(at + 10));
  };
  EXPECT_NEAR(rms_db("out.wav"), rms_db("src.wav") - 20.0 * std::log10(2.0), 0.1);
}

// The output base's device writes.
class FakeDevice final : public IAudioDevice {
 public:
  // Keeps the size of each write and joins the samples per channel, so a test can check the
  // chunking and the signal separately.
  void Write(int count, float* const* channels) override {
    counts.push_back(count);
    for (int c = 0; c < 2; ++c)
      written[c].insert(written[c].end(), channels[c], channels[c] + count);
  }
  std::vector<int> counts;
  std::vector<float> written[2];
};

// Sets the base's protected gain and input fields directly, so that WriteChunks can be tested
// without an engine. The input arrays stay the caller's and must outlive the writer.
class ChunkWriter final : public ug_soundcard_out_base {
 public:
  ChunkWriter(float gain, float step, float* left, float* right) {
    gain_ = gain;
    gain_step_ = step;
    inputs_[0] = left;
    inputs_[1] = right;
    channel_count_ = 2;
  }
  float gain() const { return gain_; }
};

// The gain moves by the step after each sample and stops at 1 or 0: 0.5, 0.75, 1.0, 1.0 going up,
// and 0.5, 0.25, 0, 0 going down.
TEST(SoundcardOut, WriteChunksRampsEveryChannelAlikeInChunksOf40) {
  std::vector<float> left(100, 1.0f), right(100, -2.0f);
  struct Case {
    float gain, step;
    std::vector<float> first;  // the left gains of the first samples
  };
  const Case cases[] = {{0.5f, 0.25f, {0.5f, 0.75f, 1.0f, 1.0f}},
                        {0.5f, -0.25f, {0.5f, 0.25f, 0.0f, 0.0f}}};
  for (const Case& c : cases) {
    FakeDevice device;
    ChunkWriter writer(c.gain, c.step, left.data(), right.data());
    // The ramp must not advance here either, since the first gain expected after the device is set
    // is still 0.5.
    writer.WriteChunks(0, 100);  // no device: nothing
    writer.SetDevice(&device);
    writer.WriteChunks(0, 100);
    EXPECT_EQ(device.counts, (std::vector<int>{40, 40, 20}));
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(device.written[0][i], c.first[i]);
      // The right input is -2, so this holds only if both channels use the same gain for the same
      // sample and the ramp does not run on from one channel to the next.
      EXPECT_EQ(device.written[1][i], -2.0f * c.first[i]);
    }
    // The last sample lies in the third chunk, so the gain reached in the first one has to carry
    // over.
    EXPECT_EQ(device.written[0][99], c.first[3]);
    EXPECT_EQ(writer.gain(), c.first[3]);
  }
}

TEST(SoundcardInOut, TwelvePinsInertAndAggregatingVoices) {
  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* in = bench.Add(u"Sound In");
  ug_base* out = bench.Add(u"Sound Out");
  ASSERT_EQ(in->GetPlugCount(), 12);
  ASSERT_EQ(out->GetPlugCount(), 12);
  EXPECT_NE(bench.Pin(in, u"12"), nullptr);
  EXPECT_NE(bench.Pin(out, u"1"), nullptr);
  EXPECT_TRUE(out->IsPolyAggregator());
  bench.Connect(bench.Pin(in, u"3"), bench.Pin(out, u"3"));
  wvtest::Recorder& silence = bench.Record(in, u"1");
  bench.Run(500);
  EXPECT_EQ(wvtest::Rms(silence.samples), 0.0);
  // An output that reports no state at all is accepted; one that ends up running is not.
  EXPECT_TRUE(silence.states.empty() || silence.states.back().state != ST_RUN);
}

}  // namespace
}  // namespace wave_modules_test
