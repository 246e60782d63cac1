// What the SoundFont bank and its zone user cost. Targets: loading a bank of 128 presets with
// all zone lists well under 50 ms; a program change under 1 us, allocation-free; stepping and
// interpolating a mono zone a few ns per sample, a stereo pair about twice that.
#include <benchmark/benchmark.h>

#include <vector>

#include "modules/signal/soundfont_bank.h"
#include "modules/signal/soundfont_user.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_bench {
namespace {

// 128 presets over 128 instruments of 4 key-split zones each; 256 samples of 4000, looped,
// the even ones the right side of a stereo pair with the next.
std::vector<std::uint8_t> GeneralBank() {
  wvtest::Sf2Bank bank;
  for (int s = 0; s < 256; ++s) {
    std::vector<std::int16_t> data(4000);
    for (int i = 0; i < 4000; ++i) data[i] = static_cast<std::int16_t>((i * 37 + s) % 20000);
    const bool right = s % 2 == 0;
    bank.samples.push_back({"s", data, 100, 3900, 44100, 60, 0,
                            static_cast<std::uint16_t>(right ? s + 1 : s - 1),
                            static_cast<std::uint16_t>(right ? 2 : 4)});
  }
  for (int p = 0; p < 128; ++p) {
    wvtest::Sf2Instrument instrument{"i", {{{51, 1}}}};
    for (int z = 0; z < 4; ++z) {
      instrument.zones.push_back({{43, wvtest::Sf2Range(32 * z, 32 * z + 31)},
                                  {54, 1},
                                  {53, static_cast<std::uint16_t>((2 * p + z) % 256)}});
    }
    bank.instruments.push_back(instrument);
    bank.presets.push_back(
        {"preset",
         static_cast<std::uint16_t>(p),
         0,
         {{{43, wvtest::Sf2Range(0, 127)}, {41, static_cast<std::uint16_t>(p)}}}});
  }
  return wvtest::WriteSf2(bank);
}

const std::vector<std::uint8_t>& Bytes() {
  static const std::vector<std::uint8_t> bytes = GeneralBank();
  return bytes;
}

void BM_SoundFontLoad(benchmark::State& state) {
  for (auto _ : state) {
    SoundFontBank bank;
    wv::MemorySource source(Bytes());
    benchmark::DoNotOptimize(bank.Load(&source));
  }
  state.SetLabel(std::to_string(Bytes().size() / 1024) + " KiB");
}
BENCHMARK(BM_SoundFontLoad)->Unit(benchmark::kMillisecond);

void BM_SoundFontProgramChange(benchmark::State& state) {
  SoundFontBank bank;
  wv::MemorySource source(Bytes());
  bank.Load(&source);
  bank.SetChannelBank(0, 0);
  int program = 0;
  for (auto _ : state) {
    program = (program + 61) & 127;
    bank.SetChannelProgram(0, program);
    benchmark::DoNotOptimize(bank.FindZone(0, 60, 100));
  }
}
BENCHMARK(BM_SoundFontProgramChange);

// Steps and reads one zone for 64 samples (a sub-block), mono or as a stereo pair.
void BM_SoundFontZoneUser(benchmark::State& state) {
  const bool stereo = state.range(0) != 0;
  SoundFontBank bank;
  wv::MemorySource source(Bytes());
  bank.Load(&source);
  bank.SetChannelBank(0, 0);
  bank.SetChannelProgram(0, 5);
  static const std::vector<float> table(33 * 8 + 1, 0.125f);
  ug_soundfont_user user;
  user.bank = &bank;
  user.interpolation_table = table.data();
  user.StartZone(0, 60, 100);
  if (!stereo) user.partner = nullptr;
  user.SetIncrement(ug_soundfont_user::kOne + 1234567);
  user.BeginNote();
  float sum = 0.0f;
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      user.Step(true);
      sum += user.Interpolate(user.position, user.fraction);
      if (stereo) sum += user.Interpolate(user.partner_position, user.fraction);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_SoundFontZoneUser)->Arg(0)->Arg(1);

}  // namespace
}  // namespace soundfont_bench
