// A drag of a typed image control in a running effect's editor, one mouse move per iteration,
// alternately 1 px up and down from (10, 10): the control's position, the value or parameter it
// writes and the GUI-to-DSP queue. The queue is sent and served by a block every 64 iterations,
// outside the timing. Under the effect's GUI lock, as editor input arrives.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "controls/image_controls.h"
#include "shell/wv_vst.h"

namespace wvbench {

inline void DragStepLoop(benchmark::State& state, WvVst* effect, CSkinnedImage* control) {
  wv::vst2::AEffect* a = effect->GetAEffect();
  std::vector<float> silence(64), out0(64), out1(64);
  float* ins[] = {silence.data(), silence.data()};
  float* outs[] = {out0.data(), out1.data()};
  {
    std::lock_guard gui(effect->App().GuiLock());
    control->OnLButtonDown(0, 10, 10);
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    std::lock_guard gui(effect->App().GuiLock());
    control->OnMouseMove(0, 10, (n & 1) != 0 ? 10 : 9);
    if (++n % 64 == 0) {
      state.PauseTiming();
      effect->App().OnIdle();
      a->processReplacing(a, ins, outs, 64);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  std::lock_guard gui(effect->App().GuiLock());
  control->OnLButtonUp(0, 10, 10);
}

}  // namespace wvbench
