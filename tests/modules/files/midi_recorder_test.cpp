// "MIDI Recorder" on the module bench: the bytes of the file it writes, long recordings, the
// errors of a file that cannot be made or written (the previous file stays), and files that
// midicsv reads and "MIDI Player" plays back at the same milliseconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/files/ug_midi_player.h"
#include "modules/files/ug_midi_recorder.h"
#include "tests/support/bench_files.h"
#include "tests/support/module_bench.h"

namespace midi_recorder_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sent {
  SampleTime time;
  Bytes bytes;
};

// Records the messages into "wavoric.mid" of `files` (or `name` when given) and closes the
// module; answers the message boxes shown.
std::vector<std::u16string> Record(wvtest::BenchFiles& files, const std::vector<Sent>& sent,
                                   SampleTime length, bool* stop_requested = nullptr,
                                   const char16_t* name = nullptr, int host_block = 4096) {
  wvtest::ModuleBench bench(host_block);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetFileService(&files.Service());
  ug_base* recorder = bench.Add(u"MIDI Recorder");
  bench.Pin(recorder, u"File Name")->SetDefault(name != nullptr ? name : u"wavoric");
  wvtest::Driver& in = bench.Drive(recorder, u"MIDI In");
  for (const Sent& s : sent) in.Send(s.time, s.bytes);
  for (SampleTime done = 0; done < length;) {
    const int n = static_cast<int>(std::min<SampleTime>(length - done, 1 << 20));
    bench.Run(n);
    done += n;
  }
  const auto boxes = bench.MessageBoxes();
  if (stop_requested != nullptr) *stop_requested = bench.StopRequested();
  return boxes;
}

Bytes Header(std::uint32_t track_bytes) {
  return {'M',
          'T',
          'h',
          'd',
          0,
          0,
          0,
          6,
          0,
          0,
          0,
          1,
          0xE7,
          0x28,
          'M',
          'T',
          'r',
          'k',
          std::uint8_t(track_bytes >> 24),
          std::uint8_t(track_bytes >> 16),
          std::uint8_t(track_bytes >> 8),
          std::uint8_t(track_bytes)};
}

Bytes FileOf(const Bytes& events) {
  Bytes file = Header(static_cast<std::uint32_t>(events.size() + 4));
  file.insert(file.end(), events.begin(), events.end());
  file.insert(file.end(), {0x00, 0xFF, 0x2F, 0x00});
  return file;
}

class MidiRecorderTest : public testing::TestWithParam<int> {};

// Deltas in milliseconds, the channel kept, a note-on of velocity 0 stored as a note-off, two
// data bytes for a program change, and no clock, start, stop or SysEx.
TEST_P(MidiRecorderTest, WritesEachEventWithItsDeltaAndChannel) {
  wvtest::BenchFiles files;
  const auto boxes = Record(files,
                            {{44100, {0x93, 0x3C, 0x64}},
                             {44100, {0xF8}},
                             {44145, {0x93, 0x3C, 0x00}},
                             {44190, {0xFA}},
                             {44190, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                             {88200, {0xC5, 0x07}},
                             {88200, {0xFC}},
                             {88210, {0xB0, 0x07, 0x40}},
                             {88300, {0xD2, 0x10}}},
                            100000, nullptr, nullptr, GetParam());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("wavoric.mid")),
            FileOf({0x87, 0x68, 0x93, 0x3C, 0x64,  // 1000 ms
                    0x01, 0x83, 0x3C, 0x00,        // 1001 ms: a note-off on channel 4
                    0x87, 0x67, 0xC5, 0x07,        // 2000 ms
                    0x00, 0xB0, 0x07, 0x40,        // 2000 ms (88210 samples: 2000.2 ms)
                    0x02, 0xD2, 0x10}));           // 2002 ms
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, MidiRecorderTest, testing::ValuesIn(wvtest::kHostBlocks),
                         wvtest::HostBlockName);

// A recording without events is the 26-byte standard file; deltas stay right past 97 s, where
// sample x 1000 passes 2^32.
TEST(MidiRecorder, EmptyAndLongRecordings) {
  wvtest::BenchFiles files;
  Record(files, {}, 1000);
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("wavoric.mid")), FileOf({}));

  Record(files,
         {{10, {0x90, 0x40, 0x40}},
          {44100 * 100, {0x80, 0x40, 0x40}},
          {44100 * 200, {0x90, 0x41, 0x40}}},
         44100 * 200 + 10);
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("wavoric.mid")),
            FileOf({0x00, 0x90, 0x40, 0x40,                 // 0 ms
                    0x86, 0x8D, 0x20, 0x80, 0x40, 0x40,     // +100000 ms
                    0x86, 0x8D, 0x20, 0x90, 0x41, 0x40}));  // +100000 ms
}

// A file that cannot be made: its message with the path, a stop request, nothing written.
TEST(MidiRecorder, AFileThatCannotBeMadeStopsTheEngine) {
  wvtest::BenchFiles files;
  bool stop = false;
  const auto boxes = Record(files, {{0, {0x90, 0x40, 0x40}}}, 100, &stop, u"..");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"File open error : .."), std::u16string::npos);
  EXPECT_TRUE(stop);
}

// A write failure (the process may not write files past 1000 bytes): "Error writing file", a
// stop request, and the previous file intact.
TEST(MidiRecorder, AWriteFailureKeepsThePreviousFile) {
  wvtest::BenchFiles files;
  const Bytes previous = FileOf({0x00, 0x90, 0x40, 0x40});
  files.Write("wavoric.mid", previous);
  std::vector<Sent> sent;
  for (int i = 0; i < 1500; ++i) sent.push_back({i * 10, {0x90, 0x40, 0x40}});
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool stop = false;
  const auto boxes = Record(files, sent, 20000, &stop);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(u"Error writing file"), std::u16string::npos);
  EXPECT_TRUE(stop);
  EXPECT_EQ(wvtest::ReadFileBytes(files.PathOf("wavoric.mid")), previous);
}

// midicsv reads a recording without complaint and lists its channels and millisecond ticks;
// "MIDI Player" plays it back with the same messages at the same milliseconds.
TEST(MidiRecorder, RecordingsAreReadByMidicsvAndPlayedBack) {
  wvtest::BenchFiles files;
  const std::vector<Sent> sent = {{441, {0x91, 0x3C, 0x64}},
                                  {4410, {0xB2, 0x07, 0x50}},
                                  {44100, {0xCF, 0x05}},
                                  {66150, {0x81, 0x3C, 0x40}}};
  Record(files, sent, 70000);
  const std::string csv =
      wvtest::RunCommand(files.folder(), "midicsv wavoric.mid 2>&1; echo status $?");
  EXPECT_NE(csv.find("1, 10, Note_on_c, 1, 60, 100"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 100, Control_c, 2, 7, 80"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 1000, Program_c, 15, 5"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 1500, Note_off_c, 1, 60, 64"), std::string::npos) << csv;
  EXPECT_NE(csv.find("1, 1500, End_track"), std::string::npos) << csv;
  EXPECT_NE(csv.find("status 0"), std::string::npos) << csv;
  EXPECT_EQ(csv.find("rror"), std::string::npos) << csv;

  wvtest::ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  bench.Engine().SetFileService(&files.Service());
  ug_base* player = bench.Add(u"MIDI Player");
  bench.Pin(player, u"File Name")->SetDefault(u"wavoric");
  bench.Pin(player, u"Tempo")->SetDefault(u"12");
  wvtest::Recorder& out = bench.Record(player, u"MIDI Out");
  bench.Run(70000);
  std::vector<Sent> played;
  for (const auto& m : out.midi) {
    if (m.bytes[0] < 0xF0) played.push_back({m.time, m.bytes});
  }
  ASSERT_EQ(played.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(played[i].bytes, sent[i].bytes) << i;
    EXPECT_EQ(played[i].time, sent[i].time) << i;  // whole milliseconds at 44.1 kHz
  }
}

}  // namespace
}  // namespace midi_recorder_test
