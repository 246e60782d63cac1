/*
 * Records one or two audio inputs to a WAVE file of a set length, as 16-bit PCM or 32-bit float,
 * then asks the engine to stop. Open installs Begin, which on the first process call fixes the
 * settings, opens the file and replaces itself with the matching Write. Write only converts
 * samples into buffer_, filled up to write_position_; the scheduled Flush moves them to the file.
 * Close writes what is left and puts the real header over the zero bytes reserved at the start.
 * The speaker and no-audio modes write no file.
 */
#include "modules/files/ug_wave_out.h"

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "kit/file_service.h"
#include "platform/text/numbers.h"

namespace ug_wave_out_cpp {
namespace {

constexpr const char16_t* kRecordingNotes =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
// The largest data size the header's 32-bit fields hold (the RIFF size is 36 more).
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

// A steady clock, so that a change of the system time during a rendering cannot distort the
// elapsed time. Its zero point is arbitrary: only the difference of two readings means anything.
double MonotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Stores the low 16 bits with the low byte first, as RIFF fields need, whatever the alignment of
// p; higher bits of v are dropped. Put32 builds on it: 0x12345678 becomes 78 56 34 12.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

}  // namespace
}  // namespace ug_wave_out_cpp

// Begin and Close both read the time through stats_clock_; the pointer must not change between
// them, or their difference would mix two clocks.
ug_wave_out::ug_wave_out() : stats_clock_(&ug_wave_out_cpp::MonotonicSeconds) {
  flags |= UGF_POLY_AGGREGATOR;
}

// Pins.
void ug_wave_out::DeclareOutputPins(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::AudioIn(u"Left (Mono)", &inputs_[0], IO_LINEAR_INPUT),
                         kit::AudioIn(u"Right", &inputs_[1], IO_LINEAR_INPUT),
                         kit::TextIn(u"File Name", &file_name_, IO_FILENAME)
                             .Default(u"Wavefile")
                             .Metadata(u"wav")
                             .Notes(ug_wave_out_cpp::kRecordingNotes),
                     });
}

// Both modules store the length in sample_time_, whatever name the pin carries; Begin reads it
// once and turns it into samples.
kit::Pin ug_wave_out::LengthPin(const char16_t* name) {
  return kit::DoubleIn(name, &sample_time_, IO_MINIMISED)
      .Default(u"4")
      .Notes(u"Sets length of WAV file, in seconds");
}

kit::Pin ug_wave_out::FormatPin() {
  return kit::EnumIn(u"Format", &format_, u"16 bit, 32 bit float", IO_MINIMISED)
      .Default(u"0")
      .Notes(u"Sets the file format");
}

void ug_wave_out::DeclareFilePins(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::BoolIn(u"Play Wavefile", &play_file_, IO_MINIMISED)
                             .Default(u"0")
                             .Notes(u"Plays sound once it is written to file"),
                         kit::BoolIn(u"Report Stats", &report_stats_, IO_MINIMISED)
                             .Default(u"0")
                             .Notes(u"After writing to File, shows efficiency statistics"),
                     });
}

void ug_wave_out::ListInterface(kit::PinList& pins) {
  DeclareOutputPins(pins);
  kit::Declare(pins, {
                         kit::EnumIn(u"Mode", &mode_, u"File,Speaker,No Audio")
                             .Default(u"1")
                             .Notes(u"'File' mode directs output to a WAV file, 'Speaker' to the "
                                    u"default DirectSound device"),
                         LengthPin(u"Sample Time"),
                     });
  DeclareFilePins(pins);
  kit::Declare(pins, {FormatPin()});
}

// Shares the pin groups of "Audio Out" but leaves out "Mode", and places the format and the length
// ahead of the two switches instead of around them.
void ug_wave_recorder::ListInterface(kit::PinList& pins) {
  DeclareOutputPins(pins);
  kit::Declare(pins, {FormatPin(), LengthPin(u"Time Limit")});
  DeclareFilePins(pins);
}

// State.
int ug_wave_out::Open() {
  SetProcess(&ug_wave_out::Begin);
  return ug_base::Open();
}

// Runs once, in place of the first process call, and installs the routine for the later ones.
// Settings are copied into channels_, bits_ and run_mode_ here because the buffer layout, the
// flush interval and the header must agree until the file is finished.
void ug_wave_out::Begin(int buffer_offset, int sample_count) {
  frames_written_ = 0;
  data_bytes_ = 0;
  recording_failed_ = false;
  const UPlug* right = GetPlug(kRight);
  channels_ = right != nullptr && right->HasRealSource() ? 2 : 1;
  channel_count_ = static_cast<short>(channels_);
  // Any value other than speaker or no audio counts as file.
  run_mode_ = mode_ == kSpeaker ? kSpeaker : (mode_ == kNoAudio ? kNoAudio : kFile);
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  // The default for every mode; only file mode replaces it, and goes back to it when there is no
  // name or the file cannot be opened.
  SetProcess(&ug_base::ProcessNothing);
  if (run_mode_ == kSpeaker) {
    // No device: the fade-in is set up, nothing is output and the engine is not stopped.
    if (channels_ == 1) {
      // channels_ stays 1, the number of connected inputs, while channel_count_ becomes 2 and both
      // input pointers read the same signal.
      channel_count_ = 2;
      inputs_[1] = inputs_[0];
    }
    // A rise from 0 to 1 over 2 ms: at 44100 Hz that is 88.2 samples, a step of about 0.0113.
    // Without a valid rate the gain is 1 at once.
    gain_ = gain_step_ = rate > 0.0f ? 1.0f / (rate * 0.002f) : 1.0f;
    return;
  }
  if (run_mode_ == kFile) {
    bits_ = format_ == kFloat ? 32 : 16;
    const bool is_float = bits_ == 32;
    // The routine is chosen before the file is opened, since a failed first write inside
    // OpenWaveFile switches to ProcessNothing, and choosing afterwards would undo that.
    if (channels_ == 2) {
      is_float ? SetProcess(&ug_wave_out::Write<true, 2>)
               : SetProcess(&ug_wave_out::Write<false, 2>);
    } else {
      is_float ? SetProcess(&ug_wave_out::Write<true, 1>)
               : SetProcess(&ug_wave_out::Write<false, 1>);
    }
    if (!file_name_.empty()) {
      write_position_ = 0;
      // The number of frames that make 2048 bytes in each format: 16-bit stereo gives 16384 / 32 =
      // 512 frames of 4 bytes, float stereo 256 frames of 8. A change here must stay in step with
      // the size of buffer_.
      flush_frames_ = 16384 / (channels_ * bits_);
      ScheduleCall(clock + flush_frames_, &ug_wave_out::Flush);
      if (OpenWaveFile() != 0) SetProcess(&ug_base::ProcessNothing);
    } else {
      SetProcess(&ug_base::ProcessNothing);
    }
  }
  // Taken after the file is opened, so the statistics leave out the time spent opening it.
  start_seconds_ = stats_clock_();
  // NaN and negative lengths count as 0; a huge one is limited before it is converted.
  double samples = static_cast<double>(rate) * sample_time_;
  if (!(samples > 0.0)) samples = 0.0;
  samples = std::min(samples, 4.0e18);
  const auto length = static_cast<SampleTime>(samples);
  // Write never goes beyond this count, so it has to be set before the direct call below. For 4 s
  // at 44100 Hz it is 176400, and a start at clock 0 puts the stop at 176399, the last sample of
  // the length.
  frames_left_ = length;
  stop_time_ = clock + length - 1;
  ScheduleCall(stop_time_, &ug_wave_out::RequestEngineStop);
  // This first run is written by the routine just chosen.
  if (GetProcess() == &ug_base::ProcessNothing || run_mode_ != kFile) return;
  if (bits_ == 32) {
    channels_ == 2 ? Write<true, 2>(buffer_offset, sample_count)
                   : Write<true, 1>(buffer_offset, sample_count);
  } else {
    channels_ == 2 ? Write<false, 2>(buffer_offset, sample_count)
                   : Write<false, 1>(buffer_offset, sample_count);
  }
}

// Changes up to clock 5 belong to the start-up values and pass without a message.
void ug_wave_out::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  // Both are taken only when the rendering starts.
  if (clock > 5 && (pin == kFileName || pin == kMode)) {
    ShowMessage(u"For change to take effect, Restart sound");
  }
}

// The file is finished first, so the last write and the header count in the elapsed time. Speaker
// mode gets no report because Begin returns before it takes the start time. As an example, 4 s of
// sound rendered in 0.5 s gives 800%.
int ug_wave_out::Close() {
  FinishWaveFile();
  if (report_stats_ && run_mode_ != kSpeaker && stop_time_ >= 0) {
    const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
    const double rendered = rate > 0.0f ? static_cast<double>(clock) / rate : 0.0;
    // At least 1 ms: a rendering faster than the clock can tell is not a division by 0.
    const double elapsed = std::max(stats_clock_() - start_seconds_, 0.001);
    ShowMessage(wv::FormatWide("%.1f seconds of sound rendered in %.2f s.  Efficiency = %.2f%%\n",
                               rendered, elapsed, rendered * 100.0 / elapsed));
  }
  return ug_base::Close();
}

float ug_wave_out::GetElapsedSeconds() {
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  return rate > 0.0f ? static_cast<float>(clock) / rate : 0.0f;
}

void ug_wave_out::StopOutput() {
  // No device routine is ever installed, so there is no fade-out to run: stop at once.
  gain_ = 0.0f;
  if (master != nullptr) master->RequestStop();
}

// Reached from the call scheduled for stop_time_ and from WriteBuffer when the file has grown to
// the largest size.
void ug_wave_out::RequestEngineStop() {
  // A recording that failed stopped alone: the instrument plays on past its time.
  if (master != nullptr && !recording_failed_) master->RequestStop();
}

// The file.
int ug_wave_out::OpenWaveFile() {
  IFileService* files = master != nullptr ? master->GetFileService() : nullptr;
  std::u16string path = file_name_;
  file_ = files != nullptr ? files->CreateForWriting(file_name_, u"wav", &path) : nullptr;
  if (file_ == nullptr) {
    ShowMessage(u"File open error : " + path);
    recording_failed_ = true;
    return 1;
  }
  // Reserves the header's place so that samples can follow directly; the sizes are known only at
  // the end, when FinishWaveFile writes over these bytes.
  const std::array<std::uint8_t, kHeaderBytes> placeholder{};
  if (!file_->Write(placeholder.data(), placeholder.size())) StopWriting(u"Error writing file");
  return 0;
}

// Ends the recording but not the engine: recording_failed_ turns the scheduled stop into nothing.
// Emptying the buffer leaves later flushes with nothing to write.
void ug_wave_out::StopWriting(const char16_t* message) {
  ShowMessage(message);
  recording_failed_ = true;
  SetProcess(&ug_base::ProcessNothing);
  write_position_ = 0;
}

// The position is reset before any check, so the buffered bytes are gone whether or not they reach
// the file, and Write always finds room again.
void ug_wave_out::WriteBuffer() {
  const int bytes = write_position_;
  write_position_ = 0;
  if (bytes <= 0 || file_ == nullptr || file_->failed()) return;
  if (data_bytes_ + static_cast<std::uint64_t>(bytes) > ug_wave_out_cpp::kMaxDataBytes) {
    // The header could not state the size: the file ends here.
    SetProcess(&ug_base::ProcessNothing);
    RequestEngineStop();
    return;
  }
  if (!file_->Write(buffer_.data(), static_cast<std::size_t>(bytes))) {
    StopWriting(u"Error writing file");
    return;
  }
  // Counted only after a successful write, so the header never claims more than was written. The
  // buffer holds whole frames and the division is exact: 2048 bytes of 16-bit stereo are 2048 x 8
  // / 32 = 512 frames.
  data_bytes_ += static_cast<std::uint64_t>(bytes);
  frames_written_ += static_cast<std::uint64_t>(bytes) * 8 / (channels_ * bits_);
}

// Schedules itself again each time, even after a failure or past the length; with an empty buffer
// WriteBuffer then returns at once.
void ug_wave_out::Flush() {
  WriteBuffer();
  ScheduleCall(clock + flush_frames_, &ug_wave_out::Flush);
}

// Writes the partly filled buffer, then the header, then commits. Every path releases file_, so a
// second call does nothing.
void ug_wave_out::FinishWaveFile() {
  if (file_ == nullptr) return;
  WriteBuffer();
  if (file_->failed()) {  // reported when it failed; the previous file stays as it was
    file_.reset();
    return;
  }
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  const auto sample_rate = static_cast<std::uint32_t>(std::max(TruncateSaturate32(rate), 0));
  // Fits in 32 bits, also with the 36 added below, because WriteBuffer refuses data beyond
  // kMaxDataBytes.
  const auto data_bytes = static_cast<std::uint32_t>(
      frames_written_ * static_cast<std::uint64_t>(bits_) / 8 * channels_);
  std::array<std::uint8_t, kHeaderBytes> header{};
  std::memcpy(&header[0], "RIFF", 4);
  ug_wave_out_cpp::Put32(&header[4], 36 + data_bytes);
  std::memcpy(&header[8], "WAVEfmt ", 8);
  ug_wave_out_cpp::Put32(&header[16], 16);
  // Format tag 3 is IEEE float, 1 is PCM.
  ug_wave_out_cpp::Put16(&header[20], bits_ == 32 ? 3 : 1);
  ug_wave_out_cpp::Put16(&header[22], channels_);
  ug_wave_out_cpp::Put32(&header[24], sample_rate);
  // Bytes per second, then bytes per frame: 16-bit stereo at 44100 Hz gives 176400 and 4.
  ug_wave_out_cpp::Put32(&header[28],
                         static_cast<std::uint32_t>(channels_ * bits_ * sample_rate / 8));
  ug_wave_out_cpp::Put16(&header[32], bits_ / 8 * channels_);
  ug_wave_out_cpp::Put16(&header[34], bits_);
  std::memcpy(&header[36], "data", 4);
  ug_wave_out_cpp::Put32(&header[40], data_bytes);
  if (!file_->WriteAt(0, header.data(), header.size()) || !file_->Commit()) {
    ShowMessage(u"Error writing file header");
    recording_failed_ = true;
  }
  // "Play Wavefile": no sound player is run on a path; the file is only written.
  file_.reset();
}

namespace ug_wave_out_cpp {
namespace {

// Process: each frame appended to the buffer, left then right.
// Limited to +-0.999 (NaN gives 0), times 32768, rounded to the nearest integer (the control
// word's rounding, as lrint), four samples at a time.
inline __m128i ToPcm16(__m128 x) {
  // The ordered compare clears NaN lanes, and must come before the limits: _mm_max_ps returns its
  // second operand for NaN, which would turn it into -32735 instead of 0.
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-0.999f)), _mm_set1_ps(0.999f));
  return _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(32768.0f)));
}

}  // namespace
}  // namespace ug_wave_out_cpp

template <bool kIsFloat, int kChannels>
void ug_wave_out::ConvertFrames(const float* const* inputs, int offset, int count,
                                std::uint8_t* out) {
  // For mono both pointers are the same input, so one null check below serves both layouts.
  const float* in[2] = {inputs[0], inputs[kChannels - 1]};
  int i = offset;
  const int end = offset + count;
  if constexpr (!kIsFloat) {
    if (in[0] != nullptr && in[1] != nullptr) {
      if constexpr (kChannels == 2) {
        for (; i + 4 <= end; i += 4, out += 16) {
          const __m128i left = ug_wave_out_cpp::ToPcm16(_mm_loadu_ps(in[0] + i));
          const __m128i right = ug_wave_out_cpp::ToPcm16(_mm_loadu_ps(in[1] + i));
          // Interleaves to L0 R0 L1 R1 and L2 R2 L3 R3, then packs both into eight 16-bit values.
          // The saturation of the pack never acts, as ToPcm16 stays within +-32735.
          const __m128i frames =
              _mm_packs_epi32(_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), frames);
        }
      } else {
        for (; i + 8 <= end; i += 8, out += 16) {
          const __m128i samples =
              _mm_packs_epi32(ug_wave_out_cpp::ToPcm16(_mm_loadu_ps(in[0] + i)),
                              ug_wave_out_cpp::ToPcm16(_mm_loadu_ps(in[0] + i + 4)));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), samples);
        }
      }
    }
  }
  // Takes the frames left over from the vector loops, all float output, and any call with an unset
  // input, which is written as 0. PCM goes through the same ToPcm16, so a sample's value does not
  // depend on the path; floats are copied unlimited.
  for (; i < end; ++i) {
    for (int c = 0; c < kChannels; ++c) {
      const float x = in[c] != nullptr ? in[c][i] : 0.0f;
      if constexpr (kIsFloat) {
        std::memcpy(out, &x, 4);
        out += 4;
      } else {
        const auto sample =
            static_cast<std::int16_t>(_mm_cvtsi128_si32(ug_wave_out_cpp::ToPcm16(_mm_set1_ps(x))));
        ug_wave_out_cpp::Put16(out, static_cast<std::uint16_t>(sample));
        out += 2;
      }
    }
  }
}

// Instantiated explicitly so that other source files can link to these four, although the
// template's body is visible only here.
template void ug_wave_out::ConvertFrames<false, 1>(const float* const*, int, int, std::uint8_t*);
template void ug_wave_out::ConvertFrames<false, 2>(const float* const*, int, int, std::uint8_t*);
template void ug_wave_out::ConvertFrames<true, 1>(const float* const*, int, int, std::uint8_t*);
template void ug_wave_out::ConvertFrames<true, 2>(const float* const*, int, int, std::uint8_t*);

template <bool kIsFloat, int kChannels>
void ug_wave_out::Write(int buffer_offset, int sample_count) {
  constexpr int kFrameBytes = kChannels * (kIsFloat ? 4 : 2);
  // The flush comes exactly when the buffer is full; frames beyond it (never expected) are
  // dropped rather than written past the buffer.
  const int room = (kBufferBytes - write_position_) / kFrameBytes;
  // The file ends at its length: the frames of the block the stop comes in are not written.
  const int count = static_cast<int>(
      std::min<SampleTime>(std::min(sample_count, room), std::max<SampleTime>(frames_left_, 0)));
  // Counts down only by what is stored: with 100 frames left, a block of 256 adds 100 and later
  // blocks add none.
  frames_left_ -= count;
  ConvertFrames<kIsFloat, kChannels>(inputs_.data(), buffer_offset, count,
                                     buffer_.data() + write_position_);
  write_position_ += count * kFrameBytes;
}

// Registration, last.
const kit::ModuleType ug_wave_out::kType{
    .id = u"Audio Out",
    .class_name = u"ug_wave_out",
    .name_string_id = 401,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};

const kit::ModuleType ug_wave_recorder::kType{
    .id = u"Wave Recorder",
    .class_name = u"ug_wave_recorder",
    .name_string_id = 523,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};
