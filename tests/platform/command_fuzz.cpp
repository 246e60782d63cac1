// libFuzzer target for the OS Command's command-line splitter (built by scripts/fuzz, not by
// CMake): no word keeps a double quote, the words hold no more bytes than the line, and a line
// without quotes splits exactly at blanks and tabs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/system/process_launcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto words = wv::SplitCommandLine(line);
  std::size_t total = 0;
  for (const std::string& word : words) {
    if (word.find('"') != std::string::npos) std::abort();
    total += word.size();
  }
  if (total > size) std::abort();
  if (line.find('"') == std::string_view::npos) {
    std::string joined;
    for (char c : line) {
      if (c != ' ' && c != '\t') joined.push_back(c);
    }
    std::string words_joined;
    for (const std::string& word : words) {
      if (word.empty() || word.find_first_of(" \t") != std::string::npos) std::abort();
      words_joined += word;
    }
    if (joined != words_joined) std::abort();
  }
  return 0;
}
