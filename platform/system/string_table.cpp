#include "platform/system/string_table.h"

#include <string_view>

namespace wv {

namespace string_table_cpp {
namespace {

struct Entry {
  int id;
  std::u16string_view text;
};

// The names and groups of the built-in module types that the table names ("VST Input", ...,
// the oscillators' group "Waveform", the GUI-side modules and their groups). Ids are those the
// module types register; the texts are this library's own.
constexpr Entry kStrings[] = {
    {130, u"List To Bools"},  {131, u"GUI Modules"},          {133, u"Bools to List"},
    {134, u"System Command"}, {137, u"Bool Splitter"},        {144, u"GUI Controls"},
    {145, u"Float Scaler"},   {147, u"Animation Scale dB"},   {154, u"IntText to List"},
    {191, u"Increment2"},     {196, u"Patch Memory List In"}, {201, u"List To IntText"},
    {494, u"VST Input"},      {495, u"VST Output"},           {32819, u"Oscillator"},
    {32820, u"Waveform"},     {32822, u"Phase Dist Osc"},     {32829, u"Special"},
    {32837, u"Increment"},    {32841, u"Text To Float"},
};

constexpr std::size_t kMaxResourceText = 100;

}  // namespace
}  // namespace string_table_cpp

std::u16string LoadResourceText(int id) {
  for (const string_table_cpp::Entry& entry : string_table_cpp::kStrings) {
    if (entry.id == id)
      return std::u16string(entry.text.substr(0, string_table_cpp::kMaxResourceText));
  }
  return {};
}

}  // namespace wv
