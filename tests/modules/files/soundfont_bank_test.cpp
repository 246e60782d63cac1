#include "modules/files/soundfont_bank.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/bench_files.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_bank_test {
namespace {

using wvtest::Sf2Bank;
using wvtest::Sf2Range;
using wvtest::Sf2Tables;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kCoarseTune = 51;
constexpr std::uint16_t kKeys = SoundFontBank::kGenKeyRange;
constexpr std::uint16_t kVelocities = SoundFontBank::kGenVelocityRange;
constexpr std::uint16_t kInstrument = SoundFontBank::kGenInstrument;
constexpr std::uint16_t kSample = SoundFontBank::kGenSampleId;

std::vector<std::int16_t> Ramp(int count) {
  std::vector<std::int16_t> data(count);
  for (int i = 0; i < count; ++i) data[i] = static_cast<std::int16_t>(100 * (i + 1));
  return data;
}

// Samples: 0 mono in the file, 1 ROM, 2 compressed. Instruments: 0 a global coarse tune of 12
// over two zones; 1 one ROM zone; 2 a global zone only; 3 a compressed sample.
// Presets: 0 "Grand" (key range 36-60 over instrument 0), 1 "Rom Organ", 2 "Nothing",
// 3 "Soft" (velocities 0-63 over instrument 0), 4 "Squeezed"; bank 128 "Drums"; bank 5 ROM only.
Sf2Bank SmallBank() {
  Sf2Bank bank;
  bank.samples = {{"mono", Ramp(64), 8, 40, 22050, 60},
                  {"rom", {}, 0, 0, 44100, 60, 0, 0, 0x8001},
                  {"packed", Ramp(8), 0, 0, 44100, 60, 0, 0, 0x11}};
  bank.instruments = {
      {"Piano",
       {{{kCoarseTune, 12}},
        {{kKeys, Sf2Range(48, 72)}, {kSample, 0}},
        {{kKeys, Sf2Range(60, 64)}, {kCoarseTune, 5}, {kSample, 0}}}},
      {"Rom", {{{kSample, 1}}}},
      {"Empty", {{{kKeys, Sf2Range(0, 10)}}}},
      {"Packed", {{{kSample, 2}}}},
  };
  bank.presets = {
      {"Grand", 0, 0, {{{kKeys, Sf2Range(36, 60)}, {kInstrument, 0}}}},
      {"Rom Organ", 1, 0, {{{kInstrument, 1}}}},
      {"Nothing", 2, 0, {{{kInstrument, 2}}}},
      {"Soft", 3, 0, {{{kVelocities, Sf2Range(0, 63)}, {kInstrument, 0}}}},
      {"Squeezed", 4, 0, {{{kInstrument, 3}}}},
      {"Drums", 0, 128, {{{kInstrument, 0}}}},
      {"Rom Bank", 0, 5, {{{kInstrument, 1}}}},
  };
  return bank;
}

// A loaded bank with one reference, released at the end of the test.
struct Loaded {
  explicit Loaded(const Bytes& file) : bank(new SoundFontBank) {
    bank->AddRef();
    wv::MemorySource source(file);
    result = bank->Load(&source);
  }
  ~Loaded() { bank->Release(); }
  SoundFontBank* operator->() const { return bank; }
  SoundFontBank* bank;
  int result = -1;
};

TEST(SoundFontBank, BuildsZonesFromPresetAndInstrument) {
  Loaded bank(wvtest::WriteSf2(SmallBank()));
  ASSERT_EQ(bank.result, 0);
  bank->SetChannelBank(0, 0);
  bank->SetChannelProgram(0, 0);
  struct Case {
    const char* what;
    int key, velocity;
    int coarse;  // -1: no zone
  };
  const Case cases[] = {
      {"below the preset's range", 47, 100, -1},
      {"the preset range narrows 48-72 to 48-60, the global coarse tune 12 passes on", 48, 100, 12},
      {"both zones hold 60: the one added last wins, with its own coarse tune", 60, 100, 5},
      {"above the narrowed range", 61, 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Jzone* zone = bank->FindZone(0, c.key, c.velocity);
    if (c.coarse < 0) {
      EXPECT_EQ(zone, nullptr);
      continue;
    }
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetGen(kCoarseTune), c.coarse);
    EXPECT_EQ(zone->GetGen(kSample), 0);
    EXPECT_EQ(zone->GetGen(56), 100);     // scale tuning default
    EXPECT_EQ(zone->GetGen(8), 13500);    // filter cutoff default
    EXPECT_EQ(zone->GetGen(34), -12000);  // attack default
    EXPECT_EQ(zone->GetGen(58), -1);      // overriding root key default
    EXPECT_EQ(zone->GetGen(200), zone->GetGen(0));
  }
  const Jzone* low = bank->FindZone(0, 50, 0);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->RangeLow(kKeys), 48);
  EXPECT_EQ(low->RangeHigh(kKeys), 60);
  EXPECT_EQ(low->RangeLow(kVelocities), 0);
  EXPECT_EQ(low->RangeHigh(kVelocities), 127);

  // A preset velocity range narrows the instrument's.
  bank->SetChannelProgram(0, 3);
  EXPECT_NE(bank->FindZone(0, 50, 63), nullptr);
  EXPECT_EQ(bank->FindZone(0, 50, 64), nullptr);
}

TEST(SoundFontBank, ChannelsSelectPresetsAndKeepTheirZones) {
  Loaded bank(wvtest::WriteSf2(SmallBank()));
  ASSERT_EQ(bank.result, 0);
  for (int channel = 0; channel < SoundFontBank::kChannels; ++channel) {
    EXPECT_EQ(bank->ChannelProgram(channel), 255);
    EXPECT_EQ(bank->ChannelBank(channel), 255);
    EXPECT_TRUE(bank->ChannelOn(channel));
    EXPECT_EQ(bank->FindZone(channel, 60, 100), nullptr);
  }
  // A bank set while the program is unset only stores it.
  bank->SetChannelBank(0, 128);
  EXPECT_EQ(bank->ChannelBank(0), 128);
  EXPECT_EQ(bank->FindZone(0, 60, 100), nullptr);
  bank->SetChannelProgram(0, 0);
  const Jzone* drum = bank->FindZone(0, 70, 100);  // "Drums" has no key range of its own
  ASSERT_NE(drum, nullptr);
  // Channel 1 plays "Grand"; channel 0 keeps "Drums".
  bank->SetChannelBank(1, 0);
  bank->SetChannelProgram(1, 0);
  EXPECT_EQ(bank->FindZone(1, 70, 100), nullptr);
  EXPECT_EQ(bank->FindZone(0, 70, 100), drum);
  // Changing the bank with a program set reselects; the zones are the bank's for its life, so
  // a zone found before any number of changes stays readable and unchanged.
  const Jzone saved = *drum;
  for (int program : {1, 2, 200, 0, 0}) bank->SetChannelProgram(0, program);
  bank->SetChannelBank(0, 0);
  EXPECT_EQ(bank->FindZone(0, 70, 100), nullptr);
  EXPECT_EQ(bank->FindZone(0, 60, 100)->GetGen(kCoarseTune), 5);
  EXPECT_EQ(std::memcmp(drum->gen, saved.gen, sizeof saved.gen), 0);
  // Programs of 128 and above and channels out of range select nothing.
  EXPECT_FALSE(bank->SelectPreset(0, 0, 128));
  EXPECT_EQ(bank->FindZone(0, 60, 100), nullptr);
  EXPECT_FALSE(bank->SelectPreset(16, 0, 0));
  EXPECT_EQ(bank->FindZone(-1, 60, 100), nullptr);
  bank->SetChannelOn(3, false);
  EXPECT_FALSE(bank->ChannelOn(3));
  EXPECT_TRUE(bank->ChannelOn(4));
}

TEST(SoundFontBank, NamesStatusesAndRomBanks) {
  Loaded bank(wvtest::WriteSf2(SmallBank()));
  ASSERT_EQ(bank.result, 0);
  struct Case {
    int bank, program;
    const char* name;
    int status;
  };
  const Case cases[] = {
      {0, 0, "Grand", 0}, {0, 1, "Rom Organ", 2}, {0, 2, "Nothing", 1},  {0, 4, "Squeezed", 1},
      {0, 9, "", 1},      {128, 0, "Drums", 0},   {5, 0, "Rom Bank", 2}, {0, 128, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bank << ":" << c.program);
    EXPECT_EQ(bank->GetPresetName(c.bank, c.program), c.name);
    EXPECT_EQ(bank->GetPresetStatus(c.bank, c.program), c.status);
  }
  EXPECT_FALSE(bank->BankIsRomOnly(0));
  EXPECT_TRUE(bank->BankIsRomOnly(5));
  EXPECT_TRUE(bank->BankIsRomOnly(7));  // no preset
  // A compressed sample is no sample: its preset has no zones.
  bank->SetChannelBank(0, 0);
  bank->SetChannelProgram(0, 4);
  EXPECT_EQ(bank->FindZone(0, 60, 100), nullptr);
  // A ROM zone is kept: the module sees it and sets its ROM flag.
  bank->SetChannelProgram(0, 1);
  const Jzone* rom = bank->FindZone(0, 60, 100);
  ASSERT_NE(rom, nullptr);
  EXPECT_EQ(bank->GetSampleHeader(rom->GetGen(kSample))->type, 0x8001);
}

TEST(SoundFontBank, ReadsSampleHeadersAndDataWithMargins) {
  Loaded bank(wvtest::WriteSf2(SmallBank()));
  ASSERT_EQ(bank.result, 0);
  ASSERT_EQ(bank->SampleHeaderCount(), 3);
  const SoundFontSample* mono = bank->GetSampleHeader(0);
  EXPECT_EQ(mono->name, "mono");
  EXPECT_EQ(mono->start, 0u);
  EXPECT_EQ(mono->end, 64u);
  EXPECT_EQ(mono->loop_start, 8u);
  EXPECT_EQ(mono->loop_end, 40u);
  EXPECT_EQ(mono->sample_rate, 22050u);
  EXPECT_EQ(mono->original_key, 60);
  EXPECT_EQ(bank->GetSampleHeader(2)->start, 64u + 46u + 46u);
  EXPECT_EQ(bank->GetSampleHeader(3), nullptr);  // the terminal record
  EXPECT_EQ(bank->GetSampleHeader(-1), nullptr);
  EXPECT_EQ(bank->SampleCount(), 64u + 46 + 0 + 46 + 8 + 46);
  const std::int16_t* data = bank->SampleData();
  EXPECT_EQ(data[0], 100);
  EXPECT_EQ(data[63], 6400);
  for (int i = 1; i <= SoundFontBank::kSampleMargin; ++i) {
    EXPECT_EQ(data[-i], 0);
    EXPECT_EQ(data[bank->SampleCount() - 1 + i], 0);
  }
}

TEST(SoundFontBank, RefusesWhatIsNotASoundFont) {
  for (const Bytes& file :
       {Bytes{}, wvtest::ListChunk("RIFF", "WAVE", {}), wvtest::ListChunk("LIST", "sfbk", {})}) {
    EXPECT_EQ(Loaded(file).result, 1);
  }
  SoundFontBank* bank = new SoundFontBank;
  bank->AddRef();
  EXPECT_EQ(bank->LoadPath("/nonexistent/bank.sf2"), 1);
  bank->Release();
  // A form without its tables loads as an empty bank.
  Loaded empty(wvtest::ListChunk("RIFF", "sfbk", {}));
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty->PresetCount(), 0);
  EXPECT_EQ(empty->GetPresetStatus(0, 0), 1);
  EXPECT_FALSE(empty->BankIsRomOnly(0));
  EXPECT_FALSE(empty->SelectPreset(0, 0, 0));
  EXPECT_EQ(empty->SampleCount(), 0u);
  EXPECT_EQ(empty->SampleData()[0], 0);
}

// Selects every preset on channel 0 and looks up every key and velocity; answers how many
// lookups found a zone whose sample header exists.
int PlayEverything(SoundFontBank* bank) {
  int found = 0;
  for (int p = 0; p < bank->PresetCount(); ++p) {
    bank->SelectPreset(0, bank->PresetBank(p), bank->PresetProgram(p));
    bank->GetPresetStatus(bank->PresetBank(p), bank->PresetProgram(p));
    bank->BankIsRomOnly(bank->PresetBank(p));
    for (int key = 0; key < 128; key += 3) {
      for (int velocity = 0; velocity < 128; velocity += 9) {
        const Jzone* zone = bank->FindZone(0, key, velocity);
        if (zone == nullptr) continue;
        EXPECT_NE(bank->GetSampleHeader(static_cast<std::uint16_t>(zone->GetGen(kSample))),
                  nullptr);
        ++found;
      }
    }
  }
  return found;
}

TEST(SoundFontBank, DamagedTablesLoadWithTheDamagedPartsSilent) {
  const Sf2Tables good = wvtest::BuildSf2Tables(SmallBank());
  struct Case {
    const char* what;
    std::function<void(Sf2Tables&)> damage;
    int grand_status;  // status of "Grand" after the damage; -1: it no longer exists
    bool drums_play;   // "Drums" (a second preset on instrument 0) still finds zones
  };
  const auto put16 = [](Bytes& table, std::size_t at, std::uint16_t value) {
    table[at] = static_cast<std::uint8_t>(value);
    table[at + 1] = static_cast<std::uint8_t>(value >> 8);
  };
  const Case cases[] = {
      {"the first preset's bags start beyond pbag", [&](Sf2Tables& t) { put16(t.phdr, 24, 200); },
       1, true},
      {"a preset bag's generators run beyond pgen", [&](Sf2Tables& t) { put16(t.pbag, 0, 300); }, 1,
       true},
      {"generator 41 names an instrument beyond inst",
       [&](Sf2Tables& t) { put16(t.pgen, 4 + 2, 99); }, 1, true},
      {"generator 53 names a sample beyond shdr: every zone of instrument 0",
       [&](Sf2Tables& t) {
         put16(t.igen, 2 * 4 + 2, 53);
         put16(t.igen, 5 * 4 + 2, 3);
       },
       1, false},
      {"an instrument's bags run beyond ibag", [&](Sf2Tables& t) { put16(t.inst, 20, 90); }, 1,
       false},
      {"no terminal records: each table loses its last entry",
       [&](Sf2Tables& t) {
         for (auto [table, size] : {std::pair{&t.phdr, 38},
                                    {&t.pbag, 4},
                                    {&t.pgen, 4},
                                    {&t.inst, 22},
                                    {&t.ibag, 4},
                                    {&t.igen, 4},
                                    {&t.shdr, 46}}) {
           table->resize(table->size() - size);
         }
       },
       0, true},
      {"an empty phdr", [&](Sf2Tables& t) { t.phdr.clear(); }, -1, false},
      {"no smpl: the data is empty, the headers remain", [&](Sf2Tables& t) { t.smpl.clear(); }, 0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2Tables tables = good;
    c.damage(tables);
    Loaded bank(wvtest::AssembleSf2(tables));
    ASSERT_EQ(bank.result, 0);
    EXPECT_EQ(bank->GetPresetStatus(0, 0), c.grand_status < 0 ? 1 : c.grand_status);
    EXPECT_EQ(bank->GetPresetName(0, 0), c.grand_status < 0 ? "" : "Grand");
    bank->SetChannelBank(0, 128);
    bank->SetChannelProgram(0, 0);
    EXPECT_EQ(bank->FindZone(0, 60, 100) != nullptr, c.drums_play);
    PlayEverything(bank.bank);
  }
}

TEST(SoundFontBank, EveryTruncationLoadsOrRefusesWithinItsBytes) {
  const Bytes file = wvtest::WriteSf2(SmallBank());
  {
    Loaded whole(file);
    ASSERT_EQ(whole.result, 0);
    EXPECT_GT(PlayEverything(whole.bank), 0);
  }
  for (std::size_t size = 0; size < file.size(); ++size) {
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    Loaded bank(cut);
    if (bank.result == 0) PlayEverything(bank.bank);
  }
}

}  // namespace
}  // namespace soundfont_bank_test
