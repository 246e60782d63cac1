// Typed streams over inter-thread messages. Values travel raw: 32-bit integers and floats as their
// four little-endian bytes, text as a 32-bit character count and UTF-16 code units, blobs as a
// 32-bit byte count and the bytes. Nothing here formats or allocates beyond the text or blob read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class MpBlob;

class my_output_stream {
 public:
  virtual ~my_output_stream() = default;
  virtual void Write(const void* data, int bytes) = 0;

  // Inline, so that a stream whose type is known writes without a virtual call.
  my_output_stream& operator<<(std::int32_t value) { return WriteRaw(value); }
  my_output_stream& operator<<(std::uint32_t value) { return WriteRaw(value); }
  my_output_stream& operator<<(float value) { return WriteRaw(value); }
  my_output_stream& operator<<(double value) { return WriteRaw(value); }  // 8 bytes
  my_output_stream& operator<<(bool value) {                              // 1 byte
    return WriteRaw(static_cast<std::uint8_t>(value ? 1 : 0));
  }

  void WriteString(std::u16string_view text);
  void WriteWString(std::u16string_view text) { WriteString(text); }
  void WriteBlob(const MpBlob& blob);
  void WriteBlob(const void* data, int bytes);

  // The payload length WriteString will produce for `text`.
  static int StringBytes(std::u16string_view text) { return 4 + 2 * static_cast<int>(text.size()); }

 private:
  template <typename T>
  my_output_stream& WriteRaw(T value) {
    Write(&value, static_cast<int>(sizeof value));
    return *this;
  }
};

// A reader of one message's payload. Reads are bounded by what the message holds: a read past it
// yields zeros and marks the stream failed, so a receiver that misreads never touches the next
// message.
class my_input_stream {
 public:
  virtual ~my_input_stream() = default;
  // Copies `bytes` bytes; answers false (and fills zeros) when the message holds fewer.
  virtual bool Read(void* data, int bytes) = 0;
  // Bytes of the message not read yet.
  virtual int Remaining() const = 0;

  my_input_stream& operator>>(std::int32_t& value);
  my_input_stream& operator>>(std::uint32_t& value);
  my_input_stream& operator>>(float& value);
  my_input_stream& operator>>(double& value);
  my_input_stream& operator>>(bool& value);

  // A count that does not fit what remains (negative, or more than the message holds) reads as
  // an empty value and fails the stream.
  bool ReadString(std::u16string& text);
  bool ReadWString(std::u16string& text) { return ReadString(text); }
  bool ReadBlob(MpBlob& blob);

  bool Failed() const { return failed_; }

 protected:
  void Fail() { failed_ = true; }

 private:
  bool failed_ = false;
};

// Reads a "sdk" payload (a module's message between its panel and its run-time side): an int32
// value, an int32 byte count and the bytes, which replace the contents of `bytes`. False for a
// negative count or one larger than what remains (nothing read into `bytes`), or a failed read.
// Any thread: `bytes` keeps its capacity, so a buffer that has held the largest message so far
// takes the next one without allocating.
bool ReadSdkPayload(my_input_stream& payload, std::int32_t* value,
                    std::vector<std::uint8_t>* bytes);

// An output stream into a plain byte string; used to build payloads and by tests.
class my_string_output_stream final : public my_output_stream {
 public:
  void Write(const void* data, int bytes) override;
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// An input stream over bytes in memory.
class my_memory_input_stream final : public my_input_stream {
 public:
  my_memory_input_stream(const void* data, int bytes)
      : data_(static_cast<const std::uint8_t*>(data)), size_(bytes < 0 ? 0 : bytes) {}
  bool Read(void* data, int bytes) override;
  int Remaining() const override { return size_ - position_; }

 private:
  const std::uint8_t* data_;
  int size_;
  int position_ = 0;
};
