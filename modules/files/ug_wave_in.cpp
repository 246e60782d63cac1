#include "modules/files/ug_wave_in.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "kit/file_service.h"

namespace ug_wave_in_cpp {
namespace {

constexpr const char16_t* kWaveInFileNotes =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

// 2^x of four floats, within one unit in the last place of the exact power (checked over every
// eighth float from -126 to 128): x held to -127..128 (NaN reads -127, whose power gives a step
// of 0), split into the nearest integer n and f in -0.5..0.5; 2^f by a degree-6 polynomial
// (Chebyshev fit, error 2e-9), 1 + f (a0 + f^2 (a1 + f^2 a2)) with each a linear in f, a
// shorter chain than one term after another at the same accuracy, exactly 1 at f = 0 so whole
// octaves are exact; times 2^n made in the exponent field in two halves, so that 2^128 and
// 2^-127 stay representable on the way.
inline __m128 Exp2(__m128 x) {
  x = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-127.0f)), _mm_set1_ps(128.0f));
  const __m128 round = _mm_set1_ps(12582912.0f);  // 1.5 x 2^23: n in the low bits
  const __m128 shifted = _mm_add_ps(x, round);
  const __m128 f = _mm_sub_ps(x, _mm_sub_ps(shifted, round));
  const auto linear = [f](float c0, float c1) {
    return _mm_add_ps(_mm_set1_ps(c0), _mm_mul_ps(_mm_set1_ps(c1), f));
  };
  const __m128 a0 = linear(6.9314720670283260e-1f, 2.4022650922288758e-1f);
  const __m128 a1 = linear(5.5503272266703021e-2f, 9.6180566785246381e-3f);
  const __m128 a2 = linear(1.3400428177615838e-3f, 1.5461444698569129e-4f);
  const __m128 f2 = _mm_mul_ps(f, f);
  const __m128 q = _mm_add_ps(a0, _mm_mul_ps(f2, _mm_add_ps(a1, _mm_mul_ps(f2, a2))));
  const __m128 power = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(f, q));
  const __m128i n = _mm_sub_epi32(_mm_castps_si128(shifted), _mm_castps_si128(round));
  const __m128i half = _mm_srai_epi32(n, 1);
  const __m128i bias = _mm_set1_epi32(127);
  const __m128 first = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(half, bias), 23));
  const __m128 second =
      _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(_mm_sub_epi32(n, half), bias), 23));
  return _mm_mul_ps(_mm_mul_ps(power, first), second);
}

// The steps of four "Pitch Shift" samples (ug_wave_in::PitchStep's arithmetic): the power of two
// divided by the engine rate and multiplied by 2^24 and the file's rate, each a float; not above
// 0 (NaN too) gives 0, 2^31 and above kMaxStep.
inline __m128i PitchSteps4(__m128 v, __m128 engine_rate, __m128 file_rate) {
  const __m128 octaves = _mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(0.5f)), _mm_set1_ps(10.0f));
  __m128 step = _mm_div_ps(Exp2(octaves), engine_rate);
  step = _mm_mul_ps(_mm_mul_ps(step, _mm_set1_ps(16777216.0f)), file_rate);
  const __m128 limit = _mm_set1_ps(static_cast<float>(ug_wave_in::kMaxStep));
  const __m128i limited = _mm_castps_si128(_mm_cmpge_ps(step, limit));
  const __m128i whole = _mm_and_si128(_mm_cvttps_epi32(_mm_min_ps(step, limit)),
                                      _mm_castps_si128(_mm_cmpgt_ps(step, _mm_setzero_ps())));
  const __m128i max_step = _mm_set1_epi32(static_cast<int>(ug_wave_in::kMaxStep));
  return _mm_or_si128(_mm_andnot_si128(limited, whole), _mm_and_si128(limited, max_step));
}

}  // namespace
}  // namespace ug_wave_in_cpp

// Pins.
kit::Pin ug_wave_in::GatePin(const char16_t* default_text) {
  return kit::AudioIn(u"Gate", &gate_).Default(default_text).Notes(u"Triggers wave file playback");
}

void ug_wave_in::DeclareFilePins(kit::PinList& pins, const char16_t* gate_default) {
  kit::Declare(pins, {
                         GatePin(gate_default),
                         kit::AudioIn(u"Pitch Shift", &pitch_)
                             .Default(u"5")
                             .Metadata(u"100, 0, 10, 0")
                             .Notes(u"1 Volt per Octave, 5V = Original Pitch"),
                         kit::AudioOut(u"Left Out", &left_),
                         kit::AudioOut(u"Right Out", &right_),
                         kit::TextIn(u"File Name", &file_name_, IO_FILENAME)
                             .Default(u"Wavefile")
                             .Metadata(u"wav")
                             .Notes(ug_wave_in_cpp::kWaveInFileNotes),
                     });
}

void ug_wave_in::ListInterface(kit::PinList& pins) {
  DeclareFilePins(pins, u"1");
  kit::Declare(pins, {
                         kit::EnumIn(u"Mode", &mode_, u"File,Soundcard In")
                             .Default(u"1")
                             .Notes(u"Selects either live audio or Wave file playback"),
                     });
}

void ug_wave_player::ListInterface(kit::PinList& pins) { DeclareFilePins(pins, u"10"); }

// State.
int ug_wave_in::Open() {
  ULookup* table = GetSincInterpolationTable();
  table_ = table != nullptr ? table->data() : nullptr;
  ug_base::Open();
  ApplyMode();
  return 0;
}

// The mode is read when the module opens; a "Mode" value arriving with the start-up values
// (clock up to 5) is the value at Open.
void ug_wave_in::ApplyMode() {
  file_mode_ = mode_ == kFile && table_ != nullptr;
  UPlug* left = GetPlug(kLeft);
  UPlug* right = GetPlug(kRight);
  if (file_mode_) {
    if (!reader_.loaded()) SetProcess(&ug_wave_in::SilenceTail);
    if (left != nullptr) left->SetState(clock, ST_STATIC);
    if (right != nullptr) right->SetState(clock, ST_STATIC);
  } else {
    // No sound card: the outputs stream the cleared blocks.
    reader_.Close();
    loaded_name_.clear();
    SetProcess(&ug_base::ProcessNothing);
    if (left != nullptr) left->SetState(clock, ST_RUN);
    if (right != nullptr) right->SetState(clock, ST_RUN);
  }
}

void ug_wave_in::OnPlugStateChange(SampleTime time, connector* wire, state_type state) {
  const UPlug* input = wire != nullptr ? wire->to : nullptr;
  const int pin = (input != nullptr && input->owner == this) ? input->index : -1;
  switch (pin) {
    case kMode:
      if (clock <= 5) {
        ApplyMode();
      } else if (cloneMaster == this) {
        ShowMessage(u"For change to take effect, Restart sound");
      }
      return;
    case kGate:
      gate_state_ = std::max<int>(state, 1);
      if (!file_mode_) return;
      if (reader_.loaded()) {
        SetProcess(&ug_wave_in::GatedProcess);
      } else {
        SetProcess(&ug_wave_in::SilenceTail);
        StopOutputs(time);
      }
      return;
    case kPitch:
      pitch_streams_ = state == ST_RUN;
      if (reader_.loaded() && pitch_ != nullptr) step_ = PitchStep(pitch_[GetBlockPosition()]);
      return;
    default:  // "File Name", or an input without a wire (which cannot be told apart)
      break;
  }
  if (!file_mode_ || file_name_ == loaded_name_) return;
  if (file_name_ != failed_name_) open_failure_shown_ = false;
  StartStaticCountdown();
  if (LoadFile() != 0) {
    SetProcess(&ug_wave_in::SilenceTail);
    StopOutputs(time);
  } else {
    SetProcess(&ug_wave_in::GatedProcess);
    play_ = &ug_wave_in::SilenceTail;  // playback waits for a rising gate
  }
}

int ug_wave_in::LoadFile() {
  if (file_name_ == loaded_name_) return 0;
  loaded_name_.clear();
  reader_.Close();
  play_ = &ug_wave_in::SilenceTail;
  if (file_name_.empty()) return 0;
  IFileService* files = master != nullptr ? master->GetFileService() : nullptr;
  const WaveReader::Result result =
      reader_.Load(files != nullptr ? files->OpenForReading(file_name_, u"wav") : nullptr);
  if (result == WaveReader::Result::kCannotOpen) {
    auto* first = dynamic_cast<ug_wave_in*>(cloneMaster);
    if (first == nullptr) first = this;
    if (!first->open_failure_shown_) {
      first->open_failure_shown_ = true;
      open_failure_shown_ = true;
      failed_name_ = file_name_;
      ShowMessage(u"Can't open: " + file_name_ +
                  u". Check: filename is correct, check it's a WAVE file, check your directory "
                  u"settings (Audio/Preferences)");
    }
    return 1;
  }
  if (result != WaveReader::Result::kOk) {
    ShowMessage(WaveReader::Message(result));
    return 1;
  }
  loaded_name_ = file_name_;
  return 0;
}

std::uint32_t ug_wave_in::PitchStep(float v) const {
  std::uint32_t step = 0;
  PitchSteps(&v, 1, &step);
  return step;
}

void ug_wave_in::PitchSteps(const float* pitch, int count, std::uint32_t* steps) const {
  const float engine_rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  if (!(engine_rate > 0.0f)) {
    std::fill(steps, steps + std::max(count, 0), 0u);
    return;
  }
  const __m128 rate = _mm_set1_ps(engine_rate);
  const __m128 file_rate = _mm_set1_ps(static_cast<float>(reader_.sample_rate()));
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(steps + i),
                     ug_wave_in_cpp::PitchSteps4(_mm_loadu_ps(pitch + i), rate, file_rate));
  }
  if (i < count) {  // the last one to three, through the same lanes
    alignas(16) float rest[4] = {};
    alignas(16) std::uint32_t rest_steps[4];
    std::copy(pitch + i, pitch + count, rest);
    _mm_store_si128(reinterpret_cast<__m128i*>(rest_steps),
                    ug_wave_in_cpp::PitchSteps4(_mm_load_ps(rest), rate, file_rate));
    std::copy(rest_steps, rest_steps + (count - i), steps + i);
  }
}

void ug_wave_in::StopOutputs(SampleTime time) {
  if (UPlug* left = GetPlug(kLeft)) left->SetState(time, ST_STOP);
  if (UPlug* right = GetPlug(kRight)) right->SetState(time, ST_STOP);
}

void ug_wave_in::StartPlayback(SampleTime time) {
  if (!reader_.loaded()) return;
  reader_.Rewind();
  SetProcess(&ug_wave_in::GatedProcess);
  const int channels = reader_.channels();
  play_ = channels == 1 ? &ug_wave_in::Play<1> : &ug_wave_in::Play<2>;
  phase_ = 0;
  std::fill(buffer_.end() - 16, buffer_.end(), 0.0f);
  const int position = GetBlockPosition();
  if (Refill(position)) {  // no data at all
    StopOutputs(time);
    return;
  }
  read_frame_ = 8;
  refill_frame_ = kBufferFloats / channels - 4;
  if (UPlug* left = GetPlug(kLeft)) left->SetState(time, ST_RUN);
  if (UPlug* right = GetPlug(kRight)) right->SetState(time, ST_RUN);
  step_ = PitchStep(pitch_ != nullptr ? pitch_[position] : 0.5f);
}

bool ug_wave_in::Refill(int position) {
  if (reader_.AtEnd()) {
    play_ = &ug_wave_in::SilenceTail;
    StartStaticCountdown();
    return true;
  }
  const int history = 8 * reader_.channels();
  std::copy(buffer_.end() - history, buffer_.end(), buffer_.begin());
  const int wanted = kBufferFloats - history;
  const bool gate_high = gate_ != nullptr && gate_[position] > 0.0f;
  const int decoded = reader_.Fill(buffer_.data() + history, wanted, gate_high);
  read_frame_ -= wanted / reader_.channels();
  std::fill(buffer_.begin() + history + decoded, buffer_.end(), 0.0f);
  return false;
}

// Process.
template <int kChannels>
void ug_wave_in::Play(int buffer_offset, int sample_count) {
  const int end = buffer_offset + sample_count;
  if (!pitch_streams_) {
    Interpolate<kChannels, false>(buffer_offset, end, buffer_offset, end, nullptr);
    return;
  }
  // A streaming pitch: the steps of a stretch of samples first, four at a time, then the
  // stretch played with them.
  constexpr int kStretch = 64;
  std::uint32_t steps[kStretch];
  for (int i = buffer_offset; i < end; i += kStretch) {
    const int stop = std::min(end, i + kStretch);
    PitchSteps(pitch_ + i, stop - i, steps);
    if (!Interpolate<kChannels, true>(buffer_offset, end, i, stop, steps)) return;
  }
}

template <int kChannels, bool kStreamingPitch>
bool ug_wave_in::Interpolate(int buffer_offset, int end, int from, int to,
                             const std::uint32_t* steps) {
  constexpr float kBlendScale = 1.0f / 1048576.0f;  // 2^-20: the blend weights sum to 2^19
  // The position and the pointers live in registers through the loop; the fields are written
  // back around a refill (which moves the position) and at the end.
  std::uint32_t phase = phase_;
  int read_frame = read_frame_;
  const int refill_frame = refill_frame_;
  const std::uint32_t held_step = step_;
  const float* const table = table_;
  float* const left = left_;
  float* const right = right_;
  for (int i = from; i < to; ++i) {
    phase += kStreamingPitch ? steps[i - from] : held_step;
    read_frame += static_cast<int>(phase >> 24);
    phase &= 0xFFFFFF;
    if (read_frame >= refill_frame) {
      phase_ = phase;
      read_frame_ = read_frame;
      if (Refill(i)) {
        StopOutputs(clock + (i - buffer_offset));
        std::fill(left + i, left + end, 0.0f);
        std::fill(right + i, right + end, 0.0f);
        staticCountdown -= end - i;
        return false;
      }
      read_frame = read_frame_;
    }
    // The two rows blended first, (2^19 - f) x row k + f x row k + 1, then one 8-tap sum per
    // channel, times 2^-20.
    const float* row = table + (phase >> 19) * 8;
    const __m128 fraction = _mm_set1_ps(static_cast<float>(phase & 0x7FFFF));
    const __m128 rest = _mm_sub_ps(_mm_set1_ps(524288.0f), fraction);
    const __m128 w0 = _mm_add_ps(_mm_mul_ps(rest, _mm_loadu_ps(row)),
                                 _mm_mul_ps(fraction, _mm_loadu_ps(row + 8)));
    const __m128 w1 = _mm_add_ps(_mm_mul_ps(rest, _mm_loadu_ps(row + 4)),
                                 _mm_mul_ps(fraction, _mm_loadu_ps(row + 12)));
    const float* frames = buffer_.data() + (read_frame - 3) * kChannels;
    __m128 sum;
    if constexpr (kChannels == 1) {
      sum = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(frames)),
                       _mm_mul_ps(w1, _mm_loadu_ps(frames + 4)));
      sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
      sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
      const float value = _mm_cvtss_f32(sum) * kBlendScale;
      left[i] = value;
      right[i] = value;
    } else {
      // Frames interleave left and right: each weight serves both lanes of its frame.
      sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(w0, w0), _mm_loadu_ps(frames)),
                                  _mm_mul_ps(_mm_unpackhi_ps(w0, w0), _mm_loadu_ps(frames + 4))),
                       _mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(w1, w1), _mm_loadu_ps(frames + 8)),
                                  _mm_mul_ps(_mm_unpackhi_ps(w1, w1), _mm_loadu_ps(frames + 12))));
      sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));  // lane 0 left, lane 1 right
      left[i] = _mm_cvtss_f32(sum) * kBlendScale;
      right[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1)) * kBlendScale;
    }
  }
  phase_ = phase;
  read_frame_ = read_frame;
  return true;
}

void ug_wave_in::GatedProcess(int buffer_offset, int sample_count) {
  if (gate_state_ == 0 || gate_ == nullptr) {
    (this->*play_)(buffer_offset, sample_count);
    return;
  }
  const SampleTime start = clock;
  const int end = buffer_offset + sample_count;
  int i = buffer_offset;
  while (i < end) {
    int j = i;
    while (j < end && (gate_[j] > 0.0f) == gate_high_) ++j;
    if (j > i) {
      clock = start + (i - buffer_offset);
      (this->*play_)(i, j - i);
    }
    if (j == end) break;
    gate_high_ = !gate_high_;
    clock = start + (j - buffer_offset);
    if (gate_high_) StartPlayback(clock);
    i = j;
  }
  clock = start;
  if (gate_state_ == ST_STATIC) gate_state_ = 0;  // a held gate is scanned once per report
}

void ug_wave_in::SilenceTail(int buffer_offset, int sample_count) {
  if (staticCountdown >= 0) {
    std::fill(left_ + buffer_offset, left_ + buffer_offset + sample_count, 0.0f);
    std::fill(right_ + buffer_offset, right_ + buffer_offset + sample_count, 0.0f);
    staticCountdown -= sample_count;
  }
  if (gate_state_ == 0 && staticCountdown <= 0) SetProcess(&ug_base::SleepProcess);
}

// Registration, last.
const kit::ModuleType ug_wave_in::kType{
    .id = u"Audio In",
    .class_name = u"ug_wave_in",
    .name_string_id = 429,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW | CF_CONTROL_VIEW_MISC,
};

const kit::ModuleType ug_wave_player::kType{
    .id = u"Wave Player",
    .class_name = u"ug_wave_player",
    .name_string_id = 522,
    .group_string_id = 323,
    .flags = CF_STRUCTURE_VIEW,
};
