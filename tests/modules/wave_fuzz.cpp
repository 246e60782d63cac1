// libFuzzer target "wave" (built by scripts/fuzz, not by CMake): the bytes are read as a WAVE
// file through the RIFF chunk walk with the requests the WAVE reader makes. Every input ends in
// a scan or a refusal: never a crash, a hang, a leak or a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "modules/signal/riff_file.h"
#include "platform/system/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input's size: AddressSanitizer sees any read past its end.
  const std::vector<std::uint8_t> bytes(data, data + size);
  wv::MemorySource source(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  std::vector<std::uint8_t> format, loop;
  std::uint32_t format_count = 0, data_size = 0;
  std::int64_t data_offset = -1;
  CRiffFile riff;
  constexpr std::uint32_t kWave = CRiffFile::Code("WAVE");
  riff.AddRequest({u"Format", kWave, CRiffFile::Code("fmt "), &format, &format_count, 2, nullptr});
  riff.AddRequest({u"Data", kWave, CRiffFile::Code("data"), nullptr, &data_size, 1, &data_offset});
  riff.AddRequest({u"LoopInfo", kWave, CRiffFile::Code("smpl"), &loop, nullptr, 1, nullptr});
  std::uint32_t form = 0;
  if (riff.Open(&source, &form)) return 0;
  riff.Scan();
  // What the scan reports lies inside the input.
  if (format.size() > size || loop.size() > size || format_count * 2 > format.size()) std::abort();
  if (data_offset >= 0 && static_cast<std::uint64_t>(data_offset) + data_size > size) std::abort();
  return 0;
}
