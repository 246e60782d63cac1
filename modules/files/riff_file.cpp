#include "modules/files/riff_file.h"

#include <algorithm>

namespace riff_file_cpp {
namespace {

constexpr std::uint32_t kRiff = CRiffFile::Code("RIFF");
constexpr std::uint32_t kList = CRiffFile::Code("LIST");

}  // namespace
}  // namespace riff_file_cpp

bool CRiffFile::Open(wv::ByteSource* source, std::uint32_t* form_type) {
  *form_type = 0;
  if (source == nullptr) return true;
  owned_.reset();
  source_ = source;
  return DescendRiff(form_type);
}

bool CRiffFile::OpenPath(const std::string& path, std::uint32_t* form_type) {
  *form_type = 0;
  owned_ = wv::DiskSource::Open(path);
  if (!owned_) return true;
  source_ = owned_.get();
  return DescendRiff(form_type);
}

bool CRiffFile::DescendRiff(std::uint32_t* form_type) {
  depth_ = 0;
  if (source_ == nullptr) return true;
  std::uint8_t header[12];
  const std::size_t got = source_->ReadAt(0, header, sizeof header);
  if (got < 8 || CRiffFile::Le32(header) != riff_file_cpp::kRiff) return true;
  if (got < 12) return true;  // a "RIFF" chunk too short for its form type
  *form_type = CRiffFile::Le32(header + 8);
  const std::uint64_t file_size = source_->Size();
  const std::uint64_t stored_end = 8 + static_cast<std::uint64_t>(CRiffFile::Le32(header + 4));
  // The form type is part of the data: its children start at 12.
  stack_[0] = {*form_type, std::min(stored_end, file_size), stored_end > file_size};
  return false;
}

bool CRiffFile::Scan() {
  if (source_ == nullptr) return false;
  const std::uint64_t file_size = source_->Size();
  std::array<std::uint64_t, kStackDepth> position{};
  position[0] = 12;
  bool stop = false;
  while (!stop) {
    Chunk& top = stack_[depth_];
    std::uint64_t& pos = position[depth_];
    std::uint8_t header[12];
    // Step 1: the next chunk header inside the innermost open chunk.
    if (pos + 8 > top.end || source_->ReadAt(pos, header, 8) != 8) {
      // Step 2: none; ascend, or end at the "RIFF" chunk. A chunk that was cut ends the walk.
      if (depth_ == 0 || top.cut) break;
      --depth_;
      continue;
    }
    const std::uint32_t id = CRiffFile::Le32(header);
    const std::uint64_t size = CRiffFile::Le32(header + 4);
    const std::uint64_t data = pos + 8;
    const std::uint64_t limit = std::min(top.end, file_size);
    const bool cut = data + size > limit;
    const std::uint64_t end = cut ? limit : data + size;
    // The next chunk starts after this one's pad byte.
    pos = data + size + (size & 1);
    if (cut) stop = true;

    if (id == riff_file_cpp::kList && depth_ + 1 < kStackDepth && end - data >= 4 &&
        source_->ReadAt(data, header + 8, 4) == 4) {
      // Step 3: a "LIST" is entered; its chunks match its list type.
      ++depth_;
      stack_[depth_] = {CRiffFile::Le32(header + 8), end, cut};
      position[depth_] = data + 4;
      stop = false;  // a cut list ends the walk once its chunks are read
      continue;
    }
    if (id == riff_file_cpp::kList)
      continue;  // nested too deep, or too short for its type: skipped whole

    // Step 4: the latest request for this list type and id.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
      if (it->list_type != top.type || it->chunk_id != id) continue;
      const std::uint64_t present = end - data;
      if (it->count != nullptr) {
        *it->count =
            static_cast<std::uint32_t>(present / std::max<std::uint32_t>(it->element_size, 1));
      }
      if (it->offset != nullptr) *it->offset = static_cast<std::int64_t>(data);
      if (it->data != nullptr) {
        it->data->assign(static_cast<std::size_t>(present), 0);
        const std::size_t read = source_->ReadAt(data, it->data->data(), it->data->size());
        it->data->resize(read);  // a file that shrank keeps no unread tail
      }
      break;
    }
  }
  source_ = nullptr;
  owned_.reset();
  return false;
}
