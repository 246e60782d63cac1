// WaveReader: the WAVE file side of "Audio In" and "Wave Player", usable without an engine (the
// fuzz target drives it). Load walks the RIFF chunks and checks the format; Fill streams the
// "data" chunk, looping through the "smpl" loop while asked, and decodes it to floats.
//
// Layout read (little-endian): "RIFF" form "WAVE"; "fmt " (tag 1 PCM of 8 bits unsigned or 16
// bits signed, or tag 3 float of 32 bits; 1 or 2 channels); "data" (interleaved frames, left
// first); "smpl" (optional: its first loop's start and end, in frames, at bytes 44 and 48).
//
// Decoding: 8-bit (byte - 127) / 256, centred on 127 with half scale (0 gives -127/256, 255
// gives 128/256); 16-bit sample / 32768; float as stored.
//
// A loop counts only when start < end <= the data size; a short read ends the data, so no
// loop or damaged file can spin or play silence for ever.
//
// Load allocates; Fill and Rewind never do and may run on the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/byte_source.h"

class WaveReader {
 public:
  enum class Result {
    kOk,
    kCannotOpen,     // no file, or not a RIFF file
    kNotWave,        // another form, no "fmt " or "data", or a format that cannot be read
    kMultichannel,   // more than 2 channels
    kNot16Bit,       // PCM other than 8 or 16 bits, float other than 32 bits
    kNotPcmOrFloat,  // another format tag
  };
  // The message of a refusal (kCannotOpen has its own text with the file name; empty for kOk).
  static std::u16string_view Message(Result result);

  // Takes the source and checks it; on a refusal nothing stays loaded.
  Result Load(std::unique_ptr<wv::ByteSource> source);
  void Close();
  bool loaded() const { return source_ != nullptr; }

  int channels() const { return channels_; }
  int bytes_per_sample() const { return bytes_per_sample_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint64_t data_size() const { return data_size_; }
  std::uint64_t bytes_read() const { return bytes_read_; }
  bool has_loop() const { return loop_start_ < loop_end_ && loop_end_ <= data_size_; }
  std::uint64_t loop_start() const { return loop_start_; }
  std::uint64_t loop_end() const { return loop_end_; }

  // Back to the start of the data.
  void Rewind() { bytes_read_ = 0; }
  bool AtEnd() const { return bytes_read_ >= data_size_; }
  // Reads up to `samples` samples at the read position into `out` and decodes them; answers how
  // many were decoded. With `looping` and a loop, reading wraps from the loop end to its start
  // and fills the whole request; otherwise it stops at the end of the data.
  int Fill(float* out, int samples, bool looping);

 private:
  std::unique_ptr<wv::ByteSource> source_;
  int channels_ = 0;
  int bytes_per_sample_ = 0;
  bool is_float_ = false;
  std::uint32_t sample_rate_ = 0;
  std::uint64_t data_offset_ = 0;
  std::uint64_t data_size_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::uint64_t loop_start_ = 0;
  std::uint64_t loop_end_ = 0;
};
