#include "document/fx_file.h"

#include <cstring>

#include "engine/conversions.h"
#include "platform/text/fourcc.h"

namespace fx_file {

namespace {

constexpr std::int32_t kChunkMagic = static_cast<std::int32_t>(wv::FourCC("CcnK"));
constexpr std::int32_t kProgramMagic = static_cast<std::int32_t>(wv::FourCC("FPCh"));
constexpr std::int32_t kBankMagic = static_cast<std::int32_t>(wv::FourCC("FBCh"));
constexpr std::int32_t kBlankId = 0x20202020;
constexpr std::int32_t kWavoricId = static_cast<std::int32_t>(wv::FourCC("WVrc"));
constexpr int kChunkSizeOffset = 56;
constexpr int kBankChunkSizeOffset = 156;

void PutBig(std::uint8_t* at, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

std::int32_t GetBig(const std::uint8_t* at) {
  return static_cast<std::int32_t>((std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) |
                                   (std::uint32_t{at[2]} << 8) | std::uint32_t{at[3]});
}

}  // namespace

std::vector<std::uint8_t> Compose(const Header& header, bool program,
                                  std::span<const std::uint8_t> chunk) {
  std::vector<std::uint8_t> bytes(program ? kProgramHeaderBytes : kBankHeaderBytes, 0);
  const std::int32_t words[7] = {header.chunk_magic, header.byte_size, header.fx_magic,
                                 header.version,     header.fx_id,     header.fx_version,
                                 header.programs};
  for (int i = 0; i < 7; ++i) PutBig(&bytes[static_cast<std::size_t>(i) * 4], words[i]);
  if (program) {
    std::memcpy(&bytes[28], header.name, kNameBytes);
    PutBig(&bytes[kChunkSizeOffset], header.chunk_size);
  } else {
    PutBig(&bytes[kBankChunkSizeOffset], header.chunk_size);
  }
  bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  return bytes;
}

bool Parse(std::span<const std::uint8_t> bytes, bool program, std::int32_t own_id,
           Contents* contents, std::u16string* error) {
  const std::size_t header = program ? kProgramHeaderBytes : kBankHeaderBytes;
  if (bytes.size() < header) {
    *error = u"This file is too short to be a " + std::u16string(program ? u"program" : u"bank") +
             u" file.";
    return false;
  }
  const std::uint8_t* b = bytes.data();
  const std::int32_t wanted = program ? kProgramMagic : kBankMagic;
  if (GetBig(b) != kChunkMagic || GetBig(b + 8) != wanted) {
    *error = program ? u"This file is not a program file (.fxp) in chunk form."
                     : u"This file is not a bank file (.fxb) in chunk form.";
    return false;
  }
  const std::int32_t id = GetBig(b + 16);
  if (id != own_id && id != kBlankId && id != kWavoricId && own_id != kWavoricId) {
    *error = u"This file not compatible - " + FourCharCodeToText(id);
    return false;
  }
  const std::int32_t size = GetBig(b + (program ? kChunkSizeOffset : kBankChunkSizeOffset));
  if (size < 0 || static_cast<std::uint64_t>(size) > bytes.size() - header) {
    *error = u"This file is damaged: its data ends before the size it announces.";
    return false;
  }
  contents->program_name.clear();
  if (program) {
    const char* name = reinterpret_cast<const char*>(b + 28);
    std::string text(name, strnlen(name, kNameBytes));
    contents->program_name = Windows1252ToWide(text.c_str());
  }
  contents->chunk = bytes.subspan(header, static_cast<std::size_t>(size));
  return true;
}

}  // namespace fx_file
