// The WAVE reader without an engine: formats taken and refused (files made by sox, hand-built
// bytes only where sox cannot make the case), 8-bit decoding, and loops and damaged files that
// must end in bounded time.
#include "modules/files/wave_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "tests/support/bench_files.h"

namespace wave_reader_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = WaveReader::Result;
using wvtest::Chunk;
using wvtest::FormatChunk;
using wvtest::ListChunk;

// The bytes move into a shared const vector that the source holds, so the file outlives the
// temporary it was built from. A caller that still needs its own bytes passes a copy, as the loop
// cases do.
std::unique_ptr<wv::ByteSource> Memory(Bytes bytes) {
  return std::make_unique<wv::MemorySource>(std::make_shared<const Bytes>(std::move(bytes)));
}

// A "smpl" chunk of `size` bytes whose first loop runs from frame `start` to frame `end`.
Bytes SampleChunk(std::uint32_t start, std::uint32_t end, std::size_t size = 60) {
  // Everything outside the two loop fields stays zero. The start goes to offset 44 and the end to
  // offset 48, low byte first, and the bound on each index keeps a small `size` from writing past
  // the vector. At size 52 both fields still fit whole (44 to 51), so that case is short only in
  // its tail.
  Bytes data(size, 0);
  for (int i = 0; i < 4 && 44 + i < static_cast<int>(size); ++i) data[44 + i] = start >> (8 * i);
  for (int i = 0; i < 4 && 48 + i < static_cast<int>(size); ++i) data[48 + i] = end >> (8 * i);
  return Chunk("smpl", data);
}

TEST(WaveReader, TakesThePlayableFormats) {
  wvtest::BenchFiles files;
  struct Case {
    const char* format;
    int channels;
    int bytes_per_sample;
    std::uint32_t rate;
  };
  const Case cases[] = {
      {"-r 22050 -b 8 -e unsigned-integer -c 1", 1, 1, 22050},
      {"-r 44100 -b 16 -c 1", 1, 2, 44100},
      {"-r 44100 -b 16 -c 2", 2, 2, 44100},
      {"-r 22050 -b 32 -e floating-point -c 2", 2, 4, 22050},  // tag 3, 18-byte "fmt ", "fact"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The format string is handed to sox as its output options, so the expected fields in the
    // table must agree with it by hand.
    const std::string path = files.Sox("a.wav", c.format, "synth 0.05 sine 440");
    WaveReader reader;
    ASSERT_EQ(reader.Load(wv::DiskSource::Open(path)), Result::kOk);
    EXPECT_EQ(reader.channels(), c.channels);
    EXPECT_EQ(reader.bytes_per_sample(), c.bytes_per_sample);
    EXPECT_EQ(reader.sample_rate(), c.rate);
    EXPECT_FALSE(reader.has_loop());
    // The whole data decodes, then the reader is at its end.
    std::vector<float> block(4096);
    std::uint64_t samples = 0;
    // The cap turns a reader that never reaches its end into a failed check instead of a hang. The
    // longest case needs far fewer: 0.05 s at 44100 Hz in stereo is 2205 frames, or 4410 samples,
    // which fits in two fills of 4096.
    for (int fill = 0; fill < 100 && !reader.AtEnd(); ++fill) {
      samples += reader.Fill(block.data(), 4096, false);
    }
    EXPECT_TRUE(reader.AtEnd());
    // Fill counts samples over all channels, not frames, so no channel factor appears: 4410
    // samples of 2 bytes make 8820 bytes of data.
    EXPECT_EQ(samples * c.bytes_per_sample, reader.data_size());
  }
}

TEST(WaveReader, RefusesWhatItCannotPlayWithItsMessage) {
  wvtest::BenchFiles files;
  const std::u16string not_wave = u"This is not a valid WAVE file format";
  const std::u16string not_16 =
      u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or "
      u"stereo.";
  const std::u16string not_pcm =
      u"This WAVE file format is not supported.  Convert it to PCM or Float.";
  const Bytes data = Chunk("data", Bytes(16, 0));
  struct Case {
    const char* what;
    // A null source is a legal input to Load and stands for a file that could not be opened.
    std::unique_ptr<wv::ByteSource> source;
    Result result;
    std::u16string message;
  };
  // Two refusals of 24 bits differ in their cause: the sox file fails on its format tag, the
  // hand-built one has an accepted tag and fails on its depth. Likewise a RIFF of another form is
  // kNotWave, while bytes with no RIFF header give kCannotOpen and an empty message.
  Case cases[] = {
      {"sox 24-bit (tag 0xFFFE)",
       wv::DiskSource::Open(files.Sox("a.wav", "-r 8000 -b 24 -c 1", "synth 0.01 sine 440")),
       Result::kNotPcmOrFloat, not_pcm},
      {"tag 1, 24 bits", Memory(ListChunk("RIFF", "WAVE", {FormatChunk(1, 1, 8000, 24), data})),
       Result::kNot16Bit, not_16},
      {"sox 4 channels",
       wv::DiskSource::Open(files.Sox("b.wav", "-r 8000 -b 16 -c 4", "synth 0.01 sine 440")),
       Result::kMultichannel, u"Multichannel WAVE file format is not supported"},
      {"sox 64-bit float",
       wv::DiskSource::Open(
           files.Sox("c.wav", "-r 8000 -b 64 -e floating-point -c 1", "synth 0.01 sine 440")),
       Result::kNot16Bit, not_16},
      {"a RIFF that is not WAVE",
       Memory(ListChunk("RIFF", "AVI ", {FormatChunk(1, 1, 8000, 16), data})), Result::kNotWave,
       not_wave},
      {"no \"fmt \"", Memory(ListChunk("RIFF", "WAVE", {data})), Result::kNotWave, not_wave},
      {"a 14-byte \"fmt \"", Memory(ListChunk("RIFF", "WAVE", {Chunk("fmt ", Bytes(14, 1)), data})),
       Result::kNotWave, not_wave},
      {"0 channels", Memory(ListChunk("RIFF", "WAVE", {FormatChunk(1, 0, 8000, 16), data})),
       Result::kNotWave, not_wave},
      {"rate 0", Memory(ListChunk("RIFF", "WAVE", {FormatChunk(1, 1, 0, 16), data})),
       Result::kNotWave, not_wave},
      {"no file", nullptr, Result::kCannotOpen, u""},
      {"not RIFF", Memory(Bytes(64, 'x')), Result::kCannotOpen, u""},
  };
  // The cases are not const because Load takes the source over; each one can be loaded only once.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveReader reader;
    EXPECT_EQ(reader.Load(std::move(c.source)), c.result);
    EXPECT_EQ(WaveReader::Message(c.result), c.message);
    EXPECT_FALSE(reader.loaded());
  }
}

TEST(WaveReader, DecodesEightBitsAroundTheCentreAt127) {
  const Bytes file =
      ListChunk("RIFF", "WAVE", {FormatChunk(1, 1, 8000, 8), Chunk("data", {0, 127, 128, 255})});
  WaveReader reader;
  ASSERT_EQ(reader.Load(Memory(file)), Result::kOk);
  float out[8] = {};
  // Asking for 8 samples where the data holds 4 gives a short count, not an error.
  ASSERT_EQ(reader.Fill(out, 8, false), 4);
  // Exact comparison is fair here: dividing a small integer by 256 loses nothing in a float. The
  // range is lopsided, from -127/256 up to 128/256.
  EXPECT_EQ(out[0], -127.0f / 256);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_EQ(out[2], 1.0f / 256);
  EXPECT_EQ(out[3], 128.0f / 256);
}

// Every 8 and 16-bit value, the extremes first, read in fills of lengths that are and are not
// whole groups of eight: each sample exactly its formula, whatever its place in the fill.
TEST(WaveReader, DecodesEveryValueInFillsOfAnyLength) {
  // More than 65536, so the 16-bit pass meets every value even though its first two samples are
  // fixed.
  constexpr int kSamples = 70000;
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(testing::Message() << bits << " bits");
    std::vector<float> expected;
    Bytes data;
    for (int i = 0; i < kSamples; ++i) {
      if (bits == 8) {
        // 37 is odd, so multiplying by it modulo 256 visits every byte value once in 256 steps, in
        // scattered order.
        const int byte = i < 2 ? i * 255 : (i * 37) % 256;
        data.push_back(static_cast<std::uint8_t>(byte));
        expected.push_back(static_cast<float>(byte - 127) / 256.0f);
      } else {
        // 7919 is odd too, so 65536 successive steps cover every word; i = 2 gives 15838 - 32768 =
        // -16930. The product stays near 554 million at most, within an int.
        const int word = i < 2 ? (i == 0 ? -32768 : 32767) : (i * 7919) % 65536 - 32768;
        wvtest::PutLe16(data, static_cast<std::uint32_t>(word));
        expected.push_back(static_cast<float>(word) / 32768.0f);
      }
    }
    WaveReader reader;
    ASSERT_EQ(reader.Load(Memory(
                  ListChunk("RIFF", "WAVE", {FormatChunk(1, 1, 8000, bits), Chunk("data", data)}))),
              Result::kOk);
    std::vector<float> out(4096);
    const int lengths[] = {1, 7, 8, 9, 23, 4088, 4096};
    int at = 0;
    for (int round = 0; at < kSamples; ++round) {
      // The lengths add up to 8232, so eight rounds take 65856 samples and the ninth ends the data
      // early: its 4096 request finds only 8 left.
      const int length = lengths[round % std::size(lengths)];
      const int decoded = reader.Fill(out.data(), length, false);
      // Being an ASSERT, this also stops the test on a fill of zero, which would otherwise leave
      // `at` unchanged and loop forever.
      ASSERT_EQ(decoded, std::min(length, kSamples - at));
      for (int k = 0; k < decoded; ++k) ASSERT_EQ(out[k], expected[at + k]) << at + k;
      at += decoded;
    }
  }
}

TEST(WaveReader, LoopsRepeatWhileAskedAndDegenerateOnesEndInBoundedTime) {
  // 16 mono 16-bit frames counting 0..15.
  Bytes samples;
  for (int i = 0; i < 16; ++i) wvtest::PutLe16(samples, static_cast<std::uint32_t>(i));
  const auto file = [&](Bytes loop, std::uint32_t stored_data_size = 32) {
    Bytes data = Chunk("data", samples);
    // Bytes 4 and 5 are the low half of the chunk's little-endian size field. The default 32
    // leaves the true size as it is; 4000 writes 0xA0 and 0x0F, while the chunk still carries 32
    // bytes.
    data[4] = static_cast<std::uint8_t>(stored_data_size);
    data[5] = static_cast<std::uint8_t>(stored_data_size >> 8);
    return ListChunk("RIFF", "WAVE", {FormatChunk(1, 1, 8000, 16), loop, data});
  };
  {
    WaveReader reader;
    ASSERT_EQ(reader.Load(Memory(file(SampleChunk(4, 8)))), Result::kOk);
    ASSERT_TRUE(reader.has_loop());
    float out[20];
    // The loop end is exclusive: frames 0 to 7 give 8 samples, then three passes over 4 to 7 give
    // the other 12. Frame 8 is not heard while looping is asked for.
    ASSERT_EQ(reader.Fill(out, 20, true), 20);  // 0..7, then 4..7 again and again
    const float expected[20] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7};
    // Scaling by 32768, a power of two, brings back the frame's number exactly.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(out[i] * 32768.0f, expected[i]) << i;
    // The last fill ended on the loop end, which went back to its start: released, the reader
    // plays on from there to the end.
    ASSERT_EQ(reader.Fill(out, 20, false), 12);
    EXPECT_EQ(out[0] * 32768.0f, 4.0f);
    EXPECT_EQ(out[11] * 32768.0f, 15.0f);
    EXPECT_TRUE(reader.AtEnd());
  }
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"loop start = end", file(SampleChunk(4, 4))},
      {"start > end", file(SampleChunk(8, 4))},
      {"end past the data", file(SampleChunk(4, 40))},
      {"\"smpl\" under 60 bytes", file(SampleChunk(4, 8, 52))},
      {"data size above the file", file(SampleChunk(4, 8), 4000)},
      {"data size above the file, no loop", file({}, 0xFFFFFFF0u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaveReader reader;
    ASSERT_EQ(reader.Load(Memory(c.bytes)), Result::kOk);
    float out[64];
    int fills = 0;
    int samples = 0;
    // Looping is asked for throughout, so a reader that kept its loop may never end; ten fills are
    // enough to tell it from one that dropped it.
    while (!reader.AtEnd() && fills < 10) {
      samples += reader.Fill(out, 64, true);
      ++fills;
    }
    // Stopping at the cap is acceptable only with a loop in force.
    EXPECT_TRUE(reader.AtEnd() || reader.has_loop());
    if (!reader.has_loop()) {
      // One fill of 64 can take all 16 frames; the second is allowed for a reader that notices its
      // end only when asked again.
      EXPECT_LE(fills, 2);
      // No more samples than the file really holds, whatever size its data chunk claims.
      EXPECT_LE(samples, 16);
    }
  }
}

}  // namespace
}  // namespace wave_reader_test
