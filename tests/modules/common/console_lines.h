// The console lines a module prints: the text of one "prnt" message as the bench took it from
// the DSP-to-GUI queue. Shared by the tests of the modules that print ("Monitor", "MIDI Monitor").
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/module_bench.h"

namespace wvtest {

// The text of a "prnt" payload: a 32-bit count, then that many UTF-16 units (ASCII here). The
// frame must hold exactly that.
inline std::string PrintedText(const GuiMessage& m) {
  std::int32_t count = -1;
  EXPECT_GE(m.payload.size(), 4u);
  if (m.payload.size() < 4) return {};
  std::memcpy(&count, m.payload.data(), 4);
  EXPECT_EQ(m.payload.size(), 4u + 2u * static_cast<std::size_t>(count)) << "framed byte for byte";
  std::string text;
  for (std::int32_t i = 0; i < count && 4u + 2u * i + 1 < m.payload.size(); ++i) {
    std::uint16_t unit = 0;
    std::memcpy(&unit, m.payload.data() + 4 + 2 * i, 2);
    text.push_back(static_cast<char>(unit));
  }
  return text;
}

}  // namespace wvtest
