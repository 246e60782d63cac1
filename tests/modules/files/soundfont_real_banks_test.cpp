// Debian's SoundFont banks (timgm6mb-soundfont, csound-soundfont) loaded whole: their presets,
// banks and samples as counted, and every preset name as fluidsynth lists it; and notes of
// TimGM6mb played by "Soundfont Player" against fluidsynth's rendering of the same notes. Each
// check skips, saying why, when a bank or fluidsynth is not installed (scripts/setup installs
// them).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "modules/built_in_modules.h"
#include "modules/files/soundfont_bank.h"
#include "modules/files/ug_sample_player2.h"
#include "modules/files/wave_reader.h"
#include "tests/support/bench_files.h"
#include "tests/support/fake_soundfont_design.h"
#include "tests/support/measure.h"
#include "tests/support/module_bench.h"

namespace soundfont_real_banks_test {
namespace {

constexpr char kFolder[] = "/usr/share/sounds/sf2/";

struct RealBank {
  const char* file;
  int presets;
  int banks;
  int samples;  // -1: not counted
};

// "BBB-PPP name" per preset, as fluidsynth's shell lists the instruments of font 1.
std::map<std::pair<int, int>, std::string> FluidsynthListing(const std::string& path) {
  const std::string out = wvtest::RunCommand(
      "/tmp",
      "printf 'inst 1\\nquit\\n' | fluidsynth -n -q -a file -o audio.file.name=/dev/null '" + path +
          "'");
  std::map<std::pair<int, int>, std::string> listed;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() < 8 || line[3] != '-' || line[7] != ' ') continue;
    try {
      listed[{std::stoi(line.substr(0, 3)), std::stoi(line.substr(4, 3))}] = line.substr(8);
    } catch (const std::exception&) {
    }
  }
  return listed;
}

bool HaveFluidsynth() {
  return wvtest::RunCommand("/tmp", "command -v fluidsynth >/dev/null && echo yes") == "yes\n";
}

// One reference to a new bank for a test's scope, given back also when an assertion ends the
// test early.
struct BankRef {
  BankRef() { bank->AddRef(); }
  ~BankRef() { bank->Release(); }
  BankRef(const BankRef&) = delete;
  BankRef& operator=(const BankRef&) = delete;
  SoundFontBank* const bank = new SoundFontBank;
};

TEST(SoundFontRealBanks, PresetsAndNamesMatchFluidsynth) {
  const RealBank banks[] = {
      {"TimGM6mb.sf2", 136, 2, 520},
      {"sf_GMbank.sf2", 329, 13, -1},
  };
  const bool fluidsynth = HaveFluidsynth();
  for (const RealBank& real : banks) {
    SCOPED_TRACE(real.file);
    const std::string path = std::string(kFolder) + real.file;
    if (!std::filesystem::exists(path)) {
      std::cout << "skipped " << real.file << ": not installed (scripts/setup)\n";
      continue;
    }
    const BankRef held;
    SoundFontBank* bank = held.bank;
    ASSERT_EQ(bank->LoadPath(path), 0);
    EXPECT_EQ(bank->PresetCount(), real.presets);
    std::set<int> numbers;
    for (int i = 0; i < bank->PresetCount(); ++i) numbers.insert(bank->PresetBank(i));
    EXPECT_EQ(static_cast<int>(numbers.size()), real.banks);
    if (real.samples >= 0) {
      EXPECT_EQ(bank->SampleHeaderCount(), real.samples);
    }
    for (int i = 0; i < bank->PresetCount(); ++i) {
      EXPECT_EQ(bank->GetPresetStatus(bank->PresetBank(i), bank->PresetProgram(i)), 0)
          << bank->PresetName(i);
    }
    if (fluidsynth) {
      const auto listed = FluidsynthListing(path);
      EXPECT_EQ(static_cast<int>(listed.size()), bank->PresetCount());
      for (const auto& [number, name] : listed) {
        EXPECT_EQ(bank->GetPresetName(number.first, number.second), name)
            << number.first << "-" << number.second;
      }
    } else {
      std::cout << "skipped the names of " << real.file << ": fluidsynth is not installed\n";
    }
  }
}

constexpr int kRate = 44100;
constexpr int kHeld = kRate;       // the note is held 1 s
constexpr int kAfter = 3 * kRate;  // and followed for 3 s

// A format-0 file at 480 ticks per quarter note and 120 bpm (1 s = 960 ticks): the program,
// then the key at velocity 127 for 1 s, then 3 s before the end of the track.
std::vector<std::uint8_t> NoteFile(int program, int key) {
  const std::vector<std::uint8_t> track = {0x00,
                                           0xC0,
                                           static_cast<std::uint8_t>(program),
                                           0x00,
                                           0x90,
                                           static_cast<std::uint8_t>(key),
                                           127,
                                           0x87,
                                           0x40,
                                           0x80,
                                           static_cast<std::uint8_t>(key),
                                           0,  // 960 ticks
                                           0x96,
                                           0x40,
                                           0xFF,
                                           0x2F,
                                           0x00};  // 2880 ticks
  std::vector<std::uint8_t> file = {
      'M', 'T',  'h',  'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, static_cast<std::uint8_t>(track.size())};
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// fluidsynth's rendering (left channel), starting at the note-on.
std::vector<float> FluidsynthNote(const std::string& font, int program, int key) {
  // A folder of this process's own: test runs side by side must not share note.mid and ref.wav.
  const std::string folder = ::testing::TempDir() + "wv-sf-ref-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  {
    const std::vector<std::uint8_t> midi = NoteFile(program, key);
    std::ofstream out(folder + "/note.mid", std::ios::binary);
    out.write(reinterpret_cast<const char*>(midi.data()),
              static_cast<std::streamsize>(midi.size()));
  }
  std::filesystem::remove(folder + "/ref.wav");
  wvtest::RunCommand(
      folder, "fluidsynth -ni -q -R 0 -C 0 -g 1 -r 44100 -F ref.wav -T wav -O float '" + font +
                  "' note.mid");
  std::vector<float> left;
  {
    WaveReader reader;
    if (reader.Load(wv::DiskSource::Open(folder + "/ref.wav")) == WaveReader::Result::kOk) {
      std::vector<float> frames(4096);
      const int channels = reader.channels();
      for (;;) {
        const int got = reader.Fill(frames.data(), static_cast<int>(frames.size()), false);
        if (got <= 0) break;
        for (int i = 0; i < got; i += channels) left.push_back(frames[i]);
      }
    }
  }
  std::filesystem::remove_all(folder);
  return left;
}

// "Soundfont Player" on the bench: the same program and key, starting at the note-on.
std::vector<float> PlayerNote(SoundFontBank* bank, int program, int key) {
  constexpr SampleTime kAt = 1000;
  wvtest::ModuleBench bench(64, static_cast<float>(kRate));
  RegisterBuiltInModulesInto(bench.Registry(), {});
  auto* player = bench.AddAs<ug_sample_player2>(u"Soundfont Player");
  auto* design = bench.AttachDesignObject<wvtest::FakeSoundFontDesign>(player);
  bank->AddRef();
  design->SetBank(bank);
  design->table_program[0] = program;  // the panel's pick, which the player takes as it starts
  wvtest::Driver& midi = bench.Drive(player, u"MIDI In");
  wvtest::Recorder& left = bench.Record(player, u"Left Out");
  bench.Root().SetPolyphony(1);
  bench.Root().SetPolyphonyReserve(0);
  midi.Send(kAt, {0x90, static_cast<std::uint8_t>(key), 127});
  midi.Send(kAt + kHeld, {0x80, static_cast<std::uint8_t>(key), 0});
  bench.Run(static_cast<int>(kAt) + kHeld + kAfter);
  return std::vector<float>(left.samples.begin() + kAt, left.samples.end());
}

double Cents(double a, double b) { return 1200.0 * std::log2(a / b); }

// The first frame (of `frame` samples, from `from`) whose RMS reaches `level`; -1 when none.
double FirstFrameAt(const std::vector<double>& rms, double level, std::size_t from) {
  for (std::size_t f = from; f < rms.size(); ++f) {
    if (rms[f] >= level) return static_cast<double>(f);
  }
  return -1.0;
}

// The end of the last frame from `from` whose RMS is at least `level`.
double LastFrameAbove(const std::vector<double>& rms, double level, std::size_t from) {
  double last = static_cast<double>(from);
  for (std::size_t f = from; f < rms.size(); ++f) {
    if (rms[f] >= level) last = static_cast<double>(f + 1);
  }
  return last;
}

// Programs 0 ("Piano 1") and 89 ("Warm Pad") at keys 48, 60 and 69, velocity 127, held 1 s: the
// fundamentals agree within 3 cents. For "Warm Pad" (no hold or delay) the attack reaches 90% of
// its peak at the same time within 5% + 1 ms, and after the note-off the player falls below
// -80 dB of its held level within the zone's release time +-25%, fluidsynth no later.
// Not compared, on purpose: the player's decay and release are linear in amplitude and its
// sustain linear in attenuation (fluidsynth's are in decibels, so it reaches -80 dB earlier in
// the release), velocity sets no level, and no filter, LFO, modulator or hold (program 0 has
// one) is applied; levels are therefore not compared.
TEST(SoundFontRealBanks, PlayerAgreesWithFluidsynth) {
  const std::string path = std::string(kFolder) + "TimGM6mb.sf2";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "TimGM6mb.sf2 is not installed";
  if (!HaveFluidsynth()) GTEST_SKIP() << "fluidsynth is not installed";
  const BankRef held;
  SoundFontBank* bank = held.bank;
  ASSERT_EQ(bank->LoadPath(path), 0);
  constexpr std::size_t kFrame = 64;
  for (const int program : {0, 89}) {
    for (const int key : {48, 60, 69}) {
      SCOPED_TRACE(testing::Message() << "program " << program << " key " << key);
      const std::vector<float> ref = FluidsynthNote(path, program, key);
      const std::vector<float> ours = PlayerNote(bank, program, key);
      ASSERT_GE(ref.size(), static_cast<std::size_t>(kHeld)) << "fluidsynth rendered nothing";
      const auto window = [](const std::vector<float>& v) {
        return std::span<const float>(v.data() + kRate / 2, kRate / 2);
      };
      const double ref_hz = wvtest::EstimatePitch(window(ref), kRate);
      const double our_hz = wvtest::EstimatePitch(window(ours), kRate);
      ASSERT_GT(ref_hz, 0.0);
      EXPECT_NEAR(Cents(our_hz, ref_hz), 0.0, 3.0) << our_hz << " Hz against " << ref_hz;
      if (program != 89) continue;

      const std::vector<double> ref_rms =
          wvtest::RmsPerFrame(std::span<const float>(ref.data(), ref.size()), kFrame);
      const std::vector<double> our_rms =
          wvtest::RmsPerFrame(std::span<const float>(ours.data(), ours.size()), kFrame);
      const std::size_t held_frames = kHeld / kFrame;
      const auto peak = [&](const std::vector<double>& rms) {
        return *std::max_element(rms.begin(), rms.begin() + static_cast<long>(held_frames));
      };
      const double ref_attack = FirstFrameAt(ref_rms, 0.9 * peak(ref_rms), 0) * kFrame / kRate;
      const double our_attack = FirstFrameAt(our_rms, 0.9 * peak(our_rms), 0) * kFrame / kRate;
      EXPECT_NEAR(our_attack, ref_attack, 0.05 * ref_attack + 0.001 + double{kFrame} / kRate);

      const Jzone* zone = bank->FindZone(0, key, 127);
      ASSERT_NE(zone, nullptr);
      const double release = std::exp2(std::clamp<int>(zone->GetGen(38), -12000, 8000) / 1200.0);
      const double our_held = our_rms[held_frames - 2];
      const double ref_held = ref_rms[held_frames - 2];
      const double our_end =
          LastFrameAbove(our_rms, our_held * 1e-4, held_frames) * kFrame / kRate - 1.0;
      const double ref_end =
          LastFrameAbove(ref_rms, ref_held * 1e-4, held_frames) * kFrame / kRate - 1.0;
      EXPECT_NEAR(our_end, release, 0.25 * release);
      EXPECT_LE(ref_end, 1.25 * release);
    }
  }
}

}  // namespace
}  // namespace soundfont_real_banks_test
