/*
 * Splits and rebuilds the text a SoundFont panel works with, and builds its two list texts from a
 * bank. Path and settings are cut at the same first comma, so the two pieces adjoin and neither
 * loses a character. Reading walks the settings from comma to comma but takes each field by its
 * fixed column, which is why writing pads the numbers. The functions work on their arguments alone
 * and keep no state between calls.
 */
#include "controls/soundfont_settings.h"

#include <algorithm>

#include "modules/files/soundfont_bank.h"
#include "platform/text/codepage.h"
#include "platform/text/numbers.h"

namespace soundfont_settings_cpp {
namespace {

// The number at the start of `field` as the C library's integer reading takes it: blanks, a
// sign, digits (0 without any); limited so no field overflows.
int FieldNumber(std::u16string_view field) {
  std::size_t at = 0;
  while (at < field.size() && (field[at] == u' ' || field[at] == u'\t')) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == u'-' || field[at] == u'+')) {
    negative = field[at] == u'-';
    ++at;
  }
  int value = 0;
  for (; at < field.size() && field[at] >= u'0' && field[at] <= u'9'; ++at) {
    // The cap is applied after each digit, so the product never exceeds 1000009 and cannot
    // overflow an int; "9999999" gives 100000.
    value = std::min(value * 10 + (field[at] - u'0'), 100000);
  }
  return negative ? -value : value;
}

}  // namespace
}  // namespace soundfont_settings_cpp

std::u16string_view SoundFontPath(std::u16string_view text) {
  // Without a comma find returns npos, which the minimum turns into the size: the whole text is
  // then the path.
  return text.substr(0, std::min(text.find(u','), text.size()));
}

std::u16string_view SoundFontSettings(std::u16string_view text) {
  const std::size_t comma = text.find(u',');
  return comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma);
}

bool ReadSoundFontSettings(std::u16string_view settings, SoundFontChannels& channels) {
  if (settings.size() < kSoundFontFullSettings) {
    channels.fill(SoundFontChannel{});
    channels[9].bank = kSoundFontMaxBank;
    return false;
  }
  // A group: bank in its first 3 characters, program in the 3 from 4, the flag at 8.
  constexpr std::size_t kGroup = 9;
  // Declared outside the loop so that a short group repeats its predecessor; a short first group
  // gets the defaults of SoundFontChannel.
  SoundFontChannel values;
  std::size_t at = settings.front() == u',' ? 1 : 0;
  for (SoundFontChannel& channel : channels) {
    const std::size_t end = std::min(settings.find(u',', at), settings.size());
    // For "  5  12 1" the columns give bank 5, program 12 and on. The difference cannot wrap below
    // zero, because `at` never passes the size; once the text is used up it stays there and every
    // later group is empty.
    if (end - at >= kGroup) {
      const std::u16string_view group = settings.substr(at, kGroup);
      values.bank =
          std::clamp(soundfont_settings_cpp::FieldNumber(group.substr(0, 3)), 0, kSoundFontMaxBank);
      values.program = std::clamp(soundfont_settings_cpp::FieldNumber(group.substr(4, 3)), 0,
                                  kSoundFontMaxProgram);
      values.on = soundfont_settings_cpp::FieldNumber(group.substr(8, 1)) != 0;
    }
    channel = values;
    at = end < settings.size() ? end + 1 : end;
  }
  return true;
}

std::u16string WriteSoundFontSettings(const SoundFontChannels& channels) {
  std::u16string text;
  for (const SoundFontChannel& c : channels) {
    // Within their limits the numbers fill exactly three columns, so each group is 10 characters
    // and the full text 161, enough to be read group by group again.
    text += wv::FormatWide(",%3d %3d %1d", c.bank, c.program, c.on ? 1 : 0);
  }
  return text + u",";
}

std::u16string SoundFontListName(const std::string& name) {
  std::u16string text = wv::Windows1252ToUtf16(name);
  std::replace(text.begin(), text.end(), u',', u';');
  std::replace(text.begin(), text.end(), u'=', u'-');
  return text;
}

std::u16string SoundFontBankList(const SoundFontBank& bank) {
  std::u16string list;
  for (int b = 0; b <= kSoundFontMaxBank; ++b) {
    if (bank.BankIsRomOnly(b)) continue;
    if (!list.empty()) list += u",";
    // Each item carries its own value because banks may be skipped: with only 0 and 128 present
    // the list is "Bank   0=0,Bank 128=128".
    list += wv::FormatWide("Bank %3d=%d", b, b);
  }
  return list.empty() ? u"Bank 0" : list;
}

std::u16string SoundFontProgramList(const SoundFontBank& bank, int bank_number) {
  std::u16string list;
  bool gap = false;
  for (int i = 0; i <= kSoundFontMaxProgram; ++i) {
    if (bank.GetPresetStatus(bank_number, i) != 0) {
      // Stays set to the end, since after one missing program an item's position no longer equals
      // its program. With 0, 1 and 3 usable, the items are "  1 - A", "  2 - B" and "  4 - C=3".
      gap = true;
      continue;
    }
    if (!list.empty()) list += u",";
    const std::u16string name = SoundFontListName(bank.GetPresetName(bank_number, i));
    list += wv::FormatWide("%3d - ", i + 1) + name;
    if (gap) list += wv::FormatWide("=%d", i);
  }
  return list.empty() ? u"<none>" : list;
}
