// MIDI is per channel in the default instrument, through the built plug-in's VST 2 entry: it takes
// notes on every channel, and each note follows the channel messages of its own channel alone.
// A table over the note's channels 1, 2, 10 and 16 and the channel messages (the bender with its
// RPN 0 range, the modulation wheel, the channel volume, the sustain pedal, All Sound Off, All
// Notes Off, Reset All Controllers), each sent before the note and while it sounds, once on the
// note's channel (the note must follow it) and once on another (the note must not): the other is
// channel 2 for a note on channel 1, else channel 1, whose state every channel once read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tests/shell/default_plugin.h"
#include "tests/support/measure.h"

namespace channel_messages_test {
namespace {

using wv::vsthost::HostedPlugin;
using wv::vsthost::TimedMidi;
using Midi = std::vector<TimedMidi>;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kKey = 60;

double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

double Cents(double hz) { return 1200.0 * std::log2(hz / (440.0 * std::exp2((kKey - 69) / 12.0))); }

std::uint8_t Status(int kind, int channel) { return static_cast<std::uint8_t>(kind | channel); }

Midi Cc(int channel, std::uint8_t controller, std::uint8_t value) {
  return {{0, {Status(0xB0, channel), controller, value}}};
}

Midi Join(std::initializer_list<Midi> parts) {
  Midi all;
  for (const Midi& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Range 7 semitones by RPN 0, then the bender fully up.
Midi RpnSevenAndBendUp(int channel) {
  return Join({Cc(channel, 101, 0),
               Cc(channel, 100, 0),
               Cc(channel, 6, 7),
               Cc(channel, 38, 0),
               {{0, {Status(0xE0, channel), 127, 127}}}});
}

Midi BendUp(int channel) { return {{0, {Status(0xE0, channel), 127, 127}}}; }

// A phrase on the first program ("Soft Saw", a release of 300 ms), in seconds: `before` at 0,
// the note on `channel` at 0.05, `during` at 0.35 while it sounds, the note's end at 0.40 when
// `release` (else it is held), and the output up to 0.95.
struct Phrase {
  int channel = 0;
  Midi before;
  Midi during;
  bool release = false;
};

Phrase OnChannel(int channel) {
  Phrase p;
  p.channel = channel;
  return p;
}

constexpr double kNoteAt = 0.05, kDuringAt = 0.35, kReleaseAt = 0.40, kEnd = 0.95;
// What is measured: from 0.55 s (a change's 1/60 s line and any release well on) to the end.
constexpr double kMeasureFrom = 0.55;

std::vector<float> Play(const Phrase& phrase) {
  std::string error;
  auto plugin = wvtest::PlayingDefaultPlugin(&error);
  EXPECT_NE(plugin, nullptr) << error;
  if (plugin == nullptr) return {};
  plugin->SetProgram(0);
  const auto at = [](double seconds) { return static_cast<std::int64_t>(seconds * kRate); };
  Midi timeline;
  for (TimedMidi m : phrase.before) timeline.push_back({0, m.bytes});
  timeline.push_back({at(kNoteAt), {Status(0x90, phrase.channel), kKey, 100}});
  for (TimedMidi m : phrase.during) timeline.push_back({at(kDuringAt), m.bytes});
  if (phrase.release) {
    timeline.push_back({at(kReleaseAt), {Status(0x80, phrase.channel), kKey, 0}});
  }
  std::vector<float> left(kBlock), right(kBlock), all;
  float* outputs[] = {left.data(), right.data()};
  std::size_t next = 0;
  for (std::int64_t start = 0; start < at(kEnd); start += kBlock) {
    Midi midi;
    for (; next < timeline.size() && timeline[next].frame < start + kBlock; ++next) {
      midi.push_back({timeline[next].frame - start, timeline[next].bytes});
    }
    plugin->ProcessBlock({}, outputs, kBlock, midi);
    all.insert(all.end(), left.begin(), left.end());
  }
  return all;
}

struct Heard {
  double cents = 0.0;    // the pitch over the measured part, against the key
  double vibrato = 0.0;  // the span of the pitch over 54 ms windows, in cents
  double level = 0.0;    // RMS of the measured part, dB
  double peak = 0.0;     // of the measured part
};

Heard Measure(const std::vector<float>& x) {
  const auto from = static_cast<std::size_t>(kMeasureFrom * kRate);
  const std::span<const float> part(x.data() + from, x.size() - from);
  Heard h;
  h.level = Db(wvtest::Rms(part));
  for (float s : part) h.peak = std::max(h.peak, static_cast<double>(std::fabs(s)));
  if (h.peak < 1e-4) return h;
  h.cents = Cents(wvtest::EstimatePitch(part, kRate));
  // Windows of 54 ms (the pitch estimate correlates about 30 ms of them, where a 5.5 Hz vibrato's
  // swing reads about 0.95 of its width), every 256 samples.
  double low = 1e9, high = -1e9;
  const std::size_t window = 2400;
  for (std::size_t at = 0; at + window <= part.size(); at += 256) {
    const double c = Cents(wvtest::EstimatePitch(part.subspan(at, window), kRate));
    low = std::min(low, c);
    high = std::max(high, c);
  }
  h.vibrato = high - low;
  return h;
}

// What a message does to the note when it is sent on the note's channel (`follows`), and that it
// leaves the note as the reference plays it when sent on another channel.
struct Message {
  const char* name;
  // The phrase for the note on `channel` with the message sent on `sender`, `during` the note or
  // before it.
  std::function<Phrase(int channel, int sender, bool during)> phrase;
  std::function<void(const Heard& heard, const Heard& reference, bool follows)> expect;
  bool before_too = true;  // the message also means something sent before the note
};

void ExpectUnmoved(const Heard& heard, const Heard& reference) {
  EXPECT_NEAR(heard.cents, reference.cents, 3.0) << "the pitch moved";
  EXPECT_LT(heard.vibrato, 5.0) << "vibrato";
  EXPECT_NEAR(heard.level, reference.level, 0.1) << "the level moved";
}

const std::vector<Message>& Messages() {
  static const std::vector<Message> messages = {
      {"the bender, range 7 by RPN 0",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         (during ? p.during : p.before) = RpnSevenAndBendUp(sender);
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         EXPECT_NEAR(heard.cents, follows ? 700.0 * 8191.0 / 8192.0 : 0.0, 3.0);
         EXPECT_LT(heard.vibrato, 5.0);
       }},
      {"the modulation wheel (CC 1) at 127",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         (during ? p.during : p.before) = Cc(sender, 1, 127);
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (!follows) return ExpectUnmoved(heard, reference);
         // 50 cents each way at full wheel, as the windows see it.
         EXPECT_GT(heard.vibrato, 90.0);
         EXPECT_LT(heard.vibrato, 100.0);
         EXPECT_NEAR(heard.cents, 0.0, 10.0);
       }},
      {"the channel volume (CC 7) at 64",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         (during ? p.during : p.before) = Cc(sender, 7, 64);
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (!follows) return ExpectUnmoved(heard, reference);
         EXPECT_NEAR(heard.level - reference.level, 40.0 * std::log10(64.0 / 127.0), 0.05);
         EXPECT_NEAR(heard.cents, reference.cents, 3.0);
       }},
      {"the sustain pedal (CC 64) down, then the note released",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         (during ? p.during : p.before) = Cc(sender, 64, 127);
         p.release = true;
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (follows) {
           EXPECT_NEAR(heard.level, reference.level, 0.1) << "the pedal held the note";
         } else {
           EXPECT_LT(heard.level, reference.level - 15.0) << "the note rang on, not released";
         }
       }},
      {"All Sound Off (CC 120)",
       [](int channel, int sender, bool) {
         Phrase p = OnChannel(channel);
         p.during = Cc(sender, 120, 0);
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (!follows) return ExpectUnmoved(heard, reference);
         EXPECT_LT(heard.peak, 1e-6);
       },
       false},
      {"All Notes Off (CC 123)",
       [](int channel, int sender, bool) {
         Phrase p = OnChannel(channel);
         p.during = Cc(sender, 123, 0);
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (!follows) return ExpectUnmoved(heard, reference);
         EXPECT_LT(heard.level, reference.level - 15.0) << "not released";
       },
       false},
      // The note's own channel bent up with its wheel at full, then Reset All Controllers.
      {"Reset All Controllers (CC 121) after the bender and the wheel",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         const Midi set = Join({BendUp(channel), Cc(channel, 1, 127)});
         if (during) {
           p.before = set;
           p.during = Cc(sender, 121, 0);
         } else {
           p.before = Join({set, Cc(sender, 121, 0)});
         }
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (follows) return ExpectUnmoved(heard, reference);
         EXPECT_NEAR(heard.cents, 200.0 * 8191.0 / 8192.0, 10.0);
         EXPECT_GT(heard.vibrato, 85.0);
       }},
      // The note's own pedal down and the note released under it, then Reset All Controllers.
      {"Reset All Controllers (CC 121) under the pedal",
       [](int channel, int sender, bool during) {
         Phrase p = OnChannel(channel);
         p.before = Cc(channel, 64, 127);
         (during ? p.during : p.before).push_back(Cc(sender, 121, 0).front());
         p.release = true;
         return p;
       },
       [](const Heard& heard, const Heard& reference, bool follows) {
         if (follows) {
           EXPECT_LT(heard.level, reference.level - 15.0) << "the pedal still held the note";
         } else {
           EXPECT_NEAR(heard.level, reference.level, 0.1) << "the pedal let the note go";
         }
       }},
  };
  return messages;
}

// The table: every message before and while the note sounds, on the note's channel and on
// another, for notes on channels 1, 2, 10 and 16. Before, a note on channels 2 to 16 started at
// channel 1's bend and every channel's bend, volume and All Sound Off reached every note.
TEST(DefaultInstrumentChannels, EachNoteFollowsTheMessagesOfItsOwnChannelOnly) {
  for (const int channel : {0, 1, 9, 15}) {
    const int other = channel == 0 ? 1 : 0;
    const Heard reference = Measure(Play(OnChannel(channel)));
    ASSERT_GT(reference.peak, 0.01) << "channel " << channel + 1 << " plays";
    EXPECT_NEAR(reference.cents, 0.0, 3.0);
    for (const Message& message : Messages()) {
      for (const bool during : {false, true}) {
        if (!during && !message.before_too) continue;
        for (const int sender : {channel, other}) {
          SCOPED_TRACE(std::string(message.name) + (during ? ", while it sounds" : ", before") +
                       ", sent on channel " + std::to_string(sender + 1) + ", note on channel " +
                       std::to_string(channel + 1));
          const Heard heard = Measure(Play(message.phrase(channel, sender, during)));
          message.expect(heard, reference, sender == channel);
        }
      }
    }
  }
}

// Two notes at once on two channels, each with its own bender, range and volume: neither moves the
// other. Channel 2 bent by 7 semitones (RPN 0) and at CC 7 = 0, channel 1 unbent at full volume:
// channel 1's note plays alone at its own pitch and full level; then channel 1 bent down by its
// default 2 semitones moves its note and not channel 2's.
TEST(DefaultInstrumentChannels, NotesOnTwoChannelsKeepTheirOwnBendAndVolume) {
  std::string error;
  auto plugin = wvtest::PlayingDefaultPlugin(&error);
  ASSERT_NE(plugin, nullptr) << error;
  plugin->SetProgram(0);
  const auto blocks = [&](double seconds, Midi midi) {
    std::vector<float> left(kBlock), right(kBlock), all;
    float* outputs[] = {left.data(), right.data()};
    for (int b = 0; b < static_cast<int>(seconds * kRate / kBlock); ++b) {
      plugin->ProcessBlock({}, outputs, kBlock, b == 0 ? midi : Midi{});
      all.insert(all.end(), left.begin(), left.end());
    }
    return all;
  };
  const std::vector<float> alone = blocks(0.5, {{0, {0x90, kKey, 100}}});
  blocks(0.3, {{0, {0x80, kKey, 0}}});
  blocks(0.05, Join({RpnSevenAndBendUp(1), Cc(1, 7, 0)}));
  const std::vector<float> both = blocks(0.5, {{0, {0x90, kKey, 100}}, {0, {0x91, 64, 100}}});
  const std::span<const float> a(alone.data() + kRate / 4, alone.size() - kRate / 4);
  const std::span<const float> b(both.data() + kRate / 4, both.size() - kRate / 4);
  EXPECT_NEAR(Cents(wvtest::EstimatePitch(b, kRate)), 0.0, 3.0);
  EXPECT_NEAR(Db(wvtest::Rms(b)), Db(wvtest::Rms(a)), 0.1) << "channel 2's note is silent";
  // Channel 2 at full volume: its note sounds 7 semitones up from E4, beside channel 1's C4.
  const std::vector<float> loud = blocks(0.3, Cc(1, 7, 127));
  const std::span<const float> l(loud.data() + kRate / 10, loud.size() - kRate / 10);
  const double c4 = 440.0 * std::exp2((kKey - 69) / 12.0);
  const double b4 = 440.0 * std::exp2((64 + 7 - 69) / 12.0);
  EXPECT_GT(wvtest::GoertzelAmplitude(l, b4, kRate), 0.3 * wvtest::GoertzelAmplitude(l, c4, kRate));
  // Channel 1 bent down: its C4 becomes a B♭3, channel 2's note stays on B4.
  const std::vector<float> bent = blocks(0.3, {{0, {0xE0, 0, 0}}});
  const std::span<const float> t(bent.data() + kRate / 10, bent.size() - kRate / 10);
  const double b_flat3 = c4 * std::exp2(-2.0 / 12.0);
  EXPECT_GT(wvtest::GoertzelAmplitude(t, b_flat3, kRate),
            5.0 * wvtest::GoertzelAmplitude(t, c4, kRate));
  EXPECT_NEAR(wvtest::GoertzelAmplitude(t, b4, kRate), wvtest::GoertzelAmplitude(l, b4, kRate),
              0.2 * wvtest::GoertzelAmplitude(l, b4, kRate));
}

// A program change on any channel chooses the instrument's one program.
TEST(DefaultInstrumentChannels, AProgramChangeOnAnyChannelChoosesTheProgram) {
  std::string error;
  auto plugin = wvtest::PlayingDefaultPlugin(&error);
  ASSERT_NE(plugin, nullptr) << error;
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  for (const int channel : {0, 1, 9, 15}) {
    const auto program = static_cast<std::uint8_t>((channel + 3) % 16);
    const Midi change = {{0, {Status(0xC0, channel), program}}};
    plugin->ProcessBlock({}, outputs, kBlock, change);
    plugin->ProcessBlock({}, outputs, kBlock, {});
    EXPECT_EQ(plugin->GetProgram(), program) << "channel " << channel + 1;
  }
}

}  // namespace
}  // namespace channel_messages_test
