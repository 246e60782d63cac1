// The .fxp/.fxb file forms in chunk form (see document/ug_with_patches.h for the layout): putting
// a header and a chunk together, and checking and taking apart a file's bytes. No file access:
// the fuzz target drives Parse directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fx_file {

inline constexpr int kProgramHeaderBytes = 60;
inline constexpr int kBankHeaderBytes = 160;
inline constexpr int kNameBytes = 28;
inline constexpr int kNameCharacters = 19;

// The 60-byte header: all zero, then "CcnK", `fx_magic`, version 1, the ids and one program, in
// host order (WriteHeader swaps them).
struct Header {
  std::int32_t chunk_magic = 0;
  std::int32_t byte_size = 0;
  std::int32_t fx_magic = 0;
  std::int32_t version = 0;
  std::int32_t fx_id = 0;
  std::int32_t fx_version = 0;
  std::int32_t programs = 0;
  char name[kNameBytes] = {};
  std::int32_t chunk_size = 0;
};

// The whole file: the header swapped to big-endian, for a bank 100 more bytes (zero but the
// chunk size at 156), then the chunk.
std::vector<std::uint8_t> Compose(const Header& header, bool program,
                                  std::span<const std::uint8_t> chunk);

struct Contents {
  std::u16string program_name;          // a program's name field
  std::span<const std::uint8_t> chunk;  // within the bytes parsed
};
// Checks and takes apart a file's bytes (see the top of this file). On refusal answers false with
// the message to show in `error`.
bool Parse(std::span<const std::uint8_t> bytes, bool program, std::int32_t own_id,
           Contents* contents, std::u16string* error);

}  // namespace fx_file
