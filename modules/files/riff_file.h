// CRiffFile: one walk over a RIFF file (chunks of a four-character id, a 32-bit little-endian
// size and the data padded to an even length; "RIFF" and "LIST" chunks start with a form or list
// type and hold further chunks) that fills the requests registered before it.
//
// A request names the list type that must directly contain the chunk and the chunk id; the scan
// stores the chunk's element count, its data offset from the start of the file and a copy of its
// data where the request says. Of several requests for one list type and id, the last added is
// filled. Chunks match only the innermost list holding them; every "LIST" is entered.
//
// Bounds: the reader reads through a ByteSource and never past its size. A chunk is checked
// against its parent and the file before anything is sized from it: one running past either is
// cut to the bytes present (its count taken from those), and the walk ends after it. "LIST"
// chunks nested deeper than the 30-entry stack holds are skipped whole.
//
// Any thread; a reader is used once (construct, add requests, open, check the form, scan).
// Scanning allocates the copies it makes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/byte_source.h"

class CRiffFile {
 public:
  // A four-character code as the 32-bit little-endian value of its characters in the file.
  static constexpr std::uint32_t Code(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])) << 24);
  }

  // Little-endian integers in a chunk's bytes; `p` must hold 2 or 4 bytes.
  static constexpr std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  static constexpr std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
  }

  struct riff_match {
    std::u16string description;  // a name for the request; not used by the scan
    std::uint32_t list_type = 0;
    std::uint32_t chunk_id = 0;
    std::vector<std::uint8_t>* data = nullptr;  // receives a copy of the data; null: not read
    std::uint32_t* count = nullptr;             // chunk bytes / element size; null: not stored
    std::uint32_t element_size = 1;             // 0 counts as 1
    std::int64_t* offset = nullptr;             // data offset from the start of the file
  };

  static constexpr int kStackDepth = 30;  // the "RIFF" chunk and at most 29 nested "LIST"s

  CRiffFile() = default;

  void AddRequest(const riff_match& request) { requests_.push_back(request); }

  // Each returns true on failure. *form_type := 0 first, then the form type of the "RIFF" chunk
  // when the file starts with one. Open reads from `source`, which stays the caller's and must
  // outlive the reader; OpenPath opens a regular file by its native path.
  bool Open(wv::ByteSource* source, std::uint32_t* form_type);
  bool OpenPath(const std::string& path, std::uint32_t* form_type);
  bool DescendRiff(std::uint32_t* form_type);
  // Walks the whole file once and fills the requests. Returns false (no failure is reported: a
  // request whose chunk is absent leaves its outputs untouched). The source is let go after.
  bool Scan();

 private:
  struct Chunk {
    std::uint32_t type;  // form or list type
    std::uint64_t end;   // end of its data, cut to its parent and the file
    bool cut;            // its stored size ran past its parent or the file
  };

  std::unique_ptr<wv::ByteSource> owned_;
  wv::ByteSource* source_ = nullptr;
  std::vector<riff_match> requests_;
  int depth_ = 0;
  std::array<Chunk, kStackDepth> stack_{};
};
