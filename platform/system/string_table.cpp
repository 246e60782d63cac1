#include "platform/system/string_table.h"

#include <string_view>

namespace wv {

namespace {

struct Entry {
  int id;
  std::u16string_view text;
};

// The names and groups of the built-in module types that the table names ("VST Input", ...,
// the oscillators' group "Waveform").
constexpr Entry kStrings[] = {
    {494, u"VST Input"},  {495, u"VST Output"},       {32819, u"Oscillator"},
    {32820, u"Waveform"}, {32822, u"Phase Dist Osc"},
};

constexpr std::size_t kMaxResourceText = 100;

}  // namespace

std::u16string LoadResourceText(int id) {
  for (const Entry& entry : kStrings) {
    if (entry.id == id) return std::u16string(entry.text.substr(0, kMaxResourceText));
  }
  return {};
}

}  // namespace wv
