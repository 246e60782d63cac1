// libFuzzer target for the SoundFont panels' "File Name" text (built by scripts/fuzz, not by
// CMake): the bytes are read as UTF-16 (byte pairs) and as single-byte text, split into the path
// and the settings, and the settings read into 16 channels, each starting from other values.
// Every channel read has a bank within 0..128 and a program within 0..127; written back and read
// again, a full text gives the same channels, and the written text is 161 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/soundfont_settings.h"

namespace {

bool Same(const SoundFontChannels& a, const SoundFontChannels& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].bank != b[i].bank || a[i].program != b[i].program || a[i].on != b[i].on) return false;
  }
  return true;
}

void Check(const std::u16string& text) {
  const std::u16string_view path = SoundFontPath(text);
  const std::u16string_view settings = SoundFontSettings(text);
  if (path.size() + settings.size() != text.size()) std::abort();
  if (!settings.empty() && settings.front() != u',') std::abort();
  SoundFontChannels channels;
  channels.fill(SoundFontChannel{99, 77, false});
  ReadSoundFontSettings(settings, channels);
  for (const SoundFontChannel& c : channels) {
    if (c.bank < 0 || c.bank > kSoundFontMaxBank) std::abort();
    if (c.program < 0 || c.program > kSoundFontMaxProgram) std::abort();
  }
  const std::u16string written = WriteSoundFontSettings(channels);
  if (written.size() != 16 * 10 + 1) std::abort();
  SoundFontChannels again;
  if (!ReadSoundFontSettings(written, again) || !Same(channels, again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    wide.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  Check(wide);
  Check(std::u16string(data, data + size));
  return 0;
}
