// libFuzzer target for the .fxp/.fxb reader (built by scripts/fuzz, not by CMake): the bytes are
// parsed as a program file and as a bank file, for a module of its own id and for one whose id
// is 'WVrc' (which accepts any id). Every input ends in a chunk that lies inside the input or in
// a refusal with a message: never a crash, a hang, a leak or a read outside the bytes. The same
// bytes are then read as plain 'FxCk'/'FxBk' records (a hosted plug-in's programs): at most the
// records asked for, each with no more values than the file holds, and a refusal only for a bank
// shorter than its header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "document/fx_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  for (bool program : {true, false}) {
    for (std::int32_t own : {0x41626364, 0x57567263}) {
      fx_file::Contents contents;
      std::u16string error;
      if (fx_file::Parse(bytes, program, own, &contents, &error)) {
        // The chunk lies inside the input.
        if (!contents.chunk.empty() &&
            (contents.chunk.data() < data ||
             contents.chunk.data() + contents.chunk.size() > data + size)) {
          std::abort();
        }
        volatile std::uint8_t sum = 0;
        for (std::uint8_t b : contents.chunk) sum = static_cast<std::uint8_t>(sum + b);
        (void)sum;
      } else if (error.empty()) {
        std::abort();  // a refusal always says why
      }
    }
  }
  for (bool program : {true, false}) {
    fx_file::PlainFile file;
    std::u16string error;
    if (!fx_file::ParsePlain(bytes, program, 128, &file, &error)) {
      if (program || error.empty() || size >= fx_file::kPlainBankHeaderBytes) std::abort();
      continue;
    }
    if (file.records.size() > (program ? 1u : 128u)) std::abort();
    for (const fx_file::PlainRecord& record : file.records) {
      if (record.values.size() > size / 4 || record.name.size() > fx_file::kPlainNameBytes) {
        std::abort();
      }
    }
  }
  return 0;
}
