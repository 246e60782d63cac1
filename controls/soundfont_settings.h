// The texts of the SoundFont modules' panels (controls/soundfont_panels.h):
// - the "File Name" text: the file path up to the first ",", then, once a file is loaded, the 16
//   channel settings ",%3d %3d %1d" (bank, program, on flag) and a final ",";
// - the "Bank" and "Patch" plug lists built from a loaded bank.
//
// Reading the settings is bounds-checked: a text of 128 characters or more is read group by
// group, each field only where its group holds it (a shorter group keeps the previous channel's
// values, also when commas run out); banks are limited to 0..128 and programs to 0..127. A text
// shorter than 128 characters (older designs) gives every channel bank 0, program 0, on, and
// channel 10 bank 128.
//
// Any thread; nothing here touches a bank but to read its presets.
#pragma once

#include <array>
#include <string>
#include <string_view>

class SoundFontBank;

struct SoundFontChannel {
  int program = 0;  // 0..127
  int bank = 0;     // 0..128
  bool on = true;
};
using SoundFontChannels = std::array<SoundFontChannel, 16>;

constexpr int kSoundFontMaxBank = 128;
constexpr int kSoundFontMaxProgram = 127;
// The shortest settings text read group by group.
constexpr std::size_t kSoundFontFullSettings = 128;

// The path (up to the first ",") and the settings (from it; empty without one).
std::u16string_view SoundFontPath(std::u16string_view text);
std::u16string_view SoundFontSettings(std::u16string_view text);

// Reads `settings` (starting with its ",") into `channels`; false for a short text, which gave
// the defaults.
bool ReadSoundFontSettings(std::u16string_view settings, SoundFontChannels& channels);
// The 16 groups and the final ",".
std::u16string WriteSoundFontSettings(const SoundFontChannels& channels);

// A preset name as list items show it: Windows-1252, with "," read as ";" and "=" as "-" (the
// characters that separate list items and values).
std::u16string SoundFontListName(const std::string& name);
// "Bank %3d=%d" for each bank 0..128 holding a preset that reaches a sample in the file, joined
// by ","; "Bank 0" when there is none.
std::u16string SoundFontBankList(const SoundFontBank& bank);
// "%3d - %s" (program + 1, name) for each usable program of `bank_number` while they run without
// a gap from 0, "%3d - %s=%d" after one; "<none>" when there is none.
std::u16string SoundFontProgramList(const SoundFontBank& bank, int bank_number);
