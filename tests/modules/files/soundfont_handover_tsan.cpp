// SoundFont banks shared between a panel thread and the audio thread, under ThreadSanitizer for a
// bounded time. The panel thread loads banks, hands each to the audio side with a reference
// already taken (as the design object does with code 9), releases the banks handed back, and
// meanwhile reads names, statuses, the channel table and the ROM flag. The audio thread takes
// each bank as it comes, changes programs and banks on it (as "Bank", "Patch" and MIDI do),
// starts zones and plays them, and hands its previous bank back without freeing it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "modules/files/soundfont_bank.h"
#include "modules/files/soundfont_user.h"
#include "platform/system/byte_source.h"
#include "tests/support/soundfont_writer.h"

namespace soundfont_handover_tsan_cpp {
namespace {

constexpr auto kDuration = std::chrono::seconds(1);

// Two presets over a looped mono sample and a stereo pair, a third over a ROM sample.
std::vector<std::uint8_t> BankFile(int flavour) {
  wvtest::Sf2Bank bank;
  wvtest::Sf2Sample mono;
  mono.name = "M";
  mono.data.assign(500, static_cast<std::int16_t>(1000 + flavour));
  mono.loop_start = 100;
  mono.loop_end = 400;
  wvtest::Sf2Sample left = mono;
  left.type = SoundFontBank::kSampleLeft;
  left.link = 2;
  wvtest::Sf2Sample right = mono;
  right.type = SoundFontBank::kSampleRight;
  right.link = 1;
  wvtest::Sf2Sample rom;
  rom.name = "R";
  rom.type = SoundFontBank::kSampleMono | SoundFontBank::kSampleRom;
  bank.samples = {mono, left, right, rom};
  const auto sample = [](std::uint16_t id) {
    return wvtest::Sf2Zone{{54, 1}, {SoundFontBank::kGenSampleId, id}};
  };
  bank.instruments = {{"mono", {sample(0)}}, {"pair", {sample(1)}}, {"rom", {sample(3)}}};
  for (std::uint16_t i = 0; i < 3; ++i) {
    bank.presets.push_back(
        {"Preset " + std::to_string(i + flavour), i, 0, {{{SoundFontBank::kGenInstrument, i}}}});
  }
  return wvtest::WriteSf2(bank);
}

// One slot each way, as the design object's notification and the module's ReturnBank.
struct Handover {
  std::atomic<SoundFontBank*> to_audio{nullptr};
  std::atomic<SoundFontBank*> to_panel{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<long> notes{0};
  std::atomic<int> errors{0};
};

void AudioThread(Handover& h) {
  std::array<float, 33 * 8> table{};
  for (int row = 0; row < 33; ++row) table[row * 8 + 3] = 1.0f;
  ug_soundfont_user user;
  user.interpolation_table = table.data();
  float sum = 0.0f;
  int k = 0;
  while (!h.stop.load(std::memory_order_acquire)) {
    if (h.to_panel.load(std::memory_order_acquire) == nullptr) {
      if (SoundFontBank* next = h.to_audio.exchange(nullptr, std::memory_order_acq_rel)) {
        user.zone = nullptr;
        if (user.bank != nullptr) h.to_panel.store(user.bank, std::memory_order_release);
        user.bank = next;
        next->SetChannelBank(9, 128);
      }
    }
    SoundFontBank* bank = user.bank;
    if (bank == nullptr) continue;
    bank->SetChannelBank(0, 0);
    bank->SetChannelProgram(0, k % 4);
    user.StartZone(0, 36 + k % 60, 100);
    if (user.zone != nullptr && user.IsRomSample()) {
      user.SetRomFlag(1);
    } else if (user.zone != nullptr) {
      user.SetRomFlag(0);
      user.SetIncrement((1u << 24) + static_cast<std::uint32_t>(k % 7) * 100000u);
      user.BeginNote();
      for (int i = 0; i < 64 && user.Step(true); ++i) {
        sum += user.Interpolate(user.position, user.fraction);
        if (user.partner != nullptr) sum += user.Interpolate(user.partner_position, user.fraction);
      }
      h.notes.fetch_add(1, std::memory_order_relaxed);
    }
    ++k;
  }
  if (user.bank != nullptr) h.to_panel.store(user.bank, std::memory_order_release);
  if (sum == 0.0f) h.errors.fetch_add(1);
}

}  // namespace
}  // namespace soundfont_handover_tsan_cpp

int main() {
  soundfont_handover_tsan_cpp::Handover h;
  std::thread audio([&h] { soundfont_handover_tsan_cpp::AudioThread(h); });
  const std::vector<std::uint8_t> files[2] = {soundfont_handover_tsan_cpp::BankFile(0),
                                              soundfont_handover_tsan_cpp::BankFile(1)};
  SoundFontBank* held = nullptr;  // the panel's own reference
  const auto until = std::chrono::steady_clock::now() + soundfont_handover_tsan_cpp::kDuration;
  long handed = 0;
  long reads = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (SoundFontBank* back = h.to_panel.exchange(nullptr, std::memory_order_acq_rel)) {
      back->Release();
    }
    if (h.to_audio.load(std::memory_order_acquire) == nullptr) {
      auto* bank = new SoundFontBank;
      bank->AddRef();
      wv::MemorySource source(files[handed % 2]);
      if (bank->Load(&source) != 0) h.errors.fetch_add(1);
      bank->AddRef();  // the audio side's reference
      h.to_audio.store(bank, std::memory_order_release);
      if (held != nullptr) held->Release();
      held = bank;
      ++handed;
    }
    for (int i = 0; i < 200 && held != nullptr; ++i) {
      if (held->GetPresetName(0, i % 4).size() > 20) h.errors.fetch_add(1);
      if (held->GetPresetStatus(0, i % 4) < 0) h.errors.fetch_add(1);
      if (held->ChannelProgram(0) > 255 || held->ChannelBank(9) > 255) h.errors.fetch_add(1);
      if (!held->ChannelOn(i % 16)) h.errors.fetch_add(1);
      if (held->BankIsRomOnly(0)) h.errors.fetch_add(1);
      ++reads;
    }
  }
  h.stop.store(true, std::memory_order_release);
  audio.join();
  if (SoundFontBank* back = h.to_audio.exchange(nullptr)) back->Release();
  if (SoundFontBank* back = h.to_panel.exchange(nullptr)) back->Release();
  if (held != nullptr) held->Release();
  std::printf("%ld banks handed over, %ld notes played, %ld panel reads\n", handed, h.notes.load(),
              reads);
  if (handed < 2 || h.notes.load() == 0 || h.errors.load() != 0) {
    std::printf("failed: %d errors\n", h.errors.load());
    return 1;
  }
  return 0;
}
