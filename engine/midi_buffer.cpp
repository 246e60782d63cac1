/*
 * Keeps timed MIDI messages in a byte ring and sends messages to the inputs wired to an output
 * pin. Write appends at writePos_ and Read takes from readPos_; used_ tells a full ring from an
 * empty one, since the two positions are equal in both cases. The two pieces of a Record fit the
 * arguments of SendBytes, so a record that wraps can be passed on without joining it.
 */
#include "engine/midi_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/ug_base.h"

int ShortMidiMessageLength(std::uint8_t status) noexcept {
  if (status >= 0xC0 && status <= 0xDF) return 2;
  switch (status) {
    case 0xF1:  // MTC quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    default:
      break;
  }
  return status >= 0xF0 ? 1 : 3;
}

MidiRingBuffer::MidiRingBuffer(int size) {
  // A size of 10 gives 12 and then the minimum of 16; 21 gives 24. Record sizes are multiples of 4
  // as well, so records start on 4-byte steps.
  size_ = std::max(16, (std::max(size, 0) + 3) / 4 * 4);
  data_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
}

void MidiRingBuffer::CopyIn(int position, const void* bytes, int n) noexcept {
  // With size_ 16, position 12 and n 8, 4 bytes go to the end and 4 to the start.
  const int first = std::min(n, size_ - position);
  std::memcpy(data_.get() + position, bytes, first);
  if (n > first)
    std::memcpy(data_.get(), static_cast<const std::uint8_t*>(bytes) + first, n - first);
}

void MidiRingBuffer::CopyOut(int position, void* bytes, int n) const noexcept {
  const int first = std::min(n, size_ - position);
  std::memcpy(bytes, data_.get() + position, first);
  if (n > first) std::memcpy(static_cast<std::uint8_t*>(bytes) + first, data_.get(), n - first);
}

bool MidiRingBuffer::Write(SampleTime time, const std::uint8_t* bytes, int n) noexcept {
  if (n < 0 || (n > 0 && bytes == nullptr)) return false;
  // Computed in 64 bits so that a huge n cannot overflow the room test.
  const std::int64_t record = kHeaderSize + (static_cast<std::int64_t>(n) / 4 + 1) * 4;
  // The padding is 1 to 4 bytes: a 3-byte message takes 12 + 4 = 16 bytes, a 4-byte one 12 + 8 =
  // 20.
  if (record > size_ - used_) return false;
  const std::int64_t stamp = time;
  const std::int32_t length = n;
  CopyIn(writePos_, &stamp, 8);
  CopyIn(Wrap(writePos_ + 8), &length, 4);
  if (n > 0) CopyIn(Wrap(writePos_ + kHeaderSize), bytes, n);
  writePos_ = Wrap(writePos_ + static_cast<int>(record));
  used_ += static_cast<int>(record);
  return true;
}

SampleTime MidiRingBuffer::PeekTime() const noexcept {
  if (used_ == 0) return 0;
  std::int64_t stamp = 0;
  CopyOut(readPos_, &stamp, 8);
  return stamp;
}

MidiRingBuffer::Record MidiRingBuffer::Read() noexcept {
  Record out;
  if (used_ == 0) return out;
  std::int64_t stamp = 0;
  std::int32_t length = 0;
  CopyOut(readPos_, &stamp, 8);
  CopyOut(Wrap(readPos_ + 8), &length, 4);
  out.time = stamp;
  const int start = Wrap(readPos_ + kHeaderSize);
  const int first = std::min<int>(length, size_ - start);
  out.size1 = first;
  // Points into the ring without copying. The space counts as free on return, which is why the
  // next Write may overwrite it.
  out.data1 = length > 0 ? data_.get() + start : nullptr;
  if (length > first) {
    out.size2 = length - first;
    out.data2 = data_.get();
  }
  const int record = RecordSize(length);
  readPos_ = Wrap(readPos_ + record);
  used_ -= record;
  return out;
}

void midi_output::Send(SampleTime time, std::uint32_t message) const noexcept {
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                                 static_cast<std::uint8_t>((message >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((message >> 16) & 0xFF)};
  // 0x643C90 goes out as 90 3C 64, while 0x05C1 goes out as the two bytes C1 05.
  SendBytes(time, bytes, ShortMidiMessageLength(bytes[0]));
}

void midi_output::SendBytes(SampleTime time, const std::uint8_t* bytes1, int size1,
                            const std::uint8_t* bytes2, int size2) const noexcept {
  if (plug_ == nullptr) return;
  for (connector* wire : plug_->connectors) {
    UPlug* input = wire->to;
    input->owner->PostPinEvent(time, input->index, DT_MIDI, bytes1, size1, bytes2, size2);
  }
}
