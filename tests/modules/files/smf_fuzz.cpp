// libFuzzer target "smf" (built by scripts/fuzz, not by CMake): the bytes are read as a Standard
// MIDI File by the render tool's timed list, and walked as "MIDI Player" walks them: the chunk
// walk (at most 50 tracks, a cut track kept with the bytes present) and every track decoded event
// by event up to its end or its first malformed event. Every input ends in a list or a refusal:
// never a crash, a hang, a leak or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/files/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size: AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> bytes(data, data + size);
  wv::smf::MidiFileEvents events;
  std::string error;
  if (!wv::smf::ReadMidiFile(bytes, &events, &error) && error.empty()) std::abort();
  double last = 0.0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].seconds < last || events[i].bytes.empty()) std::abort();
    last = events[i].seconds;
  }

  wv::smf::Layout layout;
  if (wv::smf::ReadLayout(bytes, &layout, 50) != wv::smf::LayoutStatus::kOk) return 0;
  if (layout.tracks.size() > 50) std::abort();
  for (const wv::smf::TrackBytes& track : layout.tracks) {
    if (track.offset + track.bytes.size() > size) std::abort();
    wv::smf::TrackReader reader(track);
    wv::smf::Event event;
    while (reader.Next(&event)) {
      if (event.offset < track.offset || event.offset >= track.offset + track.bytes.size()) {
        std::abort();
      }
      if (!event.payload.empty() &&
          (event.payload.data() < bytes.data() ||
           event.payload.data() + event.payload.size() > bytes.data() + bytes.size())) {
        std::abort();
      }
    }
  }
  return 0;
}
