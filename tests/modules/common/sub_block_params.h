// Parameters shared by the module tests that run at the sub-blocks 96 and 1021 (a prime: runs
// never line up with the blocks) and at 44.1 and 48 kHz: the bench's host block equals the
// engine's sub-block for both sizes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace wvtest {

inline constexpr int kSubBlocks[] = {96, 1021};
inline constexpr float kRates[] = {44100.0f, 48000.0f};

// host block (= sub-block), sample rate
using SubBlockRate = std::tuple<int, float>;
// host block, sample rate, inputs streamed (else held values)
using SubBlockRateStreamed = std::tuple<int, float, bool>;

inline std::string SubBlockRateText(int sub_block, float rate) {
  return "SubBlock" + std::to_string(sub_block) + "_" + std::to_string(static_cast<int>(rate)) +
         "Hz";
}
inline std::string SubBlockRateName(const testing::TestParamInfo<SubBlockRate>& info) {
  return SubBlockRateText(std::get<0>(info.param), std::get<1>(info.param));
}
inline std::string SubBlockRateInputName(const testing::TestParamInfo<SubBlockRateStreamed>& info) {
  return SubBlockRateText(std::get<0>(info.param), std::get<1>(info.param)) +
         (std::get<2>(info.param) ? "_Streamed" : "_Held");
}

// The module type's name as narrow text, for messages.
inline std::string TypeName(const char16_t* type) {
  std::string name;
  for (; *type != 0; ++type) name += static_cast<char>(*type);
  return name;
}

}  // namespace wvtest
