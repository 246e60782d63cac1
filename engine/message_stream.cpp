/*
 * Turns typed values into raw bytes and back through the virtual Write and Read. No type tags are
 * stored, so a reader must take values in the order they were written. Text and blobs carry their
 * count first, and the reader checks it against what remains before sizing anything. A failure
 * sticks, so one look at Failed after several reads covers them all.
 */
#include "engine/message_stream.h"

#include <cstring>

#include "engine/shared_values.h"

namespace message_stream_cpp {
namespace {

template <typename T>
void ReadRaw(my_input_stream& in, T& value) {
  in.Read(&value, static_cast<int>(sizeof value));
}

}  // namespace
}  // namespace message_stream_cpp

void my_output_stream::WriteString(std::u16string_view text) {
  *this << static_cast<std::int32_t>(text.size());
  Write(text.data(), static_cast<int>(text.size() * sizeof(char16_t)));
}

void my_output_stream::WriteBlob(const MpBlob& blob) { WriteBlob(blob.GetData(), blob.GetSize()); }

void my_output_stream::WriteBlob(const void* data, int bytes) {
  // Null data counts as empty, so the count written always matches the bytes that follow.
  if (bytes < 0 || data == nullptr) bytes = 0;
  *this << static_cast<std::int32_t>(bytes);
  if (bytes > 0) Write(data, bytes);
}

my_input_stream& my_input_stream::operator>>(std::int32_t& value) {
  message_stream_cpp::ReadRaw(*this, value);
  return *this;
}
my_input_stream& my_input_stream::operator>>(std::uint32_t& value) {
  message_stream_cpp::ReadRaw(*this, value);
  return *this;
}
my_input_stream& my_input_stream::operator>>(float& value) {
  message_stream_cpp::ReadRaw(*this, value);
  return *this;
}
my_input_stream& my_input_stream::operator>>(double& value) {
  message_stream_cpp::ReadRaw(*this, value);
  return *this;
}
my_input_stream& my_input_stream::operator>>(bool& value) {
  // Read as a byte first, because a bool object must not hold a bit pattern other than true or
  // false.
  std::uint8_t byte = 0;
  message_stream_cpp::ReadRaw(*this, byte);
  value = byte != 0;
  return *this;
}

bool my_input_stream::ReadString(std::u16string& text) {
  std::int32_t count = 0;
  *this >> count;
  text.clear();
  // Widened to 64 bits because doubling a count of 0x40000000 would overflow an int. A count of 3
  // needs 6 bytes.
  if (Failed() || count < 0 || static_cast<std::int64_t>(count) * 2 > Remaining()) {
    Fail();
    return false;
  }
  text.resize(static_cast<std::size_t>(count));
  return Read(text.data(), count * 2);
}

bool my_input_stream::ReadBlob(MpBlob& blob) {
  std::int32_t count = 0;
  *this >> count;
  if (Failed() || count < 0 || count > Remaining()) {
    Fail();
    blob.SetValueRaw(0, nullptr);
    return false;
  }
  blob.SetValueRaw(count, nullptr);
  return Read(blob.GetData(), count);
}

void my_string_output_stream::Write(const void* data, int bytes) {
  if (bytes > 0 && data != nullptr)
    bytes_.append(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
}

bool my_memory_input_stream::Read(void* data, int bytes) {
  if (bytes <= 0) return bytes == 0;
  if (bytes > Remaining()) {
    std::memset(data, 0, static_cast<std::size_t>(bytes));
    // Moving to the end makes later non-empty reads fail too, rather than pick up bytes from the
    // middle of a value.
    position_ = size_;
    Fail();
    return false;
  }
  std::memcpy(data, data_ + position_, static_cast<std::size_t>(bytes));
  position_ += bytes;
  return true;
}

bool ReadSdkPayload(my_input_stream& payload, std::int32_t* value,
                    std::vector<std::uint8_t>* bytes) {
  std::int32_t count = 0;
  payload >> *value >> count;
  // By now *value has been overwritten, even when the answer is false.
  if (payload.Failed() || count < 0 || count > payload.Remaining()) return false;
  bytes->resize(static_cast<std::size_t>(count));
  return count == 0 || payload.Read(bytes->data(), count);
}
