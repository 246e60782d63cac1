// The note source's MIDI decoding on the clone master of a "Midi to CV", with the real voice list
// of the bench's root container (four voices), at every host block: the channel filter, notes,
// pedals, all-notes-off, bank select, program change, the RPN bend range, bends and pressure
// fanned out to every voice, and "Channel" changes. A spy derived from "Midi to CV" records the
// messages that reach the decoder and the calls it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "engine/voice_list.h"
#include "modules/built_in_modules.h"
#include "modules/midi/ug_midi_to_cv.h"
#include "tests/modules/common/voice_tap.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_bench.h"

namespace wvtest {
namespace notesource_test {
namespace {

constexpr SampleTime kStart = 1000;  // every voice freed by its monitor by then

struct DecoderLog {
  std::vector<std::uint32_t> messages;       // what reached the decoder
  std::vector<std::pair<int, int>> banks;    // OnBankSelect (channel, bank)
  std::vector<std::array<int, 3>> programs;  // OnBankProgramChange (voice, channel, program)
  int channel_changes = 0;
};

class SpyMidiToCv : public ug_midi_to_cv {
 public:
  explicit SpyMidiToCv(std::shared_ptr<DecoderLog> log) : log_(std::move(log)) {}
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<SpyMidiToCv>(log_); }
  void OnMidiMessage(SampleTime time, std::uint32_t message) override {
    Keep([&] { log_->messages.push_back(message); });
    ug_midi_to_cv::OnMidiMessage(time, message);
  }
  void OnBankSelect(int channel, int bank) override {
    Keep([&] { log_->banks.emplace_back(channel, bank); });
  }
  void OnBankProgramChange(int channel, int program) override {
    Keep([&] { log_->programs.push_back({voiceNumber, channel, program}); });
  }
  void OnChannelChange() override { ++log_->channel_changes; }

 private:
  template <typename F>
  static void Keep(F f) {
    DoNotCountAllocations storage;
    f();
  }
  std::shared_ptr<DecoderLog> log_;
};

class NoteSourceTest : public testing::TestWithParam<int> {
 protected:
  NoteSourceTest() : bench(GetParam()), root(bench.Root()) {
    RegisterBuiltInModulesInto(bench.Registry(), {});
    source = bench.Add<SpyMidiToCv>(log);
    midi = &bench.Drive(source, u"MIDI In");
  }
  // Taps, "Gate" recorded (so each voice has a monitor), defaults, four voices.
  void Finish() {
    TapOutputs(bench, source, taps);
    bench.Record(source, u"Gate");
    ApplyDeclaredDefaults(source);
    root.SetPolyphony(4);
    root.SetPolyphonyReserve(0);
  }
  void Send(SampleTime at, std::vector<std::uint8_t> bytes) { midi->Send(at, std::move(bytes)); }
  void RunTo(SampleTime t) { bench.Run(static_cast<int>(t - bench.Now())); }
  // The voice playing the key with its key down; null when none does.
  Voice* Playing(int key) {
    for (const auto& v : root.voices) {
      if (v->key == key && v->IsKeyHeld()) return v.get();
    }
    return nullptr;
  }
  const VoiceTap::Log& Tap(const Voice* v) { return (*taps)[v->index]; }
  float Bend(int channel) const { return source->Controls(channel).bend; }
  float Range(int channel) const { return source->ChannelTable()[channel].range; }

  ModuleBench bench;
  ug_container& root;
  std::shared_ptr<DecoderLog> log = std::make_shared<DecoderLog>();
  std::shared_ptr<VoiceTap::Logs> taps = std::make_shared<VoiceTap::Logs>();
  SpyMidiToCv* source = nullptr;
  Driver* midi = nullptr;
};

// "Channel" 2 (stored 1): a note-on on channel 3 is dropped, one on channel 2 starts a voice; a
// system message passes the filter and changes nothing. A SysEx of more than 4 bytes, a lone
// status byte and a bend with a data byte above 127 never reach the decoder.
TEST_P(NoteSourceTest, ChannelFilterAndWhatReachesTheDecoder) {
  bench.Drive(source, u"Channel").Hold(1);
  Finish();
  Send(kStart, {0x92, 60, 100});
  Send(kStart + 10, {0x91, 62, 100});
  Send(kStart + 20, {0xF8});
  Send(kStart + 30, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  Send(kStart + 40, {0x91});
  Send(kStart + 50, {0xE1, 0x00, 0xFF});
  RunTo(kStart + 100);
  EXPECT_EQ(log->messages, (std::vector<std::uint32_t>{0x643E91, 0xF8}));
  EXPECT_EQ(Playing(60), nullptr);
  ASSERT_NE(Playing(62), nullptr);
  EXPECT_FALSE(root.IsKeyHeld(60));
  EXPECT_EQ(Bend(1), 0.0f);
}

// A note-on with velocity 0 stops its key like a note-off; CC 64 and CC 69 press the pedal at 64
// and release it at 63; a key released under the pedal sounds on until the pedal goes up.
TEST_P(NoteSourceTest, VelocityZeroAndThePedals) {
  Finish();
  Send(kStart, {0x90, 60, 100});
  Send(kStart + 100, {0x90, 60, 0});
  RunTo(kStart + 200);
  EXPECT_EQ(Playing(60), nullptr);
  const Voice* first = root.voices[static_cast<std::size_t>(root.FindVoice(60))].get();
  EXPECT_EQ(Tap(first).At(VoiceTap::kGate, kStart + 102), 1.0f);
  EXPECT_EQ(Tap(first).At(VoiceTap::kGate, kStart + 103), 0.0f);

  for (const std::uint8_t pedal : {64, 69}) {
    SCOPED_TRACE(static_cast<int>(pedal));
    const SampleTime t = bench.Now();
    Send(t, {0xB0, pedal, 64});
    Send(t + 10, {0x90, 64, 100});
    Send(t + 20, {0x80, 64, 0});
    Send(t + 30, {0xB0, pedal, 63});
    RunTo(t + 25);
    EXPECT_TRUE(root.holdPedal[0]);
    const Voice* held = root.voices[static_cast<std::size_t>(root.FindVoice(64))].get();
    EXPECT_TRUE(held->sustained);
    RunTo(t + 40);
    EXPECT_FALSE(root.holdPedal[0]);
    EXPECT_EQ(Tap(held).At(VoiceTap::kGate, t + 32), 1.0f) << "sustained by the pedal";
    EXPECT_EQ(Tap(held).At(VoiceTap::kGate, t + 33), 0.0f) << "released with the pedal";
    bench.Run(2000);
  }
}

// CC 120 and CC 123 stop every voice at the message's sample and forget the held keys.
TEST_P(NoteSourceTest, AllNotesOffStopsEveryVoice) {
  Finish();
  for (const std::uint8_t controller : {120, 123}) {
    SCOPED_TRACE(static_cast<int>(controller));
    const SampleTime t = std::max(bench.Now(), kStart) + 10;
    Send(t, {0x90, 60, 100});
    Send(t + 1, {0x90, 64, 100});
    Send(t + 2, {0x90, 67, 100});
    Send(t + 100, {0xB0, controller, 0});
    RunTo(t + 110);
    int stopped = 0;
    for (const auto& v : root.voices) {
      if (Tap(v.get()).At(VoiceTap::kGate, t + 102) != 1.0f) continue;
      EXPECT_EQ(Tap(v.get()).At(VoiceTap::kGate, t + 103), 0.0f);
      ++stopped;
    }
    EXPECT_EQ(stopped, 3);
    for (int key : {60, 64, 67}) EXPECT_FALSE(root.IsKeyHeld(key));
    bench.Run(2000);
  }
}

// Bank select: a bank of 0 on MIDI channel 10 arrives as 128, elsewhere as sent. A program
// change reaches every instance, master first, then the copies in voice order.
TEST_P(NoteSourceTest, BankSelectAndProgramChange) {
  Finish();
  Send(kStart, {0xB9, 0, 0});
  Send(kStart, {0xB0, 0, 0});
  Send(kStart, {0xB9, 0, 5});
  Send(kStart + 10, {0xC3, 7});
  RunTo(kStart + 20);
  EXPECT_EQ(log->banks, (std::vector<std::pair<int, int>>{{9, 128}, {0, 0}, {9, 5}}));
  EXPECT_EQ(log->programs,
            (std::vector<std::array<int, 3>>{{0, 3, 7}, {1, 3, 7}, {2, 3, 7}, {3, 3, 7}}));
}

// Registered parameter 0 sets the bend range of the message's channel, the LSB in cents: 101 = 0,
// 100 = 0, 6 = 12, 38 = 0 gives 12.0; then 6 = 2, 38 = 64 gives 2.64. An NRPN select blocks data
// entry until 101 = 0 and 100 = 0 select RPN 0 again. Other channels keep their range of 2, and
// their own selection and data entry value.
TEST_P(NoteSourceTest, RegisteredParameterZeroSetsTheBendRange) {
  Finish();
  Send(kStart, {0xB0, 101, 0});
  Send(kStart, {0xB0, 100, 0});
  Send(kStart, {0xB0, 6, 12});
  Send(kStart, {0xB0, 38, 0});
  RunTo(kStart + 10);
  EXPECT_EQ(Range(0), 12.0f);
  Send(kStart + 10, {0xB0, 6, 2});
  Send(kStart + 10, {0xB0, 38, 64});
  RunTo(kStart + 20);
  EXPECT_FLOAT_EQ(Range(0), 2.64f);
  Send(kStart + 20, {0xB0, 99, 1});
  Send(kStart + 20, {0xB0, 6, 24});
  Send(kStart + 20, {0xB0, 101, 0});
  Send(kStart + 20, {0xB0, 6, 24});
  RunTo(kStart + 30);
  EXPECT_FLOAT_EQ(Range(0), 2.64f) << "blocked after the NRPN select";
  Send(kStart + 30, {0xB0, 100, 0});
  Send(kStart + 30, {0xB0, 6, 7});
  RunTo(kStart + 40);
  EXPECT_FLOAT_EQ(Range(0), 7.64f) << "the previous LSB stays";
  EXPECT_EQ(Range(1), 2.0f);
  // Each channel selects and enters on its own: an NRPN select on channel 2 blocks channel 2
  // alone, and channel 4's data entry starts from its own value, not channel 1's LSB.
  Send(kStart + 40, {0xB1, 99, 1});
  Send(kStart + 40, {0xB1, 6, 24});
  Send(kStart + 40, {0xB3, 6, 7});
  Send(kStart + 40, {0xB0, 6, 5});
  RunTo(kStart + 50);
  EXPECT_EQ(Range(1), 2.0f);
  EXPECT_EQ(Range(3), 7.0f);
  EXPECT_FLOAT_EQ(Range(0), 5.64f);
}

// Pitch bend: (d2 - 64) x 128 + d1 over 8192 into the channel's entry, and every voice's pitch
// moves by it (in 1/60 s); channel pressure reaches every voice's "Aftertouch", polyphonic
// pressure only the voice playing its key. A note reads the bend of the module's channel ("All":
// channel 1's).
TEST_P(NoteSourceTest, BendAndPressureReachEveryVoice) {
  Finish();
  Send(kStart, {0x90, 60, 100});
  Send(kStart, {0x90, 64, 100});
  Send(kStart + 100, {0xE0, 0x00, 0x40});
  RunTo(kStart + 110);
  EXPECT_EQ(Bend(0), 0.0f);
  Send(kStart + 200, {0xE0, 0x7F, 0x7F});
  RunTo(kStart + 210);
  EXPECT_EQ(Bend(0), 8191.0f / 8192.0f);
  Send(kStart + 300, {0xE0, 0x00, 0x00});
  Send(kStart + 300, {0xD0, 64});
  Send(kStart + 400, {0xA0, 64, 127});
  RunTo(kStart + 2000);
  EXPECT_EQ(Bend(0), -1.0f);
  const Voice* a = Playing(60);
  const Voice* b = Playing(64);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const SampleTime later = kStart + 2000 - 1;
  for (const auto& v : root.voices) {
    SCOPED_TRACE(v->index);
    const VoiceTap::Log& tap = Tap(v.get());
    const float pitch = v.get() == a   ? ug_midi_to_cv::KeyPitch(60)
                        : v.get() == b ? ug_midi_to_cv::KeyPitch(64)
                                       : 0.5f;
    EXPECT_EQ(tap.At(VoiceTap::kPitch, later), pitch - 0.1f);
    EXPECT_EQ(tap.At(VoiceTap::kAftertouch, kStart + 303), 64.0f / 127.0f);
    const float poly = v.get() == b ? 1.0f : 64.0f / 127.0f;
    EXPECT_EQ(tap.At(VoiceTap::kAftertouch, later), poly);
  }
  // A new note starts at the bender's position at once.
  Send(kStart + 2000, {0x90, 67, 100});
  RunTo(kStart + 2010);
  const Voice* c = Playing(67);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Tap(c).At(VoiceTap::kPitch, kStart + 2000), ug_midi_to_cv::KeyPitch(67) - 0.1f);
}

// With "Channel" set to one channel a note reads that channel's bend; a bend on another channel
// is filtered out and changes nothing.
TEST_P(NoteSourceTest, NoteReadsTheBendOfItsChannel) {
  bench.Drive(source, u"Channel").Hold(4);
  Finish();
  Send(kStart, {0xE4, 0x00, 0x60});  // channel 5: +0.5
  Send(kStart, {0xE0, 0x00, 0x00});  // channel 1: filtered out
  Send(kStart + 10, {0x94, 69, 100});
  RunTo(kStart + 20);
  EXPECT_EQ(Bend(4), 0.5f);
  EXPECT_EQ(Bend(0), 0.0f);
  const Voice* v = Playing(69);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Tap(v).At(VoiceTap::kPitch, kStart + 10), 0.5f + 12.0f * 0.5f / 120.0f);
}

// A new "Channel" stops every voice once, at the end of the sub-block; the same value again does
// nothing.
TEST_P(NoteSourceTest, ChangingTheChannelStopsEveryVoiceOnce) {
  Driver& channel = bench.Drive(source, u"Channel");
  channel.Hold(-1);
  Finish();
  Send(kStart, {0x90, 60, 100});
  Send(kStart, {0x91, 64, 100});
  channel.Hold(1, kStart + 100);
  Send(kStart + 1000, {0x91, 67, 100});
  channel.Hold(1, kStart + 1100);
  RunTo(kStart + 1500);
  EXPECT_EQ(log->channel_changes, 1);
  const int sub_block = bench.SubBlock();
  const SampleTime stop = (kStart + 100) / sub_block * sub_block + sub_block;
  for (const auto& [key, channel] : {std::pair{60, 0}, std::pair{64, 1}}) {
    const int index = root.FindVoice(key, channel);
    ASSERT_GE(index, 0);
    const Voice* v = root.voices[static_cast<std::size_t>(index)].get();
    EXPECT_EQ(Tap(v).At(VoiceTap::kGate, stop + 2), 1.0f);
    EXPECT_EQ(Tap(v).At(VoiceTap::kGate, stop + 3), 0.0f);
  }
  const Voice* kept = Playing(67);
  ASSERT_NE(kept, nullptr) << "the same channel again stops nothing";
  EXPECT_EQ(Tap(kept).At(VoiceTap::kGate, kStart + 1499), 1.0f);
}

// MIDI per channel, "Channel" set to All: C4 on channel 1 and the same key on channel 2 are two
// notes on two voices, and E4 on channel 2 a third. Each voice follows its own channel alone: the
// bender and pressure of channel 2 move channel 2's voices, channel 1's volume and channel 2's
// wheel reach their own voices along their 1/60 s line, a note-off, the pedal and All Notes Off
// act on their channel's notes only, and a new note starts at its own channel's state, also when
// a later message in the same sub-block has moved it (the state of the note's own sample).
TEST_P(NoteSourceTest, EachVoiceFollowsTheMessagesOfItsNotesChannel) {
  Finish();
  const int line = static_cast<int>(bench.SampleRate()) / 60;
  Send(kStart, {0x90, 60, 100});
  Send(kStart, {0x91, 60, 100});
  Send(kStart, {0x91, 64, 100});
  Send(kStart + 100, {0xE1, 0x7F, 0x7F});  // channel 2 fully up
  Send(kStart + 100, {0xD0, 64});          // channel 1's pressure
  Send(kStart + 100, {0xB1, 1, 64});       // channel 2's wheel
  Send(kStart + 100, {0xB0, 7, 100});      // channel 1's volume
  RunTo(kStart + 200 + line);
  const auto voice_of = [&](int key, int channel) -> const Voice* {
    const int index = root.FindVoice(key, channel);
    return index >= 0 ? root.voices[static_cast<std::size_t>(index)].get() : nullptr;
  };
  const Voice* c1 = voice_of(60, 0);
  const Voice* c2 = voice_of(60, 1);
  const Voice* e2 = voice_of(64, 1);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c2, nullptr);
  ASSERT_NE(e2, nullptr);
  EXPECT_NE(c1, c2) << "the same key on two channels is two notes";
  const SampleTime settled = kStart + 199 + line;
  const float up = 12.0f * 8191.0f / 8192.0f / 120.0f;  // "Bend Range" 12
  const float wheel = 64.0f * 128.0f / 16256.0f;
  const float volume = (100.0f * 128.0f / 16256.0f) * (100.0f * 128.0f / 16256.0f);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kPitch, settled), ug_midi_to_cv::KeyPitch(60));
  EXPECT_EQ(Tap(c2).At(VoiceTap::kPitch, settled), ug_midi_to_cv::KeyPitch(60) + up);
  EXPECT_EQ(Tap(e2).At(VoiceTap::kPitch, settled), ug_midi_to_cv::KeyPitch(64) + up);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kAftertouch, settled), 64.0f / 127.0f);
  EXPECT_EQ(Tap(c2).At(VoiceTap::kAftertouch, settled), 0.0f);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kModulation, settled), 0.0f);
  EXPECT_EQ(Tap(e2).At(VoiceTap::kModulation, settled), wheel);
  EXPECT_NEAR(Tap(e2).At(VoiceTap::kModulation, kStart + 100 + line / 2), wheel / 2.0f, 0.01f)
      << "along its line";
  EXPECT_EQ(Tap(c1).At(VoiceTap::kVolume, settled), volume);
  EXPECT_EQ(Tap(c2).At(VoiceTap::kVolume, settled), 1.0f);

  // Channel 1's pedal holds channel 1's C4; channel 2's C4 and E4 end at their note-offs.
  const SampleTime t = kStart + 1000;
  Send(t, {0xB0, 64, 127});
  Send(t + 10, {0x81, 60, 0});
  Send(t + 10, {0x80, 60, 0});
  Send(t + 10, {0x81, 64, 0});
  RunTo(t + 20);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kGate, t + 13), 1.0f) << "held by its channel's pedal";
  EXPECT_EQ(Tap(c2).At(VoiceTap::kGate, t + 13), 0.0f);
  EXPECT_EQ(Tap(e2).At(VoiceTap::kGate, t + 13), 0.0f);
  // All Notes Off on channel 2 leaves channel 1's sustained note; on channel 1 it ends it.
  Send(t + 20, {0xB1, 123, 0});
  RunTo(t + 30);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kGate, t + 29), 1.0f);
  Send(t + 30, {0xB0, 123, 0});
  RunTo(t + 40);
  EXPECT_EQ(Tap(c1).At(VoiceTap::kGate, t + 33), 0.0f);
  EXPECT_FALSE(root.holdPedal[1]);
  EXPECT_TRUE(root.holdPedal[0]);

  // A note on channel 3 starts at channel 3's state; one on channel 2 at channel 2's bend and
  // wheel; one on channel 4 at full volume until its channel's CC 7 later in the sub-block.
  const SampleTime u = kStart + 3000;
  Send(u, {0x92, 67, 100});
  Send(u, {0x91, 72, 100});
  Send(u, {0x93, 69, 100});
  Send(u + 50, {0xB3, 7, 0});
  RunTo(u + 60);
  const Voice* g3 = voice_of(67, 2);
  const Voice* c5 = voice_of(72, 1);
  const Voice* a4 = voice_of(69, 3);
  ASSERT_NE(g3, nullptr);
  ASSERT_NE(c5, nullptr);
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(Tap(g3).At(VoiceTap::kPitch, u), ug_midi_to_cv::KeyPitch(67));
  EXPECT_EQ(Tap(g3).At(VoiceTap::kModulation, u), 0.0f);
  EXPECT_EQ(Tap(g3).At(VoiceTap::kVolume, u), 1.0f);
  EXPECT_EQ(Tap(c5).At(VoiceTap::kPitch, u), ug_midi_to_cv::KeyPitch(72) + up);
  EXPECT_EQ(Tap(c5).At(VoiceTap::kModulation, u), wheel);
  EXPECT_EQ(Tap(a4).At(VoiceTap::kVolume, u + 49), 1.0f);
  EXPECT_LT(Tap(a4).At(VoiceTap::kVolume, u + 59), 1.0f);
}

// Reset All Controllers on a channel: its bender back to the centre along the bend's line, its
// wheel and pressure to 0, its pedal up (the note it held ends), its volume kept; another
// channel's voices keep theirs.
TEST_P(NoteSourceTest, ResetAllControllersResetsItsChannelAlone) {
  Finish();
  const int line = static_cast<int>(bench.SampleRate()) / 60;
  for (const std::uint8_t status : {0xB0, 0xB1}) {
    Send(kStart, {static_cast<std::uint8_t>(status), 64, 127});
    Send(kStart, {static_cast<std::uint8_t>(status), 1, 127});
    Send(kStart, {static_cast<std::uint8_t>(status), 7, 64});
    Send(kStart, {static_cast<std::uint8_t>(status + 0x20), 100});         // pressure
    Send(kStart, {static_cast<std::uint8_t>(status + 0x30), 0x7F, 0x7F});  // bend up
  }
  Send(kStart + 10, {0x90, 60, 100});
  Send(kStart + 10, {0x91, 64, 100});
  Send(kStart + 20, {0x80, 60, 0});
  Send(kStart + 20, {0x81, 64, 0});
  const SampleTime r = kStart + 100;
  Send(r, {0xB0, 121, 0});
  RunTo(r + line + 10);
  const Voice* on1 = root.voices[static_cast<std::size_t>(root.FindVoice(60, 0))].get();
  const Voice* on2 = root.voices[static_cast<std::size_t>(root.FindVoice(64, 1))].get();
  const SampleTime after = r + line + 5;
  const float up = 12.0f * 8191.0f / 8192.0f / 120.0f;
  EXPECT_EQ(Tap(on1).At(VoiceTap::kGate, r + 3), 0.0f) << "the pedal went up";
  EXPECT_EQ(Tap(on2).At(VoiceTap::kGate, after), 1.0f);
  EXPECT_EQ(Tap(on1).At(VoiceTap::kPitch, after), ug_midi_to_cv::KeyPitch(60));
  EXPECT_GT(Tap(on1).At(VoiceTap::kPitch, r + line / 2), ug_midi_to_cv::KeyPitch(60))
      << "along the bend's line";
  EXPECT_EQ(Tap(on2).At(VoiceTap::kPitch, after), ug_midi_to_cv::KeyPitch(64) + up);
  EXPECT_EQ(Tap(on1).At(VoiceTap::kModulation, after), 0.0f);
  EXPECT_EQ(Tap(on2).At(VoiceTap::kModulation, after), 1.0f);
  EXPECT_EQ(Tap(on1).At(VoiceTap::kAftertouch, after), 0.0f);
  EXPECT_EQ(Tap(on2).At(VoiceTap::kAftertouch, after), 100.0f / 127.0f);
  const float half = (64.0f * 128.0f / 16256.0f) * (64.0f * 128.0f / 16256.0f);
  EXPECT_EQ(Tap(on1).At(VoiceTap::kVolume, after), half) << "the volume stays";
  EXPECT_EQ(Bend(0), 0.0f);
  EXPECT_EQ(Bend(1), 8191.0f / 8192.0f);
  // The parameter number is deselected: data entry leaves the range until RPN 0 is chosen again.
  Send(r + line + 10, {0xB0, 6, 7});
  Send(r + line + 10, {0xB1, 6, 7});
  RunTo(r + line + 20);
  EXPECT_EQ(Range(0), 2.0f);
  EXPECT_EQ(Range(1), 7.0f);
}

INSTANTIATE_TEST_SUITE_P(HostBlocks, NoteSourceTest, testing::ValuesIn(kHostBlocks), HostBlockName);

}  // namespace
}  // namespace notesource_test
}  // namespace wvtest
