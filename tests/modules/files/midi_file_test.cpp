// The render host's Standard MIDI File reader: timing, running status, and malformed files.
#include <gtest/gtest.h>

#include <initializer_list>

#include "modules/files/smf_file.h"
#include "tests/tools/midi_bytes.h"

namespace midi_file_test {
namespace {

using wv::smf::MidiFileEvents;
using wv::smf::ReadMidiFile;
using Bytes = wvtest::MidiBytes;

Bytes BytesOf(const wv::smf::MidiFileEvent& event) {
  return Bytes(event.bytes.begin(), event.bytes.end());
}

TEST(MidiFile, MergesTracksThroughTheTempoMap) {
  // Track 0: 60 beats per minute, then 120 from tick 960. Track 1: notes with running status,
  // a text meta event, and a SysEx message.
  const Bytes file = wvtest::SmfFile(
      1, 480,
      {
          wvtest::Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,        // tempo 1,000,000 us
                         0x87, 0x40, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // +960: 500,000 us
                         0x00, 0xFF, 0x2F, 0x00}),
          wvtest::Track({0x00, 0x90, 0x45, 0x64,             // note on 69
                         0x83, 0x60, 0x45, 0x00,             // +480, running status: velocity 0
                         0x00, 0xFF, 0x01, 0x02, 'h',  'i',  // text, skipped
                         0x83, 0x60, 0xF0, 0x03, 0x7E, 0x01, 0xF7,  // +480 (tick 960): SysEx
                         0x83, 0x60, 0xC0, 0x05,  // +480 (tick 1440): program change
                         0x00, 0xFF, 0x2F, 0x00}),
      });
  MidiFileEvents events;
  std::string error;
  ASSERT_TRUE(ReadMidiFile(file, &events, &error)) << error;
  ASSERT_EQ(events.size(), 4u);
  EXPECT_DOUBLE_EQ(events[0].seconds, 0.0);
  EXPECT_EQ(BytesOf(events[0]), (Bytes{0x90, 0x45, 0x64}));
  EXPECT_DOUBLE_EQ(events[1].seconds, 1.0);
  EXPECT_EQ(BytesOf(events[1]), (Bytes{0x90, 0x45, 0x00}));
  EXPECT_DOUBLE_EQ(events[2].seconds, 2.0);
  EXPECT_EQ(BytesOf(events[2]), (Bytes{0xF0, 0x7E, 0x01, 0xF7}));
  EXPECT_DOUBLE_EQ(events[3].seconds, 2.5);
  EXPECT_EQ(BytesOf(events[3]), (Bytes{0xC0, 0x05}));
}

TEST(MidiFile, SmpteDivisionCountsTicksInSeconds) {
  // 25 frames per second, 40 ticks per frame: 1000 ticks per second; tempo events do not apply.
  const Bytes file = wvtest::SmfFile(
      0, 0xE728,
      {wvtest::Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x83, 0x74, 0x90, 0x3C, 0x40})});
  MidiFileEvents events;
  std::string error;
  ASSERT_TRUE(ReadMidiFile(file, &events, &error)) << error;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_DOUBLE_EQ(events[0].seconds, 0.5);
}

TEST(MidiFile, EveryTruncationIsAnError) {
  const Bytes file = wvtest::SmfFile(
      1, 96,
      {
          wvtest::Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}),
          wvtest::Track(
              {0x00, 0x90, 0x40, 0x64, 0x60, 0x80, 0x40, 0x00, 0x00, 0xF0, 0x02, 0x01, 0xF7}),
      });
  MidiFileEvents events;
  std::string error;
  ASSERT_TRUE(ReadMidiFile(file, &events, &error)) << error;
  for (std::size_t size = 0; size < file.size(); ++size) {
    error.clear();
    EXPECT_FALSE(ReadMidiFile(std::span(file.data(), size), &events, &error)) << size;
    EXPECT_FALSE(error.empty()) << size;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(MidiFile, MalformedFilesAreRefusedWithTheirReason) {
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "no MThd"},
      {"format 3", wvtest::SmfFile(3, 96, {}), "unknown format"},
      {"zero division", wvtest::SmfFile(0, 0, {wvtest::Track({})}), "division"},
      {"data without status", wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0x40, 0x40})}),
       "running status"},
      {"five-byte delta",
       wvtest::SmfFile(0, 96, {wvtest::Track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1})}),
       "four bytes"},
      {"status in data", wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0x90, 0x40, 0x90})}),
       "data byte"},
      {"undefined status", wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0xF4})}),
       "unexpected status"},
      {"short tempo", wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0xFF, 0x51, 0x02, 1, 2})}),
       "tempo"},
      {"meta past the track",
       wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0xFF, 0x01, 0x7F, 'a'})}), "truncated"},
      {"SysEx longer than the file",
       wvtest::SmfFile(0, 96, {wvtest::Track({0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F})}), "truncated"},
  };
  for (const Case& c : cases) {
    MidiFileEvents events;
    std::string error;
    EXPECT_FALSE(ReadMidiFile(c.file, &events, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

// Running-status events cost two bytes of file each; past the stated limit the file is refused
// before its events can take more memory than the limit allows.
TEST(MidiFile, EventsBeyondTheLimitAreRefused) {
  for (const std::size_t count : {wv::smf::kMaxMidiFileEvents, wv::smf::kMaxMidiFileEvents + 1}) {
    // A program change, then count - 1 running-status events {0x00, 0x02}, written in place (a
    // million single inserts take seconds in unoptimised test code).
    Bytes events(3 + 2 * (count - 1), 0x00);
    events[1] = 0xC0;
    events[2] = 0x01;
    for (std::size_t i = 4; i < events.size(); i += 2) events[i] = 0x02;
    const auto n = static_cast<std::uint32_t>(events.size());
    Bytes file = wvtest::SmfFile(0, 96, {});
    file[11] = 1;  // one track
    file.insert(file.end(), {'M', 'T', 'r', 'k', std::uint8_t(n >> 24), std::uint8_t(n >> 16),
                             std::uint8_t(n >> 8), std::uint8_t(n)});
    file.insert(file.end(), events.begin(), events.end());
    MidiFileEvents read;
    std::string error;
    if (count == wv::smf::kMaxMidiFileEvents) {
      ASSERT_TRUE(ReadMidiFile(file, &read, &error)) << error;
      EXPECT_EQ(read.size(), count);
      EXPECT_EQ(BytesOf(read[count - 1]), (Bytes{0xC0, 0x02}));
    } else {
      EXPECT_FALSE(ReadMidiFile(file, &read, &error));
      EXPECT_NE(error.find("more than 1048576 events"), std::string::npos) << error;
    }
  }
}

}  // namespace

}  // namespace midi_file_test
