// Text conversions run when values are shown or automated, never per sample; this keeps an eye on
// the enum-list walk that host automation of list parameters goes through.
#include <benchmark/benchmark.h>

#include "engine/enum_list.h"

namespace text_bench {
namespace {

void BM_NormalizedToEnumValue(benchmark::State& state) {
  const char16_t* list = u"Exponential=1,Linear,Decibel,Decibel (old)=0,Off=10,On";
  float x = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(NormalizedToEnumValue(list, x));
    x += 0.01f;
    if (x > 1.0f) x = 0.0f;
  }
}
BENCHMARK(BM_NormalizedToEnumValue);

}  // namespace

}  // namespace text_bench
