// MIDI to automation (the patch automator's decoding) and automation to MIDI (the automator
// output's messages), each as one table of byte sequences and what they become.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "patch/automation_midi.h"
#include "patch/patch_automator_decoder.h"

namespace automation_codec_test {
namespace {

using Msg = std::vector<std::uint8_t>;

// One recorded decoder call, flattened so that calls of different kinds can sit in one ordered
// list and be compared as a whole.
struct Event {
  char what;  // 'c' automation, 'p' program change, 'v' voice off
  int id;
  float value;
  // The float comparison is exact, with no tolerance. Expected values are therefore written as
  // divisions such as 64.0f / 127.0f, and a decoder that rounds differently fails even when the
  // difference is tiny.
  bool operator==(const Event& o) const { return what == o.what && id == o.id && value == o.value; }
};

// GoogleTest finds this through argument-dependent lookup and uses it to print a mismatch. The id
// is shown in hex because its top byte tells the kind of automation; std::dec then restores the
// stream, since the base setting is sticky.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.what << " 0x" << std::hex << e.id << std::dec << " " << e.value;
}

class Recorder final : public IPatchAutomationTarget {
 public:
  // The sample time is dropped here and in the other callbacks, so these tests say nothing about
  // timing.
  void OnController(SampleTime, int id, float value) override {
    events.push_back({'c', id, value});
  }
  void OnProgramChange(SampleTime, int program) override { events.push_back({'p', program, 0}); }
  void OnVoiceOff(SampleTime, int key) override { events.push_back({'v', key, 0}); }
  // 's' is a fourth kind of event besides the three listed at Event::what. It has no number or
  // value to carry, so both are 0.
  void OnAllSoundOff(SampleTime) override { events.push_back({'s', 0, 0}); }
  // All four callbacks append to this one list, which is what lets a test check the order between
  // different kinds of call.
  std::vector<Event> events;
};

Event C(int id, float value) { return {'c', id, value}; }

// Pitch rises by 1/120 per key around key 69 at 0.5, so key 60 gives 0.5 - 9/120 = 0.425.
// Controller 7 is scaled by 127 * 128 = 16256, so its MSB 127 reaches 1.0 alone and a further LSB
// of 127 would pass 1.0 without the clamp. Data entry and pitch bend are scaled by 16383 instead:
// data entry MSB 1 and LSB 3 give 131 / 16383.
TEST(PatchAutomatorDecoderTest, MessagesBecomeAutomationEvents) {
  const struct {
    const char* name;
    std::vector<Msg> midi;
    // The complete expected output; an empty list means the messages must be swallowed without a
    // call.
    std::vector<Event> events;
  } cases[] = {
      {"note-on: gate, pitch, velocity",
       {{0x90, 60, 127}},
       {C(0x1400003C, 1.0f), C(0x0700003C, 0.425f), C(0x1500003C, 1.0f)}},
      {"key 69 is pitch 0.5",
       {{0x93, 69, 64}},
       {C(0x14000045, 1.0f), C(0x07000045, 0.5f), C(0x15000045, 64.0f / 127.0f)}},
      {"note-on with velocity 0 is a note-off",
       {{0x90, 60, 0}},
       {C(0x1600003C, 0.0f), C(0x1400003C, 0.0f)}},
      {"note-off", {{0x80, 60, 64}}, {C(0x1600003C, 64.0f / 127.0f), C(0x1400003C, 0.0f)}},
      {"poly pressure", {{0xA0, 60, 64}}, {C(0x1700003C, 64.0f / 127.0f)}},
      {"controller 7 then its LSB, clamped",
       {{0xB0, 7, 127}, {0xB0, 39, 127}},
       {C(0x02000007, 1.0f), C(0x02000007, 1.0f)}},
      {"controller 7 at 64", {{0xB0, 7, 64}}, {C(0x02000007, 8192.0f / 16256.0f)}},
      {"controller 74 (no LSB pair)", {{0xB0, 74, 127}}, {C(0x0200004A, 1.0f)}},
      {"RPN 0 with data entry",
       {{0xB0, 101, 0}, {0xB0, 100, 0}, {0xB0, 6, 2}},
       {C(0x03000000, 256.0f / 16383.0f)}},
      {"NRPN 261, MSB then LSB of data",
       {{0xB0, 99, 2}, {0xB0, 98, 5}, {0xB0, 6, 1}, {0xB0, 38, 3}},
       {C(0x04000105, 128.0f / 16383.0f), C(0x04000105, 131.0f / 16383.0f)}},
      {"each parameter keeps its own data entry",
       {{0xB0, 101, 0},
        {0xB0, 100, 0},
        {0xB0, 6, 2},
        {0xB0, 100, 1},
        {0xB0, 6, 5},
        {0xB0, 100, 0},
        {0xB0, 38, 1}},
       {C(0x03000000, 256.0f / 16383.0f), C(0x03000001, 640.0f / 16383.0f),
        C(0x03000000, 257.0f / 16383.0f)}},
      {"data entry with nothing selected is controller 6",
       {{0xB0, 6, 16}},
       {C(0x02000006, 2048.0f / 16383.0f)}},
      {"pitch bend",
       {{0xE0, 127, 127}, {0xE0, 0, 64}},
       {C(0x06000000, 1.0f), C(0x06000000, 8192.0f / 16383.0f)}},
      {"channel pressure carries nothing", {{0xD0, 64}}, {}},
      {"program change", {{0xC0, 5}, {0xC0, 127}}, {{'p', 5, 0}, {'p', 127, 0}}},
      {"data bytes with the top bit are not MIDI",
       {{0xC0, 200}, {0x90, 0x80, 1}, {0xB0, 7, 0xFF}},
       {}},
      {"too short", {{0x90, 60}, {0xB0}, {0xC0}, {0xE0, 1}}, {}},
      {"short SysEx: fewer than 4 bytes", {{0xF0, 0x41, 0xF7}, {0xF0, 0x00, 0x41}, {0xF0}}, {}},
      {"long SysEx 0x41: the byte ahead of checksum and F7",
       {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x64, 0x58, 0xF7}},
       {C(0x05000000, 100.0f / 255.0f)}},
      {"three-byte manufacturer id 00 00 41",
       {{0xF0, 0x00, 0x00, 0x41, 0x22, 0x10, 0xF7}},
       {C(0x05000000, 0x22 / 255.0f)}},
      {"voice off", {{0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 60, 0x78, 0xF7}}, {{'v', 60, 0}}},
      {"voice off needs 8 bytes", {{0xF0, 0x7F, 0x00, 0x0A, 0x01, 0x00, 60}}, {}},
      {"other SysEx", {{0xF0, 0x43, 0x10, 0x4C, 0xF7}}, {}},
  };
  for (const auto& c : cases) {
    // A new decoder for each row keeps a selected RPN or remembered data entry from leaking into
    // the next one. The row for data entry with nothing selected depends on this, as it follows
    // rows that select parameters. The program count of 128 lets program 127 through.
    PatchAutomatorDecoder decoder(128);
    Recorder target;
    for (const Msg& m : c.midi) {
      // The real message length is passed, so the truncated rows test the decoder's own length
      // checks.
      decoder.Decode(0, m.data(), static_cast<int>(m.size()), target);
    }
    EXPECT_EQ(target.events, c.events) << c.name;
  }
}

// The data-entry memory keeps the last value of the 64 parameters edited last: NRPN 0 edited
// first (MSB 3, LSB 5), then 64 others; NRPN 0's slot went to the 65th, so its lone MSB starts
// from LSB 0 again, while NRPN 64 (edited last) keeps its LSB under a lone MSB.
TEST(PatchAutomatorDecoderTest, TheDataEntryMemoryKeepsTheParametersEditedLast) {
  PatchAutomatorDecoder decoder(128);
  Recorder target;
  const auto send = [&](const Msg& m) { decoder.Decode(0, m.data(), 3, target); };
  // Selects the NRPN again before the data entry, high seven bits first: 64 is sent as 0 and 64. A
  // negative lsb leaves out controller 38, so the resulting value shows which LSB the decoder
  // remembered.
  const auto edit = [&](int nrpn, int msb, int lsb) {
    send({0xB0, 99, static_cast<std::uint8_t>(nrpn >> 7)});
    send({0xB0, 98, static_cast<std::uint8_t>(nrpn & 0x7F)});
    send({0xB0, 6, static_cast<std::uint8_t>(msb)});
    if (lsb >= 0) send({0xB0, 38, static_cast<std::uint8_t>(lsb)});
  };
  edit(0, 3, 5);
  // The bound is inclusive on purpose: with NRPN 0 this makes one parameter more than the memory
  // holds. Stopping one earlier would leave NRPN 0 remembered.
  for (int nrpn = 1; nrpn <= PatchAutomatorDecoder::kRememberedKeys; ++nrpn) edit(nrpn, 1, 9);
  // Drops the events of the setup, leaving the two lone MSBs below as the whole result.
  target.events.clear();
  edit(PatchAutomatorDecoder::kRememberedKeys, 2, -1);
  // Forgotten, the LSB counts as 0 and the value is 4 * 128 = 512; had the 5 been kept, it would
  // be 517.
  edit(0, 4, -1);
  EXPECT_EQ(target.events,
            (std::vector<Event>{
                C(0x04000000 + PatchAutomatorDecoder::kRememberedKeys, (2 * 128 + 9) / 16383.0f),
                C(0x04000000, (4 * 128) / 16383.0f)}));
}

// All Sound Off (120) differs from All Notes Off (123) only by the all-sound-off call after the
// keys' note-offs.
TEST(PatchAutomatorDecoderTest, AllNotesOffReleasesEveryKeyThenReportsTheController) {
  for (int c : {120, 123}) {
    SCOPED_TRACE(c);
    PatchAutomatorDecoder decoder(128);
    Recorder target;
    const Msg m = {0xB0, static_cast<std::uint8_t>(c), 0};
    decoder.Decode(0, m.data(), 3, target);
    const std::size_t sound_off = c == 120 ? 1 : 0;
    // Two events per key, the optional sound-off and the controller make 258 events for 120 and
    // 257 for 123. This is an ASSERT because the indexing below would read past the end of a
    // shorter list.
    ASSERT_EQ(target.events.size(), 2u * 128 + sound_off + 1);
    for (int key = 0; key < 128; ++key) {
      // The release value is that of a note-off with velocity 64, and it comes before the gate
      // closes, as in the single note-off row above. Key 60 is found at indexes 120 and 121.
      EXPECT_EQ(target.events[2 * key], C(0x16000000 + key, 64.0f / 127.0f));
      EXPECT_EQ(target.events[2 * key + 1], C(0x14000000 + key, 0.0f));
    }
    if (sound_off != 0) {
      EXPECT_EQ(target.events[2 * 128], (Event{'s', 0, 0}));
    }
    EXPECT_EQ(target.events.back(), C(0x02000000 + c, 0.0f));
  }
}

TEST(PatchAutomatorDecoderTest, ProgramChangesBeyondTheProgramCountAreIgnored) {
  // With 8 programs the valid numbers are 0 to 7, so 7 and 8 test both sides of the limit.
  PatchAutomatorDecoder decoder(8);
  Recorder target;
  for (std::uint8_t program : {7, 8, 100}) {
    const Msg m = {0xC0, program};
    decoder.Decode(0, m.data(), 2, target);
  }
  EXPECT_EQ(target.events, (std::vector<Event>{{'p', 7, 0}}));
}

// ---------------------------------------------------------------------------------------------

class MidiRecorder final : public IMidiMessageSink {
 public:
  void WriteMidi(const std::uint8_t* bytes, int length) override {
    messages.emplace_back(bytes, bytes + length);
  }
  // Joining loses the message boundaries, so the table test also compares the number of messages.
  Msg Joined() const {
    Msg all;
    for (const Msg& m : messages) all.insert(all.end(), m.begin(), m.end());
    return all;
  }
  std::vector<Msg> messages;
};

// The scales mirror the decoder's: controller 7 at 0.5 is 8128 of 16256, sent as 63 and 64, while
// pitch bend at 0.5 rounds 8191.5 up to 8192, sent LSB first as 0 and 64. In SysEx templates the
// digits pair up across spaces and skipped letters, so "f0 41 x2" leaves 0, 4, 1, 2 and becomes 04
// 12.
TEST(AutomationMidiTest, AutomationBecomesMessages) {
  const struct {
    const char* name;
    int id;
    float x;
    const char16_t* sysex;
    // Counted from 0, so 4 gives status byte 0xB4.
    int channel;
    Msg bytes;
    int messages;
  } cases[] = {
      {"controller 7 at 0.5: MSB and LSB",
       0x02000007,
       0.5f,
       u"",
       0,
       {0xB0, 7, 63, 0xB0, 39, 64},
       2},
      {"controller 74 at 1.0: no LSB", 0x0200004A, 1.0f, u"", 0, {0xB0, 74, 127}, 1},
      {"controller 1 at 1.0 on channel 5",
       0x02000001,
       1.0f,
       u"",
       4,
       {0xB4, 1, 127, 0xB4, 33, 0},
       2},
      {"channel -1 sends on channel 1", 0x0200004A, 0.0f, u"", -1, {0xB0, 74, 0}, 1},
      {"RPN 0 at 1.0",
       0x03000000,
       1.0f,
       u"",
       0,
       {0xB0, 101, 0, 0xB0, 100, 0, 0xB0, 6, 127, 0xB0, 38, 127},
       4},
      {"NRPN 261 at 0",
       0x04000105,
       0.0f,
       u"",
       0,
       {0xB0, 99, 2, 0xB0, 98, 5, 0xB0, 6, 0, 0xB0, 38, 0},
       4},
      {"SysEx template with v",
       0x05000000,
       1.0f,
       u"F0 41 10 vv F7",
       0,
       {0xF0, 0x41, 0x10, 0xFF, 0xF7},
       1},
      {"a dangling nibble is not sent", 0x05000000, 1.0f, u"F0 41 1", 0, {0xF0, 0x41}, 1},
      {"v in a high position, m the channel",
       0x05000000,
       0.5f,
       u"F0 m1 v0 F7",
       5,
       {0xF0, 0x51, 0x80, 0xF7},
       1},
      {"lower-case letters other than v and m are skipped",
       0x05000000,
       0.0f,
       u"f0 41 x2",
       0,
       {0x04, 0x12},
       1},
      {"pitch bend at 1.0", 0x06000000, 1.0f, u"", 0, {0xE0, 127, 127}, 1},
      {"pitch bend at 0.5", 0x06000000, 0.5f, u"", 2, {0xE2, 0, 64}, 1},
      {"aftertouch of key 60", 0x1700003C, 1.0f, u"", 0, {0xA0, 60, 127}, 1},
      {"out of range x is taken within 0..1", 0x0200004A, 7.0f, u"", 0, {0xB0, 74, 127}, 1},
      {"gate ids send nothing", 0x1400003C, 1.0f, u"", 0, {}, 0},
      {"pitch ids send nothing", 0x0700003C, 1.0f, u"", 0, {}, 0},
      {"below controllers", 0x01000005, 1.0f, u"", 0, {}, 0},
      {"above aftertouch", 0x18000000, 1.0f, u"", 0, {}, 0},
      {"no automation", -1, 1.0f, u"", 0, {}, 0},
  };
  for (const auto& c : cases) {
    MidiRecorder sink;
    automation_midi::SendAutomation(c.channel, c.id, c.x, c.sysex, sink);
    EXPECT_EQ(sink.Joined(), c.bytes) << c.name;
    EXPECT_EQ(static_cast<int>(sink.messages.size()), c.messages) << c.name;
  }
}

TEST(AutomationMidiTest, SysexIsCutAt64BytesAndProgramChangesUseChannelOne) {
  std::u16string long_template;
  // Seventy two-digit bytes, six more than the expected cut at 64.
  for (int i = 0; i < 70; ++i) long_template += u"7E";
  std::uint8_t out[automation_midi::kMaxSysexBytes];
  EXPECT_EQ(automation_midi::BuildSysex(long_template, 0.0f, 0, out), 64);

  MidiRecorder sink;
  automation_midi::SendProgramChange(5, sink);
  EXPECT_EQ(sink.Joined(), (Msg{0xC0, 5}));
}

}  // namespace

}  // namespace automation_codec_test
