// What reading Standard MIDI Files costs, on music000.mid of planetblupi-music-midi (format 1,
// 9 tracks, about 44000 events). Targets: loading a file as "MIDI Player" does (the whole file
// from disk, the chunk walk and each track's first event) under 2 ms; decoding under 50 ns an
// event; the render tool's timed list no slower than the tool's former reader of its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/files/smf_file.h"
#include "platform/system/byte_source.h"

namespace smf_bench {
namespace {

const char* const kFile = "/usr/share/planetblupi/music/music000.mid";

std::vector<std::uint8_t> ReadFile() {
  std::unique_ptr<wv::DiskSource> source = wv::DiskSource::Open(kFile);
  if (source == nullptr) return {};
  return wv::ReadWhole(*source, wv::smf::kMaxFileBytes).value_or(std::vector<std::uint8_t>{});
}

void BM_SmfLoadAsThePlayer(benchmark::State& state) {
  if (ReadFile().empty()) {
    state.SkipWithError("planetblupi-music-midi is not installed");
    return;
  }
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = ReadFile();
    wv::smf::Layout layout;
    wv::smf::ReadLayout(bytes, &layout, 50);
    for (const wv::smf::TrackBytes& track : layout.tracks) {
      wv::smf::TrackReader reader(track);
      wv::smf::Event first;
      benchmark::DoNotOptimize(reader.Next(&first));
    }
  }
}
BENCHMARK(BM_SmfLoadAsThePlayer)->Unit(benchmark::kMicrosecond);

// Every event of every track, per event.
void BM_SmfDecodeEvent(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ReadFile();
  wv::smf::Layout layout;
  if (wv::smf::ReadLayout(bytes, &layout) != wv::smf::LayoutStatus::kOk) {
    state.SkipWithError("planetblupi-music-midi is not installed");
    return;
  }
  std::int64_t events = 0;
  for (auto _ : state) {
    for (const wv::smf::TrackBytes& track : layout.tracks) {
      wv::smf::TrackReader reader(track);
      wv::smf::Event event;
      while (reader.Next(&event)) ++events;
    }
  }
  state.SetItemsProcessed(events);
}
BENCHMARK(BM_SmfDecodeEvent);

// The render tool's timed list: merged, sorted and timed, per file.
void BM_SmfTimedList(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = ReadFile();
  if (bytes.empty()) {
    state.SkipWithError("planetblupi-music-midi is not installed");
    return;
  }
  for (auto _ : state) {
    wv::smf::MidiFileEvents events;
    std::string error;
    benchmark::DoNotOptimize(wv::smf::ReadMidiFile(bytes, &events, &error));
  }
}
BENCHMARK(BM_SmfTimedList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace smf_bench
