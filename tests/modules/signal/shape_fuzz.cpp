// libFuzzer target for the wave shapers' curve texts (built by scripts/fuzz, not by CMake): the
// bytes are evaluated as an expression (8-bit), as a shaper formula and read as a point list
// (UTF-16 from byte pairs). Every input ends in a code from 0 to 9 and in points read within the
// table: never a crash, a hang, or a read or write outside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "modules/signal/shape_formula.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    wide.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  wv::Evaluator evaluator;
  double result = 0.0;
  int assigned = 0;
  const int code = evaluator.Evaluate(bytes, result, assigned);
  if (code < 0 || code > 9) std::abort();
  // Twice more with the same evaluator: assignments are left behind for later texts.
  volatile float value = wv::EvaluateShapeFormula(evaluator, wide, 1.5);
  value = wv::EvaluateShapeFormula(evaluator, std::u16string(bytes.begin(), bytes.end()), -2.0);
  (void)value;
  wv::ShapePoints points{};
  const int read = wv::ParseShapePoints(points, wide);
  if (read < 0 || read > wv::kShapePointCount) std::abort();
  return 0;
}
