// Timed MIDI between modules, the host and hosted plug-ins: MidiRingBuffer, a byte ring of timed
// messages, and midi_output, the variable behind a module's MIDI output pin.
//
// Threads: a ring is written and read by its owner on one thread (the audio thread). Nothing
// here allocates after construction, locks or throws.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sample_time.h"

class UPlug;

// Bytes of a short message by its status: 2 for 0xC0-0xDF, 0xF1 and 0xF3; 3 for 0xF2; 1 for
// the other system messages (0xF0, 0xF4-0xFF); 3 for everything else.
int ShortMidiMessageLength(std::uint8_t status) noexcept;

// Records: 64-bit time, 32-bit length n, then the n bytes and padding, the data area taking
// (n / 4 + 1) * 4 bytes. Every position wraps at the end of the buffer, headers included.
class MidiRingBuffer {
 public:
  // `size` bytes, rounded up to a multiple of 4 (at least 16). Allocates.
  explicit MidiRingBuffer(int size);

  struct Record {
    SampleTime time = 0;
    int size1 = 0;
    const std::uint8_t* data1 = nullptr;
    int size2 = 0;  // the part that wrapped to the start of the buffer; 0 when none
    const std::uint8_t* data2 = nullptr;
  };

  // Appends one message; false (nothing written) when the ring has no room for the whole record,
  // or n is negative. The ring never overwrites what has not been read.
  bool Write(SampleTime time, const std::uint8_t* bytes, int n) noexcept;
  // Time of the oldest record; 0 when empty.
  SampleTime PeekTime() const noexcept;
  // Takes the oldest record, in one or two pieces; all zero when empty. The pieces stay valid
  // until the next Write.
  Record Read() noexcept;
  bool IsEmpty() const noexcept { return used_ == 0; }
  int FreeBytes() const noexcept { return size_ - used_; }
  int GetSize() const noexcept { return size_; }
  static int RecordSize(int n) noexcept { return kHeaderSize + (n / 4 + 1) * 4; }

 private:
  static constexpr int kHeaderSize = 12;
  void CopyIn(int position, const void* bytes, int n) noexcept;
  void CopyOut(int position, void* bytes, int n) const noexcept;
  int Wrap(int position) const noexcept { return position % size_; }

  std::unique_ptr<std::uint8_t[]> data_;
  int size_;
  int readPos_ = 0;
  int writePos_ = 0;
  int used_ = 0;
};

// The variable behind a MIDI output pin. ug_base::ConnectPlugs sets the pin when the pin is
// wired; until then sending does nothing. Audio thread.
class midi_output {
 public:
  void SetPlug(UPlug* output) noexcept { plug_ = output; }
  UPlug* GetPlug() const noexcept { return plug_; }
  // A packed short message: status in bits 0-7, data 1 in bits 8-15, data 2 in bits 16-23; its
  // length follows from the status (ShortMidiMessageLength).
  void Send(SampleTime time, std::uint32_t message) const noexcept;
  // A message in one or two pieces (SysEx, or a record read from a MidiRingBuffer).
  void SendBytes(SampleTime time, const std::uint8_t* bytes1, int size1,
                 const std::uint8_t* bytes2 = nullptr, int size2 = 0) const noexcept;

 private:
  UPlug* plug_ = nullptr;
};
