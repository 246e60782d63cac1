// The SoundFont panels' texts: the channel settings of the "File Name" text read and written,
// and the "Bank" and "Patch" lists built from banks (a written one, and Debian's TimGM6mb and
// sf_GMbank when installed).
#include "controls/soundfont_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "modules/files/soundfont_bank.h"
#include "platform/system/byte_source.h"
#include "platform/text/codepage.h"
#include "tests/support/soundfont_writer.h"

namespace wvtest {
namespace soundfont_settings_test {
namespace {

constexpr char kTimGm[] = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr char kGmBank[] = "/usr/share/sounds/sf2/sf_GMbank.sf2";

std::u16string Repeat(std::u16string_view part, int count) {
  std::u16string text;
  for (int i = 0; i < count; ++i) text += part;
  return text;
}

// channel counts from 0, so index 9 is the channel the notes below call channel 10.
struct Expect {
  int channel;
  int bank;
  int program;
  bool on;
};

// Each case reads its text into channels already holding other values, compares the return value
// and the listed channels, and for well-formed full texts also writes the channels back.
TEST(SoundFontSettings, TextsReadWithinTheirGroupsAndLimits) {
  // A group is ten characters: a comma, the bank in three, a space, the program in three, a space
  // and the on flag. Sixteen groups and the closing comma make 161.
  const std::u16string defaults = Repeat(u",  0   0 1", 16) + u",";
  std::u16string full = defaults;
  // Group n starts at 10 * n, and the 1 steps over its comma, so this overwrites characters 31 to
  // 39. The replacement must stay nine characters long or all later groups shift.
  full.replace(1 + 10 * 3, 9, u" 12  99 0");  // channel 4
  full.replace(1 + 10 * 9, 9, u"128   5 1");  // channel 10
  struct Case {
    const char* name;
    std::u16string settings;
    // The return value expected from the read. True does not promise sixteen proper groups: "too
    // few commas" has 141 characters and still counts as full, while the 11 characters of "short"
    // do not.
    bool full;
    std::vector<Expect> expected;
  };
  const Case cases[] = {
      {"short", u",  3   4 0,", false, {{0, 0, 0, true}, {9, 128, 0, true}, {15, 0, 0, true}}},
      {"empty", u"", false, {{0, 0, 0, true}, {9, 128, 0, true}}},
      {"defaults", defaults, true, {{0, 0, 0, true}, {9, 0, 0, true}}},
      {"full", full, true, {{3, 12, 99, false}, {4, 0, 0, true}, {9, 128, 5, true}}},
      // 999 and -5 are limited.
      {"limits",
       u",999  -5 1" + Repeat(u",  1 200 1", 15) + u",",
       true,
       {{0, 128, 0, true}, {1, 1, 127, true}}},
      // One group, then 130 characters without a comma: the fields read stay inside the text,
      // the missing groups keep the previous channel's values.
      {"too few commas",
       u",  5   7 0," + std::u16string(130, u'1'),
       true,
       {{0, 5, 7, false}, {1, 111, 111, true}, {15, 111, 111, true}}},
      // Short groups keep the previous channel's values.
      {"short groups",
       u",  6   8 1,,x" + Repeat(u",", 14) + std::u16string(120, u' '),
       true,
       {{0, 6, 8, true}, {1, 6, 8, true}, {2, 6, 8, true}, {15, 6, 8, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoundFontChannels channels;
    // No case expects bank 55 or program 77, so a channel the read leaves untouched fails the
    // comparison.
    channels.fill(SoundFontChannel{55, 77, false});
    EXPECT_EQ(ReadSoundFontSettings(c.settings, channels), c.full);
    for (const Expect& e : c.expected) {
      const SoundFontChannel& got = channels[static_cast<std::size_t>(e.channel)];
      EXPECT_EQ(got.bank, e.bank) << e.channel;
      EXPECT_EQ(got.program, e.program) << e.channel;
      EXPECT_EQ(got.on, e.on) << e.channel;
    }
    // Only "defaults" and "full" get here. Limited values and malformed groups are written back in
    // normal form, for example 999 as 128, so their text cannot match the input.
    if (c.full && c.name != std::string("limits") && c.name[0] != 't' && c.name[0] != 's') {
      EXPECT_EQ(WriteSoundFontSettings(channels), c.settings) << "round trip";
    }
  }
  // Default channels write 16 groups and a final ",".
  SoundFontChannels channels;
  ReadSoundFontSettings(u"", channels);
  // An empty text gives channel index 9 bank 128, whereas the defaults text has bank 0 in every
  // group.
  channels[9].bank = 0;
  EXPECT_EQ(WriteSoundFontSettings(channels), defaults);
  ReadSoundFontSettings(u"", channels);
  // Group 9 starts at 9 * 10 = 90, its comma included.
  EXPECT_EQ(WriteSoundFontSettings(channels).substr(90, 10), u",128   0 1");
  // The path ends at the first ",".
  EXPECT_EQ(SoundFontPath(u"C:\\a\\b.sf2,  0   0 1,"), u"C:\\a\\b.sf2");
  // The settings keep their leading comma, so path and settings together are the whole text.
  EXPECT_EQ(SoundFontSettings(u"C:\\a\\b.sf2,  0   0 1,"), u",  0   0 1,");
  EXPECT_EQ(SoundFontSettings(u"b.sf2"), u"");
}

// A written bank: presets 0, 1 and 3 of bank 0 and one of bank 5; names holding "," and "=".
TEST(SoundFontSettings, ListsNameTheUsablePresetsAndMarkGaps) {
  Sf2Bank description;
  Sf2Sample sample;
  sample.name = "S";
  sample.data.assign(64, 1000);
  sample.loop_end = 60;
  description.samples = {sample};
  description.instruments = {{"I", {{{SoundFontBank::kGenSampleId, 0}}}}};
  const Sf2Zone zone = {{SoundFontBank::kGenInstrument, 0}};
  // The numbers are the program, then the bank: "Kit" is program 2 of bank 5.
  description.presets = {{"Piano, soft", 0, 0, {zone}},
                         {"A=B", 1, 0, {zone}},
                         {"Three", 3, 0, {zone}},
                         {"Kit", 2, 5, {zone}}};
  const std::vector<std::uint8_t> file = WriteSf2(description);
  wv::MemorySource source(file);
  SoundFontBank bank;
  ASSERT_EQ(bank.Load(&source), 0);
  EXPECT_EQ(SoundFontBankList(bank), u"Bank   0=0,Bank   5=5");
  // Labels count programs from 1, values from 0. An entry without "=" takes the value after the
  // previous one, so only "Three", which follows the missing program 2, needs "=3". Commas and
  // equals signs in names are replaced because they are list syntax.
  EXPECT_EQ(SoundFontProgramList(bank, 0), u"  1 - Piano; soft,  2 - A-B,  4 - Three=3");
  // The first entry would otherwise be 0, so a list starting at program 2 needs its value at once.
  EXPECT_EQ(SoundFontProgramList(bank, 5), u"  3 - Kit=2");
  EXPECT_EQ(SoundFontProgramList(bank, 7), u"<none>");
}

TEST(SoundFontSettings, DebianBanksListTheirBanksAndPresets) {
  if (!std::filesystem::exists(kTimGm) || !std::filesystem::exists(kGmBank)) {
    GTEST_SKIP() << "timgm6mb-soundfont and csound-soundfont are not installed (scripts/setup)";
  }
  SoundFontBank tim;
  ASSERT_EQ(tim.LoadPath(kTimGm), 0);
  EXPECT_EQ(SoundFontBankList(tim), u"Bank   0=0,Bank 128=128");
  const std::u16string programs = SoundFontProgramList(tim, 0);
  EXPECT_EQ(programs.substr(0, 6), u"  1 - ");
  // Program 89 is labelled 90, padded to three characters, hence the space after the comma.
  EXPECT_NE(programs.find(u", 90 - " + SoundFontListName(tim.GetPresetName(0, 89))),
            std::u16string::npos);
  const std::u16string drums = SoundFontProgramList(tim, 128);
  // Names have their own "=" replaced, so one found here can only mark a gap in the programs.
  EXPECT_NE(drums.find(u'='), std::u16string::npos) << "drum kits leave gaps";
  SoundFontBank gm;
  ASSERT_EQ(gm.LoadPath(kGmBank), 0);
  std::u16string expected;
  // Builds the expected list from the presets themselves: a bank is listed when at least one of
  // its 128 programs has status 0.
  for (int b = 0; b <= 128; ++b) {
    bool holds = false;
    for (int p = 0; p < 128; ++p) holds = holds || gm.GetPresetStatus(b, p) == 0;
    if (!holds) continue;
    if (!expected.empty()) expected += u",";
    expected += wv::Utf8ToUtf16(std::string("Bank ") +
                                (b < 10    ? "  "
                                 : b < 100 ? " "
                                           : "") +
                                std::to_string(b) + "=" + std::to_string(b));
  }
  EXPECT_EQ(SoundFontBankList(gm), expected);
}

}  // namespace
}  // namespace soundfont_settings_test
}  // namespace wvtest
