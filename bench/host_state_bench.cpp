// What a state change a host gives while the default instrument runs costs, up to and including
// the next block, which plays it (the instrument built in this process from its design's bytes,
// 44.1 kHz, 512-frame blocks, no notes): a block alone; a bank chunk whose every value differs
// from the present one, loaded and then a block (and that block alone); a program change and a
// block; one parameter
// value and a block on each road (the GUI role, and queued while another thread holds the GUI
// lock); 5,000 values with no block between, then a block; 10,000 MIDI program changes in one
// event list, then a block; 2,048 over one channel or sixteen, then a block.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/vst2/vst_event_list.h"
#include "shell/wv_vst.h"
#include "tests/shell/effect_in_process.h"
#include "tools/designs/designs.h"

namespace host_state_bench {
namespace {

namespace vst = wv::vst2;
constexpr int kBlock = 512;

// The default instrument resumed, its first block run.
class Instrument {
 public:
  Instrument() {
    effect_.Start(44100.0f, kBlock);
    Block();
  }

  std::intptr_t Call(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                     void* ptr = nullptr) {
    return effect_.Call(opcode, index, value, ptr);
  }
  void Block() { a_->processReplacing(a_, nullptr, outputs_, kBlock); }
  void Set(int index, float value) { a_->setParameter(a_, index, value); }
  int Params() const { return a_->numParams; }
  std::vector<std::uint8_t> Bank() { return effect_.Chunk(); }
  void SetBank(std::vector<std::uint8_t>& bank) {
    Call(vst::effSetChunk, 0, static_cast<std::intptr_t>(bank.size()), bank.data());
  }
  wv::GuiLock& Lock() { return effect_.Effect().App().GuiLock(); }

 private:
  wvtest::EffectInProcess effect_{&wvtest::VersionOnlyHost, wvdesigns::DefaultDesign()};
  vst::AEffect* a_ = effect_.AEffect();
  std::vector<float> left_ = std::vector<float>(kBlock);
  std::vector<float> right_ = std::vector<float>(kBlock);
  float* outputs_[2] = {left_.data(), right_.data()};
};

// Two banks that differ in every value of the 16 programs: the instrument's own, and one of
// random values (the instrument is left with the second, on program 0).
std::array<std::vector<std::uint8_t>, 2> TwoBanks(Instrument& synth) {
  std::array<std::vector<std::uint8_t>, 2> banks;
  banks[0] = synth.Bank();
  std::mt19937 random(4);
  for (int program = 0; program < 16; ++program) {
    synth.Call(vst::effSetProgram, 0, program);
    for (int i = 0; i < synth.Params(); ++i) {
      synth.Set(i, static_cast<float>(random() % 1000) / 1000.0f);
    }
  }
  synth.Call(vst::effSetProgram, 0, 0);
  banks[1] = synth.Bank();
  return banks;
}

void BM_DefaultInstrumentBlock(benchmark::State& state) {
  Instrument synth;
  for (auto _ : state) synth.Block();
}
BENCHMARK(BM_DefaultInstrumentBlock)->Unit(benchmark::kMicrosecond);

// The two banks loaded in turn.
void BM_HostBankLoadThenBlock(benchmark::State& state) {
  Instrument synth;
  std::array<std::vector<std::uint8_t>, 2> banks = TwoBanks(synth);
  int turn = 0;
  for (auto _ : state) {
    synth.SetBank(banks[turn ^= 1]);
    synth.Block();
  }
}
BENCHMARK(BM_HostBankLoadThenBlock)->Unit(benchmark::kMicrosecond);

// The same, timing only the block that plays the loaded bank (the audio thread's share: every
// value the load sent, delivered at the block's start).
void BM_BlockAfterHostBankLoad(benchmark::State& state) {
  Instrument synth;
  std::array<std::vector<std::uint8_t>, 2> banks = TwoBanks(synth);
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    synth.SetBank(banks[turn ^= 1]);
    state.ResumeTiming();
    synth.Block();
  }
}
BENCHMARK(BM_BlockAfterHostBankLoad)->Unit(benchmark::kMicrosecond);

void BM_HostProgramChangeThenBlock(benchmark::State& state) {
  Instrument synth;
  int program = 0;
  for (auto _ : state) {
    synth.Call(vst::effSetProgram, 0, program = (program + 5) % 16);
    synth.Block();
  }
}
BENCHMARK(BM_HostProgramChangeThenBlock)->Unit(benchmark::kMicrosecond);

// road 0: the host's thread takes the GUI role; road 1: another thread holds the GUI lock, so
// the value is the host's word, which the block takes through the parameter ring.
void BM_HostParameterSetThenBlock(benchmark::State& state) {
  Instrument synth;
  std::atomic<bool> hold{state.range(0) == 1};
  std::atomic<bool> held{false};
  std::thread holder;
  if (hold) {
    holder = std::thread([&] {
      std::lock_guard gui(synth.Lock());
      held = true;
      while (hold) std::this_thread::yield();
    });
    while (!held) std::this_thread::yield();
  }
  int n = 0;
  for (auto _ : state) {
    synth.Set(3, (++n % 2 == 0) ? 0.25f : 0.75f);
    synth.Block();
  }
  hold = false;
  if (holder.joinable()) holder.join();
}
BENCHMARK(BM_HostParameterSetThenBlock)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("road")
    ->Unit(benchmark::kMicrosecond);

void BM_Host5000ParameterSetsThenBlock(benchmark::State& state) {
  Instrument synth;
  std::mt19937 random(5);
  for (auto _ : state) {
    for (int k = 0; k < 5000; ++k) {
      synth.Set(static_cast<int>(random() % synth.Params()),
                static_cast<float>(random() % 1000) / 1000.0f);
    }
    synth.Block();
  }
}
BENCHMARK(BM_Host5000ParameterSetsThenBlock)->Unit(benchmark::kMillisecond);

// A flood of program changes before one block (a MIDI file's, a hostile host's): 10,000 on
// channel 1 in one list, spread over the block's frames, each choosing another of the 16
// programs, then the block. Only the last needs to build its program: the block plays no note.
void BM_Host10000ProgramChangesThenBlock(benchmark::State& state) {
  Instrument synth;
  constexpr int kChanges = 10000;
  wv::vst2::VstEventList list(kChanges);
  for (int k = 0; k < kChanges; ++k) {
    const std::uint8_t change[] = {0xC0, static_cast<std::uint8_t>((k * 5) % 16), 0};
    list.Add(k * kBlock / kChanges, change, 2);
  }
  for (auto _ : state) {
    synth.Call(vst::effProcessEvents, 0, 0, list.Block());
    synth.Block();
  }
}
BENCHMARK(BM_Host10000ProgramChangesThenBlock)->Unit(benchmark::kMillisecond);

// 2,048 program changes (a block's room of events) before one block, spread over its frames and
// over 1 or 16 channels (a MIDI file's channels, each choosing a program at its start), then the
// block. Every channel chooses the one program and nothing comes between them: only the last
// builds it. "per_event" is the cost of one event played (the block's time over the events).
void BM_HostProgramChangesOnChannelsThenBlock(benchmark::State& state) {
  Instrument synth;
  constexpr int kChanges = 2048;
  const int channels = static_cast<int>(state.range(0));
  wv::vst2::VstEventList list(kChanges);
  for (int k = 0; k < kChanges; ++k) {
    const std::uint8_t change[] = {static_cast<std::uint8_t>(0xC0 | (k % channels)),
                                   static_cast<std::uint8_t>((k * 5) % 16), 0};
    list.Add(k * kBlock / kChanges, change, 2);
  }
  for (auto _ : state) {
    synth.Call(vst::effProcessEvents, 0, 0, list.Block());
    synth.Block();
  }
  state.counters["per_event"] = benchmark::Counter(
      kChanges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostProgramChangesOnChannelsThenBlock)
    ->Arg(1)
    ->Arg(16)
    ->ArgName("channels")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace host_state_bench
