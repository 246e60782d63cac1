#include "modules/files/wave_reader.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "modules/files/riff_file.h"

namespace wave_reader_cpp {
namespace {

// The PCM samples whose raw bytes start at `out` decoded into floats at `out`, in place. The
// work runs from the last sample back: first the samples after the last whole group of eight,
// one by one, then the groups. A group of eight reads bytes 8 x size x k onwards and writes
// 32 k onwards, never below what it reads, so no sample is overwritten before it is read.
// Both conversions are exact, so the bits are those of the plain formulas.
void Decode16InPlace(float* out, int samples) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(out);
  int i = samples;
  while (i % 8 != 0) {
    --i;
    std::int16_t sample;
    std::memcpy(&sample, raw + 2 * i, 2);
    const float value = static_cast<float>(sample) / 32768.0f;
    std::memcpy(out + i, &value, sizeof value);
  }
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  while (i > 0) {
    i -= 8;
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 2 * i));
    // Each word into the top half of a lane, then shifted down with its sign.
    const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 16);
    const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 16);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
    _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
  }
}

void Decode8InPlace(float* out, int samples) {
  const auto* raw = reinterpret_cast<const std::uint8_t*>(out);
  int i = samples;
  while (i % 8 != 0) {
    --i;
    const float value = static_cast<float>(static_cast<int>(raw[i]) - 127) / 256.0f;
    std::memcpy(out + i, &value, sizeof value);
  }
  const __m128 scale = _mm_set1_ps(1.0f / 256.0f);
  const __m128i centre = _mm_set1_epi32(127);
  const __m128i zero = _mm_setzero_si128();
  while (i > 0) {
    i -= 8;
    const __m128i words =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + i)), zero);
    const __m128i low = _mm_sub_epi32(_mm_unpacklo_epi16(words, zero), centre);
    const __m128i high = _mm_sub_epi32(_mm_unpackhi_epi16(words, zero), centre);
    _mm_storeu_ps(out + i, _mm_mul_ps(_mm_cvtepi32_ps(low), scale));
    _mm_storeu_ps(out + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(high), scale));
  }
}

}  // namespace
}  // namespace wave_reader_cpp

std::u16string_view WaveReader::Message(Result result) {
  switch (result) {
    case Result::kOk:
    case Result::kCannotOpen:
      return {};
    case Result::kNotWave:
      return u"This is not a valid WAVE file format";
    case Result::kMultichannel:
      return u"Multichannel WAVE file format is not supported";
    case Result::kNot16Bit:
      return u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono "
             u"or stereo.";
    case Result::kNotPcmOrFloat:
      return u"This WAVE file format is not supported.  Convert it to PCM or Float.";
  }
  return {};
}

void WaveReader::Close() {
  source_.reset();
  channels_ = bytes_per_sample_ = 0;
  data_size_ = bytes_read_ = loop_start_ = loop_end_ = 0;
}

WaveReader::Result WaveReader::Load(std::unique_ptr<wv::ByteSource> source) {
  Close();
  if (source == nullptr) return Result::kCannotOpen;
  constexpr std::uint32_t kWave = CRiffFile::Code("WAVE");
  CRiffFile riff;
  std::uint32_t form = 0;
  if (riff.Open(source.get(), &form)) return Result::kCannotOpen;
  if (form != kWave) return Result::kNotWave;
  std::vector<std::uint8_t> format, loop;
  std::uint32_t data_size = 0;
  std::int64_t data_offset = -1;
  riff.AddRequest({u"Format", kWave, CRiffFile::Code("fmt "), &format, nullptr, 2, nullptr});
  riff.AddRequest({u"Data", kWave, CRiffFile::Code("data"), nullptr, &data_size, 1, &data_offset});
  riff.AddRequest({u"LoopInfo", kWave, CRiffFile::Code("smpl"), &loop, nullptr, 1, nullptr});
  riff.Scan();
  // A format too short for its fields, or one without channels or rate, cannot be played.
  if (format.size() < 16 || data_offset <= 0) return Result::kNotWave;
  const std::uint32_t tag = CRiffFile::Le16(&format[0]);
  const std::uint32_t channels = CRiffFile::Le16(&format[2]);
  const std::uint32_t rate = CRiffFile::Le32(&format[4]);
  const std::uint32_t bits = CRiffFile::Le16(&format[14]);
  if (channels == 0 || rate == 0) return Result::kNotWave;
  if (channels > 2) return Result::kMultichannel;
  if (tag == 1) {
    if (bits != 8 && bits != 16) return Result::kNot16Bit;
  } else if (tag == 3) {
    if (bits != 32) return Result::kNot16Bit;  // float of another size: PCM of that size
  } else {
    return Result::kNotPcmOrFloat;
  }
  channels_ = static_cast<int>(channels);
  bytes_per_sample_ = static_cast<int>(bits / 8);
  is_float_ = tag == 3;
  sample_rate_ = rate;
  data_offset_ = static_cast<std::uint64_t>(data_offset);
  data_size_ = data_size;
  // The first loop record of "smpl" (start at byte 44, end at 48, in frames); a chunk too short
  // for a whole record, or a loop that is empty or leaves the data, is no loop.
  const std::uint64_t frame_bytes = channels * (bits / 8);
  loop_start_ = 0;
  loop_end_ = data_size_ + 20;
  if (loop.size() >= 60) {
    const std::uint64_t start = frame_bytes * CRiffFile::Le32(&loop[44]);
    const std::uint64_t end = frame_bytes * CRiffFile::Le32(&loop[48]);
    if (start <= data_size_ && end <= data_size_) {
      loop_start_ = start;
      loop_end_ = end;
    }
  }
  source_ = std::move(source);
  bytes_read_ = 0;
  return Result::kOk;
}

int WaveReader::Fill(float* out, int samples, bool looping) {
  if (source_ == nullptr || samples <= 0) return 0;
  looping = looping && has_loop() && bytes_read_ <= loop_end_;
  // The raw bytes land at the start of `out` and are decoded in place from the last sample back,
  // so no sample is overwritten before it is read (a sample takes at most the 4 bytes its float
  // takes).
  auto* raw = reinterpret_cast<std::uint8_t*>(out);
  const std::uint64_t wanted = static_cast<std::uint64_t>(samples) * bytes_per_sample_;
  std::uint64_t got = 0;
  while (got < wanted) {
    const std::uint64_t limit = looping ? loop_end_ : data_size_;
    const std::uint64_t piece = std::min(wanted - got, limit - std::min(limit, bytes_read_));
    if (piece > 0) {
      const std::size_t read = source_->ReadAt(data_offset_ + bytes_read_, raw + got, piece);
      got += read;
      bytes_read_ += read;
      if (read < piece) {  // the file ends before its data does: that is the end
        bytes_read_ = data_size_;
        break;
      }
    }
    if (!looping) break;
    if (bytes_read_ >= loop_end_) bytes_read_ = loop_start_;
  }
  const int decoded = static_cast<int>(got / bytes_per_sample_);
  if (bytes_per_sample_ == 1) {
    wave_reader_cpp::Decode8InPlace(out, decoded);
  } else if (bytes_per_sample_ == 2) {
    wave_reader_cpp::Decode16InPlace(out, decoded);
  }
  return decoded;  // floats are used as read
}
