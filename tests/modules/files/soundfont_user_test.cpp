/*
 * Builds small SoundFont banks in memory, loads them, and checks how a zone's playback position is
 * placed, stepped, looped and interpolated. Each test makes a Player, which selects program 0 on
 * channel 0, and then drives its user in a fixed order: StartZone to place the pointers,
 * SetIncrement if a speed other than the default is wanted, BeginNote, then Step before each
 * Interpolate. Positions are compared as offsets into the bank's sample data, which the user's
 * pointers refer to directly. Single steps serve as the reference for the block-wise Run, and
 * damaged sample headers are played to show that the pointers stay inside the data.
 */
#include "modules/files/soundfont_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "engine/lookup_table.h"
#include "engine/ug_base.h"
#include "engine/wv_audio_master.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_user_test {
namespace {

using wvtest::Sf2Bank;
using wvtest::Sf2Zone;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSample = SoundFontBank::kGenSampleId;
constexpr std::uint16_t kModes = 54;

// Values run from scale to 30000 * scale and then repeat, and are never 0, so a read of silence
// cannot pass for a sample. The product has to fit 16 bits: Ramp(200, 150) tops out at exactly
// 30000.
std::vector<std::int16_t> Ramp(int count, int scale = 1) {
  std::vector<std::int16_t> data(count);
  for (int i = 0; i < count; ++i) data[i] = static_cast<std::int16_t>(scale * (i % 30000 + 1));
  return data;
}

// A bank of one preset (program 0, bank 0) over one instrument zone; selected on channel 0.
struct Player {
  // The bank is described, turned into tables, optionally damaged, and only then assembled.
  // Damaging the finished tables lets a test plant header values that the description would not
  // produce.
  Player(std::vector<wvtest::Sf2Sample> samples, Sf2Zone zone,
         const std::function<void(wvtest::Sf2Tables&)>& damage = {}) {
    Sf2Bank description;
    description.samples = std::move(samples);
    description.instruments = {{"I", {zone}}};
    description.presets = {{"P", 0, 0, {{{SoundFontBank::kGenInstrument, 0}}}}};
    wvtest::Sf2Tables tables = wvtest::BuildSf2Tables(description);
    if (damage) damage(tables);
    const Bytes file = wvtest::AssembleSf2(tables);
    wv::MemorySource source(file);
    // Takes the reference that the destructor releases; the bank is never deleted directly.
    bank->AddRef();
    EXPECT_EQ(bank->Load(&source), 0);
    bank->SetChannelBank(0, 0);
    bank->SetChannelProgram(0, 0);
    user.bank = bank;
    // The table belongs to what owner reaches, so the user may interpolate only while owner and
    // master are alive.
    user.interpolation_table = owner.GetSincInterpolationTable()->data();
  }
  ~Player() { bank->Release(); }
  // Turns a pointer into a sample offset from the start of the bank's data, so expectations can be
  // written as plain numbers.
  std::ptrdiff_t At(const std::int16_t* p) const { return p - bank->SampleData(); }

  SoundFontBank* bank = new SoundFontBank;
  // Members are initialised in the order they are declared, and owner takes the address of master,
  // so master has to stay above it.
  WvAudioMaster master;
  ug_base owner{&master};
  ug_soundfont_user user;
};

// The expected numbers follow from the generators: a coarse unit is 32768 samples, so coarse 1 and
// fine 5 give 32773, and amounts are signed, so 0xFFFF moves the loop end from 40 to 39. A loop
// start moved by 40 lands on 48, past the end at 40, which drops the loop. In the last case 0xFFF0
// is -16 and clamps to 0, while the coarse end offsets clamp to 40046: the 40000 samples and the
// 46 that follow them in the data.
TEST(SoundFontUser, PlacesPositionsFromTheHeaderAndTheGenerators) {
  struct Case {
    const char* what;
    Sf2Zone zone;
    std::ptrdiff_t position, loop_start, loop_end, end;
    int mode;
  };
  // One sample of 40000 with its loop at 8..40, starting at 0 in the data.
  const Case cases[] = {
      {"coarse 1 and fine 5 start 32773 after the header's start",
       {{4, 1}, {0, 5}, {kSample, 0}},
       32773,
       8,
       40000,
       40000,
       0},
      {"loop mode 1 loops 8..40", {{kModes, 1}, {kSample, 0}}, 0, 8, 40, 40000, 1},
      {"loop mode 2 plays like 0: the loop end is the end",
       {{kModes, 2}, {kSample, 0}},
       0,
       8,
       40000,
       40000,
       0},
      {"loop offsets move the loop",
       {{kModes, 3}, {2, 2}, {3, 0xFFFF}, {kSample, 0}},
       0,
       10,
       39,
       40000,
       3},
      {"a loop end before its start plays unlooped",
       {{kModes, 1}, {2, 40}, {kSample, 0}},
       0,
       48,
       40000,
       40000,
       0},
      {"a loop end equal to its start (a loop of no samples) plays unlooped",
       {{kModes, 1}, {2, 32}, {kSample, 0}},
       0,
       40,
       40000,
       40000,
       0},
      {"positions outside the data are clamped into it",
       {{kModes, 1}, {0, 0xFFF0}, {12, 5}, {50, 9}, {kSample, 0}},
       0,
       8,
       40046,
       40046,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p({{"s", Ramp(40000), 8, 40}}, c.zone);
    p.user.StartZone(0, 60, 100);
    ASSERT_NE(p.user.zone, nullptr);
    EXPECT_EQ(p.At(p.user.position), c.position);
    EXPECT_EQ(p.At(p.user.loop_start), c.loop_start);
    EXPECT_EQ(p.At(p.user.loop_end), c.loop_end);
    EXPECT_EQ(p.At(p.user.end), c.end);
    // Unlooped cases expect loop_end to equal end, so this one bound serves both looped and
    // unlooped playing.
    EXPECT_EQ(p.user.limit, std::min(p.user.loop_end, p.user.end));
    EXPECT_EQ(p.user.loop_mode, c.mode);
    EXPECT_EQ(p.user.partner, nullptr);
  }
}

// Steps until the sample ends or `steps` pass; answers the positions read.
std::vector<std::ptrdiff_t> Play(Player& p, int steps, bool held = true) {
  std::vector<std::ptrdiff_t> read;
  // Step comes before each read, and the first Step after BeginNote stays on the starting sample,
  // so the list begins with the start position itself.
  for (int i = 0; i < steps && p.user.Step(held); ++i) {
    // The results are dropped; the calls are made for the samples they read around each position,
    // for the partner as well.
    p.user.Interpolate(p.user.position, p.user.fraction);
    if (p.user.partner != nullptr) p.user.Interpolate(p.user.partner_position, p.user.fraction);
    read.push_back(p.At(p.user.position));
  }
  return read;
}

TEST(SoundFontUser, StepsThroughLoops) {
  {
    SCOPED_TRACE("mode 1 passing the loop end by 3 continues 3 after the loop start");
    Player p({{"s", Ramp(64), 8, 40}}, {{kModes, 1}, {0, 38}, {kSample, 0}});
    p.user.StartZone(0, 60, 100);
    p.user.SetIncrement(5 * ug_soundfont_user::kOne);
    p.user.BeginNote();
    // The start offset is 38. Adding 5 gives 43, which is 3 past the loop end at 40, so the next
    // position is 8 + 3 = 11, then 16.
    EXPECT_EQ(Play(p, 3), (std::vector<std::ptrdiff_t>{38, 11, 16}));
  }
  {
    SCOPED_TRACE("mode 3 loops while held, leaves the loop at the next pass, plays to the end");
    Player p({{"s", Ramp(64), 8, 40}}, {{kModes, 3}, {kSample, 0}});
    p.user.StartZone(0, 60, 100);
    p.user.BeginNote();
    const std::vector<std::ptrdiff_t> held = Play(p, 100);
    // Steps of one sample make the index equal the position up to 39; index 40 would be the loop
    // end, so it reads the loop start.
    EXPECT_EQ(held[40], 8);
    // The loop is 40 - 8 = 32 samples long: (99 - 40) % 32 is 27, so the last held position is 35.
    EXPECT_EQ(held[99], 8 + (99 - 40) % 32);
    const std::vector<std::ptrdiff_t> released = Play(p, 1000, false);
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.front(), held.back() + 1);
    EXPECT_EQ(released.back(), 63);
    // From 36 to 63 inclusive, which is 28 positions: once released, the loop end at 40 is passed
    // without a jump back.
    EXPECT_EQ(released.size(), static_cast<std::size_t>(63 - held.back()));
  }
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    Player p({{"s", Ramp(64), 8, 40}}, {{kModes, static_cast<std::uint16_t>(mode)}, {kSample, 0}});
    p.user.StartZone(0, 60, 100);
    p.user.BeginNote();
    EXPECT_EQ(Play(p, 1000).size(), 64u) << "every sample once, then the end";
  }
  {
    SCOPED_TRACE("the largest increment moves 255 samples a step, never wrapping the fraction");
    Player p({{"s", Ramp(40000), 8, 40}}, {{kSample, 0}});
    p.user.StartZone(0, 60, 100);
    p.user.SetIncrement(0xFFFFFFFFu);
    // A request above the limit is lowered to it, not refused.
    EXPECT_EQ(p.user.increment, ug_soundfont_user::kMaxIncrement);
    p.user.BeginNote();
    const std::vector<std::ptrdiff_t> read = Play(p, 4);
    // The first step leaves the position at 0 with no fraction. One increment then gives 254 and
    // the largest fraction, and a second gives just under 510, which is 509.
    EXPECT_EQ(read[1] - read[0], 254);  // 255 - 2^-24 per step
    EXPECT_EQ(read[2] - read[1], 255);
  }
}

// Run, taking calls of 7 samples, reads what Step and Interpolate read one by one: the same
// values, positions and end, across loop wraps and the sample's end, at fixed and changing
// increments.
TEST(SoundFontUser, RunReadsWhatSingleStepsRead) {
  const std::vector<wvtest::Sf2Sample> pair = {
      {"R", Ramp(300, 10), 20, 90, 44100, 60, 0, 1, SoundFontBank::kSampleRight},
      {"L", Ramp(300, -20), 20, 90, 44100, 60, 0, 0, SoundFontBank::kSampleLeft}};
  struct Case {
    const char* what;
    std::uint16_t mode;
    bool stereo;
    bool held;
    std::vector<std::uint32_t> increments;  // one: fixed; else taken in turn
  };
  const std::uint32_t one = ug_soundfont_user::kOne;
  // The loop is 70 samples long (20 to 90), so a step of 150 needs more than one trip back: from
  // 20 it reaches 170, and taking 70 off once leaves 100, still past the loop end.
  const Case cases[] = {
      {"looped mono, fixed", 1, false, true, {3 * one + 777}},
      {"unit steps land on the loop end", 1, false, true, {one}},
      {"unit steps land on the end", 0, true, false, {one}},
      {"looped stereo, fixed", 1, true, true, {one / 3}},
      {"released, runs to the end", 3, true, false, {2 * one + 5}},
      {"a step past the whole loop", 1, false, true, {150 * one + 3}},
      {"changing, with 0 and the largest",
       1,
       true,
       true,
       {one, 0, 5 * one + 9, ug_soundfont_user::kMaxIncrement - 1, one / 7, 71 * one}},
      {"changing, released", 0, false, false, {one / 2, 3 * one, 2 * one + 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The mono bank repeats the right sample. Its link then names a sample of the same side, so no
    // partner is found.
    const std::vector<wvtest::Sf2Sample> samples = {pair[0], c.stereo ? pair[1] : pair[0]};
    Player single(samples, {{kModes, c.mode}, {kSample, 0}});
    Player run(samples, {{kModes, c.mode}, {kSample, 0}});
    const bool fixed = c.increments.size() == 1;
    std::vector<std::uint32_t> steps(700);
    for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = c.increments[i % c.increments.size()];
    for (Player* p : {&single, &run}) {
      p->user.StartZone(0, 60, 100);
      ASSERT_EQ(p->user.partner != nullptr, c.stereo);
      // Both players start from the same increment. In the fixed cases Run is given no list, so
      // this is the increment it keeps using.
      p->user.SetIncrement(steps[0]);
      p->user.BeginNote();
    }
    std::vector<float> want;
    for (std::uint32_t step : steps) {
      single.user.SetIncrement(step);
      // Unlooped and released cases end here, before the 700 steps are used up, so want also
      // records where the sample stops.
      if (!single.user.Step(c.held)) break;
      want.push_back(single.user.Interpolate(single.user.position, single.user.fraction));
      if (c.stereo) {
        want.push_back(single.user.Interpolate(single.user.partner_position, single.user.fraction));
      }
    }
    std::vector<float> got;
    // Stores values in the order the single steps did, the sample and then its partner, so the two
    // lists can be compared directly.
    const auto out = [&](int, float value, float partner_value) {
      got.push_back(value);
      if (c.stereo) got.push_back(partner_value);
    };
    std::size_t done = 0;
    while (done < steps.size()) {
      const int n = static_cast<int>(std::min<std::size_t>(7, steps.size() - done));
      const int read =
          c.stereo ? run.user.Run<true>(n, c.held, out, fixed ? nullptr : steps.data() + done)
                   : run.user.Run<false>(n, c.held, out, fixed ? nullptr : steps.data() + done);
      // done counts frames and is also the offset into steps for the next call, so it must grow by
      // what was read, not by what was asked for.
      done += read;
      // A short count means the sample ended within this call.
      if (read < n) break;
    }
    EXPECT_EQ(done * (c.stereo ? 2 : 1), want.size());
    // Compared bit for bit: Run may not round differently from single steps.
    ASSERT_EQ(got, want);
    EXPECT_EQ(run.At(run.user.position), single.At(single.user.position));
    EXPECT_EQ(run.user.fraction, single.user.fraction);
    if (c.stereo) {
      EXPECT_EQ(run.At(run.user.partner_position), single.At(single.user.partner_position));
    }
  }
}

TEST(SoundFontUser, UnitIncrementReadsEachSampleScaled) {
  Player p({{"s", Ramp(200, 150)}}, {{kSample, 0}});
  p.user.StartZone(0, 60, 100);
  p.user.BeginNote();
  const std::int16_t* data = p.bank->SampleData();
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(p.user.Step(true));
    ASSERT_EQ(p.user.fraction, 0u);
    // The factor 2^-17 takes full scale, 32768, to 0.25. Neighbouring ramp values differ by 150,
    // about 0.0011 after scaling, so reading one sample off would fail this tolerance clearly.
    EXPECT_NEAR(p.user.Interpolate(p.user.position, 0), data[i] * std::ldexp(1.0, -17), 1e-6);
  }
  EXPECT_FALSE(p.user.Step(true));
  // Half-way between two equal samples reads their value; a full-scale sample reads 0.25.
  const std::int16_t full[9] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
  // Starting at the fourth of nine equal samples leaves neighbours on both sides for the
  // interpolation. Equal input shows that the gain stays the same at the half-way fraction and at
  // the largest one.
  EXPECT_NEAR(p.user.Interpolate(full + 3, 0x800000), 32767 * std::ldexp(1.0, -17), 1e-6);
  EXPECT_NEAR(p.user.Interpolate(full + 3, 0xFFFFFF), 32767 * std::ldexp(1.0, -17), 1e-6);
}

TEST(SoundFontUser, StereoPairsPlayLeftOnTheLeftWhicheverSideIsNamed) {
  const std::vector<wvtest::Sf2Sample> pair = {
      {"R", Ramp(100, 10), 0, 0, 44100, 60, 0, 1, SoundFontBank::kSampleRight},
      {"L", Ramp(100, -20), 0, 0, 44100, 60, 0, 0, SoundFontBank::kSampleLeft}};
  // Naming either half of the pair must give the same assignment: the right sample in sample and
  // the left one in partner.
  for (std::uint16_t named : {0, 1}) {
    SCOPED_TRACE(named);
    Player p(pair, {{kSample, named}});
    p.user.StartZone(0, 60, 100);
    EXPECT_EQ(p.user.sample->name, "R");
    ASSERT_NE(p.user.partner, nullptr);
    EXPECT_EQ(p.user.partner->name, "L");
    p.user.BeginNote();
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(p.user.Step(true));
      // The left sample lies 146 further on in the data: the right one's 100 samples and the 46
      // after them.
      EXPECT_EQ(p.user.partner_position - p.user.position, 146);
      EXPECT_NEAR(p.user.Interpolate(p.user.position, 0), 10 * (i + 1) * std::ldexp(1.0, -17),
                  1e-6);
      EXPECT_NEAR(p.user.Interpolate(p.user.partner_position, 0),
                  -20 * (i + 1) * std::ldexp(1.0, -17), 1e-6);
    }
  }
  struct Case {
    const char* what;
    std::uint16_t link, type;
  };
  // A link that gives no usable opposite side leaves the named sample playing alone; it does not
  // stop the zone from starting.
  const Case mono_cases[] = {
      {"a right sample linked to itself", 0, SoundFontBank::kSampleRight},
      {"linked beyond the headers", 9, SoundFontBank::kSampleRight},
      {"linked to a sample of the same side", 1, SoundFontBank::kSampleLeft},
  };
  for (const Case& c : mono_cases) {
    SCOPED_TRACE(c.what);
    Player p({{"A", Ramp(100), 0, 0, 44100, 60, 0, c.link, c.type},
              {"B", Ramp(100), 0, 0, 44100, 60, 0, 0, SoundFontBank::kSampleLeft}},
             {{kSample, 0}});
    p.user.StartZone(0, 60, 100);
    EXPECT_EQ(p.user.sample->name, "A");
    EXPECT_EQ(p.user.partner, nullptr);
  }
  {
    SCOPED_TRACE("a loop wrap keeps the partner in step");
    std::vector<wvtest::Sf2Sample> looped = pair;
    // Only the right header gets a loop. The partner must therefore wrap by the sample's loop,
    // since its own header has none.
    looped[0].loop_start = 10;
    looped[0].loop_end = 50;
    Player p(looped, {{kModes, 1}, {kSample, 0}});
    p.user.StartZone(0, 60, 100);
    p.user.SetIncrement(3 * ug_soundfont_user::kOne + 12345);
    p.user.BeginNote();
    // At a little over 3 samples a step and a loop of 40, 500 steps wrap more than 35 times,
    // enough for a drift to show.
    for (int i = 0; i < 500; ++i) {
      ASSERT_TRUE(p.user.Step(true));
      ASSERT_EQ(p.user.partner_position - p.user.position, 146);
    }
  }
}

TEST(SoundFontUser, RomSamplesAreFoundButNotPlaced) {
  Player p({{"rom", {}, 0, 0, 44100, 60, 0, 0, 0x8001}}, {{kSample, 0}});
  p.user.StartZone(0, 60, 100);
  ASSERT_NE(p.user.zone, nullptr);
  EXPECT_TRUE(p.user.IsRomSample());
  EXPECT_EQ(p.user.position, nullptr);
  // SetRomFlag answers whether the value changed, so the second identical call gives false.
  EXPECT_TRUE(p.user.SetRomFlag(1));
  EXPECT_FALSE(p.user.SetRomFlag(1));
  EXPECT_EQ(p.user.GetRomFlag(), 1);
  // Finds the zone again first, so the null after channel 1 shows that StartZone clears an earlier
  // zone.
  p.user.StartZone(0, 60, 100);
  p.user.StartZone(1, 60, 100);
  EXPECT_EQ(p.user.zone, nullptr) << "channel 1 selects nothing";
}

TEST(SoundFontUser, HeadersBeyondTheDataReadNothingOutside) {
  // Writes the value low byte first, straight into the raw header table.
  const auto put32 = [](Bytes& table, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) table[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  struct Case {
    const char* what;
    // A header takes 46 bytes, so 46 + 20 is the start field of the second sample, the partner.
    std::size_t field;  // offset in the first sample header
    std::uint32_t value;
  };
  const Case cases[] = {
      {"start beyond smpl", 20, 0xFFFFFF00u},
      {"end beyond smpl", 24, 0x7FFFFFFFu},
      {"loop start beyond smpl", 28, 1u << 30},
      {"loop end beyond smpl", 32, 0xFFFFFFFFu},
      {"partner start beyond smpl", 46 + 20, 0x10000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p({{"R", Ramp(100), 10, 60, 44100, 60, 0, 1, SoundFontBank::kSampleRight},
              {"L", Ramp(100), 10, 60, 44100, 60, 0, 0, SoundFontBank::kSampleLeft}},
             {{kModes, 1}, {kSample, 0}},
             [&](wvtest::Sf2Tables& t) { put32(t.shdr, c.field, c.value); });
    p.user.StartZone(0, 60, 100);
    ASSERT_NE(p.user.zone, nullptr);
    // Two and a third samples a step, so reads fall between samples as well as on them.
    p.user.SetIncrement(ug_soundfont_user::kOne * 7 / 3);
    p.user.BeginNote();
    // Held first, to go round whatever loop was accepted, then released, to run on to the end.
    Play(p, 2000, true);
    Play(p, 2000, false);
    const std::ptrdiff_t count = p.bank->SampleCount();
    for (const std::int16_t* at : {p.user.loop_start, p.user.loop_end, p.user.end}) {
      EXPECT_GE(p.At(at), 0);
      // Equal to the count is allowed: these are bounds, which may lie one past the last sample.
      EXPECT_LE(p.At(at), count);
    }
  }
}

}  // namespace
}  // namespace soundfont_user_test
