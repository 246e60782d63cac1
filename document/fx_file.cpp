/*
 * Writes and reads program and bank files built from big-endian 32-bit words. Compose and Parse
 * handle the chunk form, one header followed by an opaque block. The other functions handle the
 * plain form, where each program is a record of float values. To write a plain bank, call
 * AppendPlainBankHeader once and then AppendPlainRecord for each program on the same vector. Parse
 * rejects a chunk that is cut short, while ParsePlain keeps the records and values it could read.
 */
#include "document/fx_file.h"

#include <algorithm>
#include <cstring>

#include "engine/conversions.h"
#include "platform/text/fourcc.h"

namespace fx_file {

namespace fx_file_cpp {
namespace {

constexpr std::int32_t kChunkMagic = static_cast<std::int32_t>(wv::FourCC("CcnK"));
constexpr std::int32_t kProgramMagic = static_cast<std::int32_t>(wv::FourCC("FPCh"));
constexpr std::int32_t kBankMagic = static_cast<std::int32_t>(wv::FourCC("FBCh"));
constexpr std::int32_t kBlankId = 0x20202020;
constexpr std::int32_t kWavoricId = static_cast<std::int32_t>(wv::FourCC("WVrc"));
constexpr int kChunkSizeOffset = 56;
constexpr int kBankChunkSizeOffset = 156;

void PutBig(std::uint8_t* at, std::int32_t value) {
  // Shifting an unsigned copy gives the same byte order on every host and suits negative values
  // too; 1 is stored as 00 00 00 01.
  const auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

std::int32_t GetBig(const std::uint8_t* at) {
  // Each byte is widened to 32 unsigned bits first, since a byte promoted to int could shift into
  // the sign bit.
  return static_cast<std::int32_t>((std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                   (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]});
}

}  // namespace
}  // namespace fx_file_cpp

// The header's words go out as given. The chunk size is not derived from the chunk, so the caller
// must set it to match, or Parse will refuse the result or cut it short.
std::vector<std::uint8_t> Compose(const Header& header, bool program,
                                  std::span<const std::uint8_t> chunk) {
  // Zero filling covers what is not written below, such as bytes 28 to 155 of a bank header.
  std::vector<std::uint8_t> bytes(program ? kProgramHeaderBytes : kBankHeaderBytes, 0);
  const std::int32_t words[7] = {header.chunk_magic, header.byte_size, header.fx_magic,
                                 header.version,     header.fx_id,     header.fx_version,
                                 header.programs};
  for (int i = 0; i < 7; ++i)
    fx_file_cpp::PutBig(&bytes[static_cast<std::size_t>(i) * 4], words[i]);
  if (program) {
    // The whole field is copied, with no terminator added; Parse accepts a name that fills it.
    std::memcpy(&bytes[28], header.name, kNameBytes);
    fx_file_cpp::PutBig(&bytes[fx_file_cpp::kChunkSizeOffset], header.chunk_size);
  } else {
    fx_file_cpp::PutBig(&bytes[fx_file_cpp::kBankChunkSizeOffset], header.chunk_size);
  }
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  return bytes;
}

bool Parse(std::span<const std::uint8_t> bytes, bool program, std::int32_t own_id,
           Contents* contents, std::u16string* error) {
  const std::size_t header = program ? kProgramHeaderBytes : kBankHeaderBytes;
  // This check must come first: the fixed offsets read below and the subtraction in the size check
  // rely on a complete header.
  if (bytes.size() < header) {
    *error = u"This file is too short to be a " + std::u16string(program ? u"program" : u"bank") +
             u" file.";
    return false;
  }
  const std::uint8_t* b = bytes.data();
  const std::int32_t wanted = program ? fx_file_cpp::kProgramMagic : fx_file_cpp::kBankMagic;
  if (fx_file_cpp::GetBig(b) != fx_file_cpp::kChunkMagic || fx_file_cpp::GetBig(b + 8) != wanted) {
    *error = program ? u"This file is not a program file (.fxp) in chunk form."
                     : u"This file is not a bank file (.fxb) in chunk form.";
    return false;
  }
  const std::int32_t id = fx_file_cpp::GetBig(b + 16);
  // Four cases pass: the plug-in's own id, a blank id, the WVrc id, and any id at all when the
  // plug-in itself is WVrc.
  if (id != own_id && id != fx_file_cpp::kBlankId && id != fx_file_cpp::kWavoricId &&
      own_id != fx_file_cpp::kWavoricId) {
    *error = u"This file not compatible - " + FourCharCodeToText(id);
    return false;
  }
  const std::int32_t size = fx_file_cpp::GetBig(
      b + (program ? fx_file_cpp::kChunkSizeOffset : fx_file_cpp::kBankChunkSizeOffset));
  // With 100 bytes after the header, a size of 100 passes and 101 fails. A smaller size also
  // passes, and the bytes beyond it are left out of the chunk.
  if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() - header) {
    *error = u"This file is damaged: its data ends before the size it announces.";
    return false;
  }
  // Contents is first touched here, after all checks, so a refused file leaves it unchanged. A
  // bank ends up with an empty name.
  contents->program_name.clear();
  if (program) {
    const char* name = reinterpret_cast<const char*>(b + 28);
    // The length is bounded because a name that fills its field has no terminating zero.
    std::string text(name, strnlen(name, kNameBytes));
    contents->program_name = Windows1252ToWide(text.c_str());
  }
  // This is a view into the caller's bytes, not a copy, so they must outlive its use.
  contents->chunk = bytes.subspan(header, static_cast<std::size_t>(size));
  return true;
}

namespace fx_file_cpp {
namespace {

constexpr std::int32_t kPlainProgramMagic = static_cast<std::int32_t>(wv::FourCC("FxCk"));
constexpr std::int32_t kPlainBankMagic = static_cast<std::int32_t>(wv::FourCC("FxBk"));

void AppendBig(std::vector<std::uint8_t>& out, std::int32_t value) {
  std::uint8_t word[4];
  PutBig(word, value);
  out.insert(out.end(), word, word + 4);
}

// The seven words that start a plain record or bank: "CcnK", byte size 0, `magic`, version 1,
// the plug-in's id and version, and the count of values or programs.
void AppendPlainHead(std::vector<std::uint8_t>& out, std::int32_t magic, std::int32_t fx_id,
                     std::int32_t fx_version, std::int32_t count) {
  for (const std::int32_t word : {kChunkMagic, 0, magic, 1, fx_id, fx_version, count})
    AppendBig(out, word);
}

}  // namespace
}  // namespace fx_file_cpp

void AppendPlainRecord(std::vector<std::uint8_t>& out, std::int32_t fx_id, std::int32_t fx_version,
                       std::string_view name, std::span<const float> values) {
  // The count word comes from the values themselves; ParsePlain relies on it to find where the
  // next record starts.
  fx_file_cpp::AppendPlainHead(out, fx_file_cpp::kPlainProgramMagic, fx_id, fx_version,
                               static_cast<std::int32_t>(values.size()));
  std::uint8_t field[kNameBytes] = {};
  // A longer name is cut at kPlainNameBytes, a shorter one is padded with zeros from the cleared
  // field.
  std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), kPlainNameBytes));
  out.insert(out.end(), field, field + kNameBytes);
  for (const float value : values) {
    std::uint32_t bits = 0;
    // The bit pattern is copied unconverted, then written high byte first: 1.0 becomes 3F 80 00
    // 00.
    std::memcpy(&bits, &value, 4);
    fx_file_cpp::AppendBig(out, static_cast<std::int32_t>(bits));
  }
}

void AppendPlainBankHeader(std::vector<std::uint8_t>& out, std::int32_t fx_id,
                           std::int32_t fx_version, std::int32_t programs) {
  fx_file_cpp::AppendPlainHead(out, fx_file_cpp::kPlainBankMagic, fx_id, fx_version, programs);
  // The seven words already took 28 bytes; the zeros fill the header up to where ParsePlain
  // expects the first record.
  out.insert(out.end(), kPlainBankHeaderBytes - 28, 0);
}

bool ParsePlain(std::span<const std::uint8_t> bytes, bool program, int max_records, PlainFile* file,
                std::u16string* error) {
  // Old records go even when the call then fails. The magic words are not compared here; the
  // caller chooses the form through the program argument.
  file->records.clear();
  std::size_t at = 0;
  if (!program) {
    if (bytes.size() < static_cast<std::size_t>(kPlainBankHeaderBytes)) {
      *error = u"This file is too short to be a bank file.";
      return false;
    }
    file->bank_fx_id = fx_file_cpp::GetBig(bytes.data() + 16);
    at = kPlainBankHeaderBytes;
  }
  // A program file yields one record at most, and a limit of 0 yields none, which still counts as
  // success.
  const int wanted = program ? std::min(max_records, 1) : max_records;
  // The subtraction cannot wrap, because at moves only over bytes already known to be present.
  // Fewer bytes than a record head end the loop quietly.
  while (static_cast<int>(file->records.size()) < wanted &&
         bytes.size() - at >= static_cast<std::size_t>(kPlainRecordBytes)) {
    const std::uint8_t* b = bytes.data() + at;
    PlainRecord record;
    record.fx_id = fx_file_cpp::GetBig(b + 16);
    record.fx_version = fx_file_cpp::GetBig(b + 20);
    record.stored_count = fx_file_cpp::GetBig(b + 24);
    const char* name = reinterpret_cast<const char*>(b + 28);
    record.name.assign(name, strnlen(name, kPlainNameBytes));
    at += kPlainRecordBytes;
    // Only whole floats that are present get read: with 10 announced and 22 bytes left, 5 values
    // result, while stored_count stays 10 so that the caller can tell. A zero or negative count
    // gives no values.
    const std::size_t present = (bytes.size() - at) / 4;
    const std::size_t count = record.stored_count > 0
                                  ? std::min(present, static_cast<std::size_t>(record.stored_count))
                                  : 0;
    record.values.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto bits = static_cast<std::uint32_t>(fx_file_cpp::GetBig(bytes.data() + at + i * 4));
      std::memcpy(&record.values[i], &bits, 4);
    }
    file->records.push_back(std::move(record));
    // The step to the next record uses the announced count, not the values read. It is computed in
    // 64 bits because four times a large count would overflow 32. In the example above, 40 exceeds
    // 22 and the loop stops before at could pass the end.
    const std::uint64_t announced =
        file->records.back().stored_count > 0
            ? std::uint64_t{4} * static_cast<std::uint32_t>(file->records.back().stored_count)
            : 0;
    if (announced > bytes.size() - at) break;  // the file ends inside this record
    at += static_cast<std::size_t>(announced);
  }
  return true;
}

}  // namespace fx_file
