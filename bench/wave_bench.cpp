// What the WAVE modules cost, reading from embedded files (no disk is timed). Targets: "Audio
// In" mono at a held pitch under 3 ns a sample, stereo under 5 ns, with a streaming pitch under
// 8 ns; the reader's decoding under 0.5 ns a sample; a reader that has stopped asleep; "Audio
// Out" 16-bit stereo conversion under 1 ns a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/module_rig.h"
#include "kit/file_service.h"
#include "modules/files/ug_wave_in.h"
#include "modules/files/ug_wave_out.h"
#include "modules/files/wave_reader.h"

namespace wave_bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutChunk(Bytes& out, const char* id, const Bytes& data) {
  out.insert(out.end(), id, id + 4);
  Put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
}

// A 16-bit WAVE of a 440 Hz sine at 44.1 kHz (one second by default) whose "smpl" loop is the
// whole data, so a held gate plays it for ever; without the loop it plays once.
std::shared_ptr<const Bytes> SineFile(int channels, int frames = 44100, bool looped = true) {
  Bytes format, data, loop(60, 0);
  Put16(format, 1);
  Put16(format, channels);
  Put32(format, 44100);
  Put32(format, 44100 * channels * 2);
  Put16(format, channels * 2);
  Put16(format, 16);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440 * i / 44100.0));
    for (int c = 0; c < channels; ++c) Put16(data, static_cast<std::uint16_t>(s));
  }
  const std::uint32_t end = looped ? frames : 0;
  std::memcpy(&loop[48], &end, 4);
  Bytes body = {'W', 'A', 'V', 'E'};
  PutChunk(body, "fmt ", format);
  PutChunk(body, "smpl", loop);
  PutChunk(body, "data", data);
  Bytes file;
  PutChunk(file, "RIFF", body);
  return std::make_shared<const Bytes>(std::move(file));
}

// The rig with a file service that has no data folder and the embedded sine files.
struct WaveRig : wvbench::ModuleRig {
  WaveRig() : files(wv::FileRule("")) {
    files.rule().SetEmbeddedFiles({{u"mono.wav", SineFile(1)},
                                   {u"stereo.wav", SineFile(2)},
                                   {u"short.wav", SineFile(1, 100, false)}});
    engine.SetFileService(&files);
  }
  // A "Wave Player" on the file, gate held high, "Pitch Shift" at 5 V (the file's own speed)
  // unless a stream will drive it (a value held beside a wire would be added to the stream).
  ug_wave_in* Player(const char16_t* file, bool hold_pitch = true) {
    auto* player = static_cast<ug_wave_in*>(Add(u"Wave Player"));
    Hold(player, ug_wave_in::kFileName, file);
    Hold(player, ug_wave_in::kGate, u"1");
    if (hold_pitch) Hold(player, ug_wave_in::kPitch, u"5");
    return player;
  }
  FileRuleService files;
};

// Argument: 1 for the mono file, 2 for the stereo one.
void BM_AudioInHeldPitch(benchmark::State& state) {
  WaveRig rig;
  rig.Player(state.range(0) == 1 ? u"mono" : u"stereo");
  rig.Start();
  rig.MeasureBlocks(state, 1);
}
BENCHMARK(BM_AudioInHeldPitch)->Arg(1)->Arg(2);

void BM_AudioInMonoStreamingPitch(benchmark::State& state) {
  WaveRig rig;
  ug_wave_in* player = rig.Player(u"mono", false);
  rig.StreamInto(player, ug_wave_in::kPitch, [](long n) { return 0.5f + 1e-6f * (n % 100); });
  rig.Start();
  rig.MeasureBlocks(state, 1);
}
BENCHMARK(BM_AudioInMonoStreamingPitch);

// Reading and decoding 16-bit samples from memory, per sample.
void BM_WaveReaderDecode16(benchmark::State& state) {
  WaveReader reader;
  reader.Load(std::make_unique<wv::MemorySource>(SineFile(2)));
  std::vector<float> block(4080);
  for (auto _ : state) {
    if (reader.Fill(block.data(), 4080, true) < 4080) reader.Rewind();
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_sample"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 4080,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaveReaderDecode16);

// A player whose file has ended (its gate never rose again): off the run list.
void BM_AudioInStoppedAsleep(benchmark::State& state) {
  WaveRig rig;
  auto* player = static_cast<ug_wave_in*>(rig.Add(u"Wave Player"));
  rig.Hold(player, ug_wave_in::kFileName, u"short");  // 100 frames, played at the start
  rig.Hold(player, ug_wave_in::kGate, u"1");
  rig.MeasureAsleep(state, 1);
}
BENCHMARK(BM_AudioInStoppedAsleep);

// "Audio Out" 16-bit stereo: converting one frame into the file buffer.
void BM_AudioOutConvert16Stereo(benchmark::State& state) {
  constexpr int kFrames = 512;
  std::vector<float> left(kFrames), right(kFrames);
  for (int i = 0; i < kFrames; ++i) {
    left[i] = std::sin(0.01f * i);
    right[i] = -left[i];
  }
  const float* inputs[2] = {left.data(), right.data()};
  std::vector<std::uint8_t> out(kFrames * 4);
  for (auto _ : state) {
    ug_wave_out::ConvertFrames<false, 2>(inputs, 0, kFrames, out.data());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioOutConvert16Stereo);

}  // namespace
}  // namespace wave_bench
