// What the SoundFont bank, its zone user and the two SoundFont modules cost. Targets: loading
// a bank of 128 presets (or TimGM6mb.sf2) with all zone lists under 50 ms; a program change
// under 1 us, allocation-free; "Soundfont Oscillator" at most 3 ns per sample at a held pitch and
// 8 ns streaming; a "Soundfont Player" voice (envelope and interpolation) at most 5 ns per sample
// mono and 7 ns stereo.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench/module_rig.h"
#include "engine/voice_list.h"
#include "modules/files/soundfont_bank.h"
#include "modules/files/soundfont_user.h"
#include "modules/files/ug_osc_sf.h"
#include "modules/files/ug_sample_player2.h"
#include "tests/support/fake_soundfont_design.h"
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

void BM_SoundFontLoadTimGM6mb(benchmark::State& state) {
  const std::string path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("TimGM6mb.sf2 is not installed (scripts/setup)");
    return;
  }
  for (auto _ : state) {
    SoundFontBank bank;
    benchmark::DoNotOptimize(bank.LoadPath(path));
  }
}
BENCHMARK(BM_SoundFontLoadTimGM6mb)->Unit(benchmark::kMillisecond);

// Program 0 plays a looped mono sample, program 1 a looped stereo pair.
wvtest::Sf2Bank ModuleBank() {
  wvtest::Sf2Bank bank;
  std::vector<std::int16_t> data(4000);
  for (int i = 0; i < 4000; ++i) data[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
  bank.samples = {{"mono", data, 100, 3900, 44100, 60, 0, 0, 1},
                  {"left", data, 100, 3900, 44100, 60, 0, 2, 4},
                  {"right", data, 100, 3900, 44100, 60, 0, 1, 2}};
  bank.instruments = {{"mono", {{{54, 1}, {53, 0}}}}, {"pair", {{{54, 1}, {53, 2}}}}};
  bank.presets = {{"mono", 0, 0, {{{41, 0}}}}, {"pair", 1, 0, {{{41, 1}}}}};
  return bank;
}

// One module of the type in a root container with a fake design object handing it the bank.
struct SoundFontRig {
  explicit SoundFontRig(std::u16string_view type) {
    design.SetBank(wvtest::LoadSf2Bank(ModuleBank()));
    module = rig.Add(type);
    module->designObject = &design;
  }
  void Program(int program) {
    design.Bank()->SetChannelBank(0, 0);
    design.Bank()->SetChannelProgram(0, program);
  }

  wvtest::FakeSoundFontDesign design{1};
  wvbench::ModuleRig rig;
  ug_base* module = nullptr;
};

// "Soundfont Oscillator", mono, gate held high: pitch held (0) or streaming (1).
void BM_SoundFontOscillator(benchmark::State& state) {
  SoundFontRig r(u"Soundfont Oscillator");
  r.Program(0);
  r.rig.Hold(r.module, ug_osc_sf::kGate, u"5");
  if (state.range(0) != 0) {
    r.rig.StreamInto(r.module, ug_osc_sf::kPitch,
                     [](long n) { return 0.55f + 0.001f * static_cast<float>(n % 100); });
  } else {
    r.rig.Hold(r.module, ug_osc_sf::kPitch, u"5.5");
  }
  r.rig.Start();
  if (!static_cast<ug_osc_sf*>(r.module)->Playing()) {
    state.SkipWithError("no note plays");
    return;
  }
  wvbench::ModuleRig::MeasureProcess(state, r.module);
}
BENCHMARK(BM_SoundFontOscillator)->Arg(0)->Arg(1);

// One "Soundfont Player" voice holding a note (sustain): mono (0) or a stereo pair (1).
void BM_SoundFontPlayerVoice(benchmark::State& state) {
  SoundFontRig r(u"Soundfont Player");
  r.Program(static_cast<int>(state.range(0)));
  r.rig.root->SetPolyphony(1);
  r.rig.root->SetPolyphonyReserve(0);
  r.rig.Start();
  ScopedFpuGuard fpu;
  // Straight to voice 0: nothing wired to the outputs, so no monitor frees voices.
  r.rig.root->NoteOn(r.rig.engine.GetRunEnd(), 67, 100, VoiceList::kHardSteal, 0);
  r.rig.engine.ProcessBlock(wvbench::ModuleRig::kBlock * 4);
  auto* player = static_cast<ug_sample_player2*>(r.module);
  if (player->EnvelopeState() != ug_sample_player2::kSustain) {
    state.SkipWithError("the note is not held");
    return;
  }
  wvbench::ModuleRig::MeasureProcess(state, r.module);
}
BENCHMARK(BM_SoundFontPlayerVoice)->Arg(0)->Arg(1);

}  // namespace
}  // namespace soundfont_bench
