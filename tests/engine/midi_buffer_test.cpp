// The MIDI ring (records in order, wrapping in two pieces, refusing what does not fit) and MIDI
// output pins (message lengths by status, delivery to every wired input).
#include "engine/midi_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "engine/ug_base.h"
#include "tests/support/module_bench.h"

namespace midi_buffer_test {
namespace {

// A record that crosses the end of the ring comes back as two pieces. Joining them in this order
// restores the message. An unwrapped record has a null data2 and size2 of 0, so the second piece
// is added only when it holds bytes.
std::vector<std::uint8_t> Join(const MidiRingBuffer::Record& r) {
  std::vector<std::uint8_t> bytes(r.data1, r.data1 + r.size1);
  if (r.size2 > 0) bytes.insert(bytes.end(), r.data2, r.data2 + r.size2);
  return bytes;
}

TEST(MidiRingBufferTest, GivesRecordsBackInOrderWithTheirTimes) {
  MidiRingBuffer ring(64);
  const std::uint8_t note[3] = {0x90, 60, 100};
  const std::uint8_t five[5] = {0xF0, 1, 2, 3, 0xF7};
  EXPECT_EQ(ring.PeekTime(), 0);
  ASSERT_TRUE(ring.Write(10, note, 3));
  ASSERT_TRUE(ring.Write(0x1'0000'0020LL, five, 5));  // times keep all 64 bits
  EXPECT_EQ(ring.PeekTime(), 10);
  MidiRingBuffer::Record r = ring.Read();
  EXPECT_EQ(r.time, 10);
  EXPECT_EQ(Join(r), std::vector<std::uint8_t>(note, note + 3));
  EXPECT_EQ(r.size2, 0);
  EXPECT_EQ(r.data2, nullptr);
  r = ring.Read();
  EXPECT_EQ(r.time, 0x1'0000'0020LL);
  EXPECT_EQ(Join(r), std::vector<std::uint8_t>(five, five + 5));
  EXPECT_TRUE(ring.IsEmpty());
  // Reading an empty ring gives a zeroed record. Its time of 0 could also be a real time, so a
  // caller must look at size1 or data1 to know that nothing was there.
  r = ring.Read();
  EXPECT_EQ(r.time, 0);
  EXPECT_EQ(r.size1, 0);
  EXPECT_EQ(r.data1, nullptr);
}

TEST(MidiRingBufferTest, RecordSizesAndWrappingInTwoPieces) {
  // A record is a 12-byte header, the data, then 1 to 4 bytes up to the next multiple of 4: 12 + 3
  // + 1 = 16, and 12 + 4 + 4 = 20.
  EXPECT_EQ(MidiRingBuffer::RecordSize(3), 16);
  EXPECT_EQ(MidiRingBuffer::RecordSize(4), 20) << "a multiple of 4 is followed by 4 bytes";
  MidiRingBuffer ring(64);
  const std::uint8_t filler[20] = {};
  ASSERT_TRUE(ring.Write(1, filler, 20));  // 36 bytes
  ring.Read();
  std::uint8_t sysex[18];
  for (int i = 0; i < 18; ++i) sysex[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(ring.Write(2, sysex, 18));  // header at 36, data from 48, wraps at 64
  const MidiRingBuffer::Record r = ring.Read();
  EXPECT_EQ(r.time, 2);
  // Data starting at 48 has 64 - 48 = 16 bytes before the end of the ring, so the last 2 of the 18
  // continue at its start.
  EXPECT_EQ(r.size1, 16);
  EXPECT_EQ(r.size2, 2);
  EXPECT_EQ(Join(r), std::vector<std::uint8_t>(sysex, sysex + 18));
}

TEST(MidiRingBufferTest, RefusesWhatDoesNotFitAndKeepsUnreadRecords) {
  MidiRingBuffer ring(64);
  const std::uint8_t note[3] = {0x90, 60, 100};
  int written = 0;
  while (ring.Write(written, note, 3)) ++written;
  EXPECT_EQ(written, 4);  // 4 x 16 bytes
  // The ring fills to its last byte. No slot is held back to tell a full ring from an empty one.
  EXPECT_EQ(ring.FreeBytes(), 0);
  EXPECT_FALSE(ring.Write(99, note, 3));
  // Each record's time is its number, so this shows that the refused write of time 99 neither
  // replaced nor moved an unread record.
  for (int i = 0; i < written; ++i) EXPECT_EQ(ring.Read().time, i);
  const std::uint8_t big[100] = {};
  // The ring is empty again, so these refusals come from the arguments alone: more data than the
  // whole ring, a negative length, no data, and a length whose record size would overflow an int.
  EXPECT_FALSE(ring.Write(1, big, 100));
  EXPECT_FALSE(ring.Write(1, note, -1));
  EXPECT_FALSE(ring.Write(1, nullptr, 3));
  EXPECT_FALSE(ring.Write(1, note, std::numeric_limits<int>::max()));
  EXPECT_TRUE(ring.IsEmpty());
  MidiRingBuffer odd(-5);  // rounded to a usable size
  EXPECT_GE(odd.GetSize(), 16);
  EXPECT_EQ(odd.GetSize() % 4, 0);
}

TEST(MidiMessageLengthTest, LengthsByStatus) {
  struct Case {
    int status;
    int length;
  };
  // Below 0xF0 the low four bits are the channel and do not affect the length, so 0xB3 and 0xC5
  // carry one. From 0xF0 up, the whole byte picks the length.
  const Case cases[] = {{0x90, 3}, {0x80, 3}, {0xB3, 3}, {0xE0, 3}, {0xC5, 2},
                        {0xD0, 2}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2},
                        {0xF6, 1}, {0xF8, 1}, {0xFA, 1}, {0xFF, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ShortMidiMessageLength(static_cast<std::uint8_t>(c.status)), c.length) << c.status;
  }
}

// Records the MIDI events it receives.
class MidiSink : public ug_base {
 public:
  explicit MidiSink(IWvAudioMaster* engine) : ug_base(engine) {
    AddPlug(std::make_unique<UPlug>(this, DR_IN, DT_MIDI));
  }
  void HandleEvent(WavoricEvent* e) override {
    if (e->eventType != UET_EVENT_MIDI) return;
    std::vector<std::uint8_t> bytes(e->parm2);
    // parm2 is the length in bytes. Up to four bytes travel inside parm3 itself, in memory order,
    // and longer messages lie in the event's extra data.
    if (e->parm2 <= 4) {
      std::memcpy(bytes.data(), &e->parm3, e->parm2);
    } else {
      std::memcpy(bytes.data(), e->ExtraData(), e->parm2);
    }
    received.push_back({e->timeStamp, bytes});
  }
  struct Message {
    SampleTime time;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Message> received;
};

class MidiSource : public ug_base {
 public:
  explicit MidiSource(IWvAudioMaster* engine) : ug_base(engine) {
    AddPlug(std::make_unique<UPlug>(
        this, InterfaceObject(&out, VariableType::MidiOutput, u"MIDI Out", DR_OUT, DT_MIDI, u"")));
  }
  midi_output out;
};

TEST(MidiOutputTest, SendsEachStatusWithItsLengthToEveryWiredInput) {
  wvtest::ModuleBench bench(32);
  WvAudioMaster& engine = bench.Engine();
  MidiSource source(&engine);
  MidiSink a(&engine), b(&engine);
  // The status is the lowest byte and the data bytes follow upwards: 0x643C90 is 0x90, 0x3C, 0x64.
  // If this unwired send were kept, the sinks would count six messages instead of five.
  source.out.Send(0, 0x643C90);  // not wired: nothing happens
  ASSERT_NE(ug_base::ConnectPlugs(source.GetPlug(0), a.GetPlug(0)), nullptr);
  ASSERT_NE(ug_base::ConnectPlugs(source.GetPlug(0), b.GetPlug(0)), nullptr);
  EXPECT_EQ(source.out.GetPlug(), source.GetPlug(0)) << "wiring binds the output variable";
  source.out.Send(1, 0x643C90);
  source.out.Send(2, 0x0005C5);
  source.out.Send(3, 0x0000F8);
  source.out.Send(4, 0x002AF2);
  const std::uint8_t sysex[6] = {0xF0, 0x7E, 1, 2, 3, 0xF7};
  // The message is handed over in two pieces, 4 + 2 bytes, and must arrive as one event of six.
  source.out.SendBytes(5, sysex, 4, sysex + 4, 2);
  engine.InsertInRunList(&a);
  engine.InsertInRunList(&b);
  bench.Process(32);
  for (MidiSink* sink : {&a, &b}) {
    ASSERT_EQ(sink->received.size(), 5u);
    EXPECT_EQ(sink->received[0].bytes, (std::vector<std::uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(sink->received[1].bytes, (std::vector<std::uint8_t>{0xC5, 0x05}));
    EXPECT_EQ(sink->received[2].bytes, (std::vector<std::uint8_t>{0xF8}));
    // The last data byte is 0 and is still delivered, because the length comes from the status
    // 0xF2 and not from the value.
    EXPECT_EQ(sink->received[3].bytes, (std::vector<std::uint8_t>{0xF2, 0x2A, 0x00}));
    EXPECT_EQ(sink->received[4].bytes, std::vector<std::uint8_t>(sysex, sysex + 6));
    EXPECT_EQ(sink->received[4].time, 5);
  }
}

}  // namespace

}  // namespace midi_buffer_test
