// libFuzzer target "wave" (built by scripts/fuzz, not by CMake): the bytes are read as a WAVE
// file through the RIFF chunk walk with the requests the WAVE reader makes, then by the reader
// itself (its format checks and its decoding, with and without looping). Every input ends in a
// scan, a refusal or the end of its data: never a crash, a hang, a leak or a read outside the
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "modules/files/riff_file.h"
#include "modules/files/wave_reader.h"
#include "platform/system/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size: AddressSanitizer sees any read past its end.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  {
    wv::MemorySource source(*bytes);
    std::vector<std::uint8_t> format, loop;
    std::uint32_t format_count = 0, data_size = 0;
    std::int64_t data_offset = -1;
    CRiffFile riff;
    constexpr std::uint32_t kWave = CRiffFile::Code("WAVE");
    riff.AddRequest(
        {u"Format", kWave, CRiffFile::Code("fmt "), &format, &format_count, 2, nullptr});
    riff.AddRequest(
        {u"Data", kWave, CRiffFile::Code("data"), nullptr, &data_size, 1, &data_offset});
    riff.AddRequest({u"LoopInfo", kWave, CRiffFile::Code("smpl"), &loop, nullptr, 1, nullptr});
    std::uint32_t form = 0;
    if (!riff.Open(&source, &form)) {
      riff.Scan();
      // What the scan reports lies inside the input.
      if (format.size() > size || loop.size() > size || format_count * 2 > format.size()) {
        std::abort();
      }
      if (data_offset >= 0 && static_cast<std::uint64_t>(data_offset) + data_size > size) {
        std::abort();
      }
    }
  }
  for (bool looping : {false, true}) {
    WaveReader reader;
    if (reader.Load(std::make_unique<wv::MemorySource>(bytes)) != WaveReader::Result::kOk) {
      return 0;
    }
    std::vector<float> block(4096 - 16);
    // Without a loop the data ends within its size in blocks; a loop fills every block.
    const std::uint64_t fills = reader.data_size() / block.size() + 2;
    for (std::uint64_t i = 0; i < fills && !reader.AtEnd(); ++i) {
      const int decoded = reader.Fill(block.data(), static_cast<int>(block.size()), looping);
      if (decoded < 0 || decoded > static_cast<int>(block.size())) std::abort();
      if (looping && reader.has_loop() && decoded != static_cast<int>(block.size())) std::abort();
    }
    if (!looping && !reader.AtEnd()) std::abort();  // the data always ends
  }
  return 0;
}
