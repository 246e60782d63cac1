// The class-library archive: a loading archive reads primitives, strings and object references
// from bytes in memory through a bounded reader; a storing archive writes primitives and strings.
//
// Object references (loading): a 16-bit tag; 0 is null, 0xFFFF a new class record (schema,
// name) and a new object, 0x8000 + n a new object of the class at index n, 1..0x7FFE a reference
// back to an object already read, and 0x7FFF a 32-bit form of either (top bit: class index).
// Class records and objects share one index sequence starting at 1; an object takes its index
// before its data is read, so its data may refer back to it.
//
// Ownership: every object the archive creates stays owned by the archive until a caller takes it
// with TakeObject, or shares it with ShareObject; whatever no one took is deleted with the
// archive. A failed load therefore leaks nothing, whatever it had built. Objects that stored data
// may name many times (back-references) are shared, so each further reference costs a pointer,
// never a copy: memory stays in proportion to the input.
//
// Any thread; an archive is used by one thread at a time. Errors are ArchiveError exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/archive/archive_error.h"
#include "platform/archive/byte_reader.h"
#include "platform/archive/byte_writer.h"
#include "platform/archive/class_record.h"

namespace wv {

// Told when an object starts and ends being read (design-dump lists objects with it).
class ArchiveObserver {
 public:
  virtual ~ArchiveObserver() = default;
  virtual void OnObjectBegin(const ClassRecord& cls, const Serializable& object, int depth) = 0;
  virtual void OnObjectEnd(const Serializable& object, int depth) {}
};

class Archive {
 public:
  // Nesting of objects being read inside each other's data; deeper input is refused.
  static constexpr int kMaxDepth = 256;

  struct StoreTag {};

  // A loading archive over `bytes`, which must outlive it. Classes come from `classes`.
  explicit Archive(std::span<const std::uint8_t> bytes,
                   const ClassRegistry& classes = GlobalClassRegistry(),
                   std::u16string file_name = {});
  // A storing archive that writes into its own buffer.
  explicit Archive(StoreTag, std::u16string file_name = {});
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsLoading() const { return !storing_; }
  bool IsStoring() const { return storing_; }
  const std::u16string& GetFileName() const { return file_name_; }
  [[noreturn]] void Fail(int cause) const;

  // Loading. On a storing archive each throws the write-only error.
  std::span<const std::uint8_t> ReadBytes(std::uint64_t count) { return Reader().ReadBytes(count); }
  void ReadRaw(void* out, std::size_t count) { Reader().ReadRaw(out, count); }
  std::uint8_t ReadByte() { return Reader().ReadByte(); }
  bool ReadBool() { return Reader().ReadBool(); }
  std::uint16_t ReadU16() { return Reader().ReadU16(); }
  std::int16_t ReadI16() { return Reader().ReadI16(); }
  std::uint32_t ReadU32() { return Reader().ReadU32(); }
  std::int32_t ReadInt() { return Reader().ReadInt(); }
  float ReadFloat() { return Reader().ReadFloat(); }
  double ReadDouble() { return Reader().ReadDouble(); }
  std::uint32_t ReadCount() { return Reader().ReadCount(); }
  std::u16string ReadString() { return Reader().ReadString(); }
  void CheckCount(std::uint64_t count, std::size_t min_bytes_each) {
    Reader().CheckCount(count, min_bytes_each);
  }
  std::size_t Remaining() const { return storing_ ? 0 : reader_.Remaining(); }
  std::size_t Position() const { return storing_ ? writer_.size() : reader_.Position(); }

  // Reads one object reference. Null for the null reference. `requested` (may be null for any
  // class) must be the object's class or one of its registered bases, else the bad-class error.
  // The object stays owned by the archive until taken.
  Serializable* ReadObject(const ClassRecord* requested);
  // The same for a class T with `static const ClassRecord& RuntimeClass()`.
  template <typename T>
  T* ReadObjectOf() {
    Serializable* object = ReadObject(&T::RuntimeClass());
    if (object == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr) Fail(kArchiveBadClass);  // a record registered with the wrong base
    return typed;
  }
  // Hands ownership of an object this archive created to the caller; null when the archive does
  // not own it (already taken, or not made here).
  std::unique_ptr<Serializable> TakeObject(const Serializable* object);
  // Gives an object a caller took back to the archive, to be deleted with it. Callers that drop
  // an object during a load use this: later data may still refer back to it.
  void Discard(std::unique_ptr<Serializable> object);
  template <typename T>
  std::unique_ptr<T> TakeObjectAs(T* object) {
    auto owned = TakeObject(object);
    return std::unique_ptr<T>(static_cast<T*>(owned.release()));
  }
  // Shared ownership of an object this archive created: the first call turns the archive's sole
  // ownership into shared ownership, later calls answer the same owner group. The archive keeps
  // its share until it is destroyed. Null when the object was taken (or not made here); a shared
  // object can no longer be taken.
  std::shared_ptr<Serializable> ShareObject(const Serializable* object);
  template <typename T>
  std::shared_ptr<T> ShareObjectAs(T* object) {
    std::shared_ptr<Serializable> shared = ShareObject(object);
    if (shared == nullptr) return nullptr;
    return std::shared_ptr<T>(std::move(shared), object);
  }

  void SetObserver(ArchiveObserver* observer) { observer_ = observer; }

  // Storing. On a loading archive each throws the read-only error.
  void WriteBytes(std::span<const std::uint8_t> bytes) { Writer().WriteBytes(bytes); }
  void WriteByte(std::uint8_t value) { Writer().WriteByte(value); }
  void WriteBool(bool value) { Writer().WriteBool(value); }
  void WriteU16(std::uint16_t value) { Writer().WriteU16(value); }
  void WriteI16(std::int16_t value) { Writer().WriteI16(value); }
  void WriteU32(std::uint32_t value) { Writer().WriteU32(value); }
  void WriteInt(std::int32_t value) { Writer().WriteInt(value); }
  void WriteFloat(float value) { Writer().WriteFloat(value); }
  void WriteDouble(double value) { Writer().WriteDouble(value); }
  void WriteCount(std::uint32_t count) { Writer().WriteCount(count); }
  void WriteString(std::u16string_view text) { Writer().WriteString(text); }
  // The bytes written so far.
  const std::vector<std::uint8_t>& StoredBytes() const { return writer_.bytes(); }
  std::vector<std::uint8_t> TakeStoredBytes() { return writer_.TakeBytes(); }

 private:
  ByteReader& Reader();
  ByteWriter& Writer();
  const ClassRecord& ReadClassRecord();
  const ClassRecord& ClassAt(std::uint32_t index) const;
  Serializable* ObjectAt(std::uint32_t index) const;
  Serializable* ReadNewObject(const ClassRecord& cls, const ClassRecord* requested);

  struct Entry {
    const ClassRecord* cls;  // the class, or the object's class
    Serializable* object;    // null for a class record
  };

  bool storing_;
  std::u16string file_name_;
  ByteReader reader_;
  ByteWriter writer_;
  const ClassRegistry* classes_ = nullptr;
  std::vector<Entry> entries_;  // index 0 is the null reference
  std::unordered_map<const Serializable*, std::unique_ptr<Serializable>> owned_;
  std::unordered_map<const Serializable*, std::shared_ptr<Serializable>> shared_;
  ArchiveObserver* observer_ = nullptr;
  int depth_ = 0;
};

}  // namespace wv
