// A stand-in for the panel side of the SoundFont modules: holds one reference of its bank,
// hands each module a reference of its own (counting takes and returns), and keeps a channel
// table and a current channel as the panel's menus would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/ug_base.h"
#include "modules/files/soundfont_bank.h"
#include "modules/files/soundfont_design.h"
#include "platform/system/byte_source.h"
#include "tests/support/soundfont_writer.h"

namespace wvtest {

// One preset per instrument: preset i (program i, bank 0) plays instrument i.
inline Sf2Bank OneInstrumentPerPreset(std::vector<Sf2Sample> samples,
                                      std::vector<std::vector<Sf2Zone>> instruments) {
  Sf2Bank bank;
  bank.samples = std::move(samples);
  for (std::size_t i = 0; i < instruments.size(); ++i) {
    bank.instruments.push_back({"I" + std::to_string(i), instruments[i]});
    bank.presets.push_back({"P" + std::to_string(i),
                            static_cast<std::uint16_t>(i),
                            0,
                            {{{SoundFontBank::kGenInstrument, static_cast<std::uint16_t>(i)}}}});
  }
  return bank;
}

// A bank loaded from the description, with one reference taken for the caller.
inline SoundFontBank* LoadSf2Bank(const Sf2Bank& description) {
  const std::vector<std::uint8_t> file = WriteSf2(description);
  wv::MemorySource source(file);
  auto* bank = new SoundFontBank;
  bank->AddRef();
  EXPECT_EQ(bank->Load(&source), 0);
  return bank;
}

class FakeSoundFontDesign final : public IModuleDesignObject, public ISoundFontDesign {
 public:
  explicit FakeSoundFontDesign(int handle, std::u16string title = u"SoundFont")
      : handle_(handle), title_(std::move(title)) {}
  ~FakeSoundFontDesign() override { SetBank(nullptr); }

  // Takes over the caller's reference of `bank`, dropping the one held before.
  void SetBank(SoundFontBank* bank) {
    if (bank_ != nullptr) bank_->Release();
    bank_ = bank;
  }
  SoundFontBank* Bank() const { return bank_; }

  // IModuleDesignObject.
  std::u16string GetTitle() const override { return title_; }
  int GetHandle() const override { return handle_; }
  std::atomic<bool>& RefreshPending() override { return pending_; }

  // ISoundFontDesign.
  SoundFontBank* TakeBank() override {
    if (bank_ != nullptr) bank_->AddRef();
    ++takes;
    return bank_;
  }
  void ReturnBank(SoundFontBank* bank) override {
    ++returns;
    bank->Release();
  }
  int CurrentChannel() const override { return current_channel; }
  int ChannelTableBank(int channel) const override { return table_bank[channel]; }
  int ChannelTableProgram(int channel) const override { return table_program[channel]; }
  int ChannelTableNumber() const override { return table_number; }
  void ChannelTableTaken(int number) override { table_taken = number; }

  int current_channel = 0;
  // The panel's defaults: bank 0, program 0; channel 10 on the percussion bank.
  int table_bank[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0};
  int table_program[16] = {};
  int table_number = 0;
  int table_taken = -1;
  int takes = 0;
  int returns = 0;

 private:
  int handle_;
  std::u16string title_;
  std::atomic<bool> pending_{false};
  SoundFontBank* bank_ = nullptr;
};

}  // namespace wvtest
