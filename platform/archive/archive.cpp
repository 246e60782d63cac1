/*
 * Rebuilds a graph of objects from tagged references and keeps hold of what it creates. ReadObject
 * decodes a tag, ClassAt and ObjectAt resolve indexes against entries_, and ReadNewObject creates
 * an object and calls its Serialize, which may come back into ReadObject for nested ones. Entries
 * are numbered by arrival, so reads must follow the stored order exactly. Ownership sits apart in
 * owned_ and shared_, while entries_ holds bare pointers.
 */
#include "platform/archive/archive.h"

#include <string>
#include <utility>

namespace wv {

namespace archive_cpp {
namespace {

constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kBigTag = 0x7FFF;
constexpr std::uint16_t kClassTagBit = 0x8000;
constexpr std::uint32_t kBigClassBit = 0x80000000u;
constexpr std::uint16_t kSchemaFlagBits = 0x8000;  // flag bit a writer may set on the schema word
constexpr std::size_t kMaxClassNameLength = 63;

}  // namespace
}  // namespace archive_cpp

// The entry made here fills index 0, so the first class record read gets index 1. file_name_ is
// declared ahead of reader_, so the reader copies the name after it was moved in.
Archive::Archive(std::span<const std::uint8_t> bytes, const ClassRegistry& classes,
                 std::u16string file_name)
    : storing_(false),
      file_name_(std::move(file_name)),
      reader_(bytes, file_name_),
      classes_(&classes),
      entries_{{nullptr, nullptr}} {}

Archive::Archive(StoreTag, std::u16string file_name)
    : storing_(true), file_name_(std::move(file_name)), reader_({}, file_name_) {}

Archive::~Archive() = default;

void Archive::Fail(int cause) const { throw ArchiveError(cause, file_name_); }

ByteReader& Archive::Reader() {
  if (storing_) Fail(kArchiveWriteOnly);
  return reader_;
}

ByteWriter& Archive::Writer() {
  if (!storing_) Fail(kArchiveReadOnly);
  return writer_;
}

const ClassRecord& Archive::ReadClassRecord() {
  const std::uint16_t schema = reader_.ReadU16();
  const std::uint16_t length = reader_.ReadU16();
  if (length > archive_cpp::kMaxClassNameLength) Fail(kArchiveBadClass);
  auto name = reader_.ReadBytes(length);
  const ClassRecord* cls =
      classes_->Find(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  if (cls == nullptr) Fail(kArchiveBadClass);
  // The flag bit is masked off before comparing: a stored 0x8001 matches schema 1.
  if ((schema & ~archive_cpp::kSchemaFlagBits) != cls->schema && !cls->versionable)
    Fail(kArchiveBadSchema);
  entries_.push_back({cls, nullptr});
  // Refers to the registry's record, not to the entry, because entries_ may reallocate as nested
  // objects are added.
  return *cls;
}

const ClassRecord& Archive::ClassAt(std::uint32_t index) const {
  if (index == 0 || index >= entries_.size() || entries_[index].object != nullptr) {
    Fail(kArchiveBadIndex);
  }
  return *entries_[index].cls;
}

Serializable* Archive::ObjectAt(std::uint32_t index) const {
  if (index == 0) return nullptr;
  if (index >= entries_.size() || entries_[index].object == nullptr) Fail(kArchiveBadIndex);
  return entries_[index].object;
}

Serializable* Archive::ReadObject(const ClassRecord* requested) {
  ByteReader& reader = Reader();
  const std::uint16_t tag = reader.ReadU16();
  Serializable* object = nullptr;
  // Both escape values need testing before the class bit: 0xFFFF has that bit set too, and 0x7FFF
  // would otherwise pass as an object index. Tag 0x8003 means a new object of the class at index
  // 3, tag 5 the object at index 5.
  if (tag == archive_cpp::kNewClassTag) {
    return ReadNewObject(ReadClassRecord(), requested);
  } else if (tag == archive_cpp::kBigTag) {
    const std::uint32_t value = reader.ReadU32();
    if (value & archive_cpp::kBigClassBit)
      return ReadNewObject(ClassAt(value & ~archive_cpp::kBigClassBit), requested);
    object = ObjectAt(value);
  } else if (tag & archive_cpp::kClassTagBit) {
    return ReadNewObject(ClassAt(tag & ~archive_cpp::kClassTagBit), requested);
  } else {
    object = ObjectAt(tag);
  }
  // Back-references are checked here; a new object has its class checked before it is created.
  if (object != nullptr && requested != nullptr && !object->IsKindOf(*requested)) {
    Fail(kArchiveBadClass);
  }
  return object;
}

Serializable* Archive::ReadNewObject(const ClassRecord& cls, const ClassRecord* requested) {
  if (requested != nullptr && !IsKindOf(&cls, requested)) Fail(kArchiveBadClass);
  if (cls.create == nullptr) Fail(kArchiveBadClass);
  // Each level of nesting costs stack; hostile input could nest without end.
  if (depth_ >= kMaxDepth) Fail(kArchiveGeneric);
  std::unique_ptr<Serializable> created = cls.create();
  if (created == nullptr) Fail(kArchiveBadClass);
  Serializable* object = created.get();
  owned_.emplace(object, std::move(created));
  // With the first class record at index 1, its object gets 2, and a nested object tagged 0x8001
  // gets 3.
  entries_.push_back({&cls, object});
  if (observer_ != nullptr) observer_->OnObjectBegin(cls, *object, depth_);
  ++depth_;
  try {
    object->Serialize(*this);
  } catch (...) {
    --depth_;
    throw;
  }
  --depth_;
  // Runs after the decrement, so begin and end report the same depth; a throwing Serialize skips
  // it.
  if (observer_ != nullptr) observer_->OnObjectEnd(*object, depth_);
  return object;
}

// entries_ keeps its bare pointer after a take, so a later back-reference still returns this
// object.
std::unique_ptr<Serializable> Archive::TakeObject(const Serializable* object) {
  auto it = owned_.find(object);
  if (it == owned_.end()) return nullptr;
  auto owned = std::move(it->second);
  owned_.erase(it);
  return owned;
}

std::shared_ptr<Serializable> Archive::ShareObject(const Serializable* object) {
  if (auto it = shared_.find(object); it != shared_.end()) return it->second;
  auto it = owned_.find(object);
  if (it == owned_.end()) return nullptr;
  // Memory running out on the way leaves the object solely owned, as before.
  auto slot = shared_.try_emplace(object).first;
  try {
    slot->second = std::shared_ptr<Serializable>(std::move(it->second));
  } catch (...) {
    shared_.erase(slot);
    throw;
  }
  // The pointer in this entry was already moved out, so erasing it deletes nothing.
  owned_.erase(it);
  return slot->second;
}

void Archive::Discard(std::unique_ptr<Serializable> object) {
  if (object == nullptr) return;
  const Serializable* key = object.get();
  owned_.emplace(key, std::move(object));
}

}  // namespace wv
