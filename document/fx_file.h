// The .fxp/.fxb file forms in chunk form (see document/ug_with_patches.h for the layout): putting
// a header and a chunk together, and checking and taking apart a file's bytes. No file access:
// the fuzz target drives Parse directly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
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

// The plain forms of hosted plug-ins that keep no chunk: an 'FxCk' program record (56-byte header,
// then its parameter count of big-endian floats) for a .fxp, and for a .fxb a 156-byte 'FxBk'
// header followed by one such record per program.
//
//   record  0 "CcnK", 4 byte size (0), 8 "FxCk", 12 version 1, 16 fx id, 20 fx version,
//           24 parameter count, 28 program name (28 bytes, zero-terminated), 56 the values.
//   bank    0 "CcnK", 4 byte size (0), 8 "FxBk", 12 version 1, 16 fx id, 20 fx version,
//           24 program count, 28..155 zero.
inline constexpr int kPlainRecordBytes = 56;
inline constexpr int kPlainBankHeaderBytes = 156;
// A name read from a file keeps at most this many bytes (the field's 28 less its terminator).
inline constexpr int kPlainNameBytes = 27;

struct PlainRecord {
  std::int32_t fx_id = 0;
  std::int32_t fx_version = 0;
  std::string name;  // the field's bytes up to the first zero, at most 27
  // The values present in the file: the record's own count, cut where the file ends.
  std::vector<float> values;
  std::int32_t stored_count = 0;  // the count the record announced
};

// Appends one record: the header (name cut to 27 bytes, the rest of the field zero) and the values.
void AppendPlainRecord(std::vector<std::uint8_t>& out, std::int32_t fx_id, std::int32_t fx_version,
                       std::string_view name, std::span<const float> values);
// The 156-byte bank header.
void AppendPlainBankHeader(std::vector<std::uint8_t>& out, std::int32_t fx_id,
                           std::int32_t fx_version, std::int32_t programs);

// Reads the plain records of a file. A bank's header is skipped after its fx id is taken
// (`bank_fx_id`); then up to `max_records` records follow while a whole 56-byte header remains.
// A record's values are taken as far as the file holds them (a negative count takes none); the
// next record starts after the values the record announced, so a short or over-long record ends
// the file. Magics and versions are not compared. False (and `error` set) only when a bank is
// shorter than its header.
struct PlainFile {
  std::int32_t bank_fx_id = 0;
  std::vector<PlainRecord> records;
};
bool ParsePlain(std::span<const std::uint8_t> bytes, bool program, int max_records, PlainFile* file,
                std::u16string* error);

}  // namespace fx_file
