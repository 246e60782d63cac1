/*
 * Plays a WAVE file at a variable pitch to a left and a right output, started by a rising gate,
 * and registers two module types on that code, one with an extra Mode pin that can turn file
 * playback off. Control passes through two switchable functions: the one given to SetProcess,
 * while a file is ready GatedProcess, cuts the block at the gate's edges and runs play_, which is
 * either Play or SilenceTail. Play draws decoded frames from reader_ through Refill, and Refill
 * ends playback by switching play_. Nothing sounds until a file is loaded and the gate then rises.
 */
#include "modules/midi/ug_wave_in.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/file_service.h"
#include "engine/lookup_table.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"

namespace {

constexpr const char16_t* kFileNotes =
    u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";

}  // namespace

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
                             .Notes(kFileNotes),
                     });
}

void ug_wave_in::ListInterface(kit::PinList& pins) {
  DeclareFilePins(pins, u"1");
  // Declared after the shared pins, so those keep the same order in both module types.
  kit::Declare(pins, {
                         kit::EnumIn(u"Mode", &mode_, u"File,Soundcard In")
                             .Default(u"1")
                             .Notes(u"Selects either live audio or Wave file playback"),
                     });
}

void ug_wave_player::ListInterface(kit::PinList& pins) { DeclareFilePins(pins, u"10"); }

// State.
int ug_wave_in::Open() {
  // Fetched before ApplyMode, which enters file mode only when table_ is set, since Play reads its
  // filter rows from it.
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
    // With the name forgotten, the next file name report in file mode counts as new and loads the
    // file again.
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
      // Held to at least 1 because GatedProcess takes 0 to mean that the gate needs no scanning.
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
      // While the pitch streams, Play works out a step for each sample; otherwise the step set
      // here or by StartPlayback stays in force.
      pitch_streams_ = state == ST_RUN;
      if (reader_.loaded() && pitch_ != nullptr) step_ = PitchStep(pitch_[GetBlockPosition()]);
      return;
    default:  // "File Name", or an input without a wire (which cannot be told apart)
      break;
  }
  if (!file_mode_ || file_name_ == loaded_name_) return;
  // A name other than the one last reported re-arms the message; repeated attempts at the same bad
  // name stay quiet.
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

// Answers 0 when the file is loaded, was loaded already or the name is empty, and 1 on failure.
// After a failure loaded_name_ stays empty, so a later report of the same name tries again.
int ug_wave_in::LoadFile() {
  if (file_name_ == loaded_name_) return 0;
  loaded_name_.clear();
  reader_.Close();
  // The reader is closed by now, so play_ must leave Play before another block runs.
  play_ = &ug_wave_in::SilenceTail;
  if (file_name_.empty()) return 0;
  IFileService* files = master != nullptr ? master->GetFileService() : nullptr;
  const WaveReader::Result result =
      reader_.Load(files != nullptr ? files->OpenForReading(file_name_, u"wav") : nullptr);
  if (result == WaveReader::Result::kCannotOpen) {
    // The flag of the first clone speaks for the whole group, so clones failing on the same file
    // show one message between them.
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

// Frames to advance per output sample, with 24 fraction bits. At v = 0.5 (5 V) a 22050 Hz file in
// a 44100 Hz engine gives 0.5 x 2^24 = 8388608, half a frame; v = 0.6 is one octave up and doubles
// it to a whole frame.
std::uint32_t ug_wave_in::PitchStep(float v) const {
  const float engine_rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  if (!(engine_rate > 0.0f)) return 0;
  const float octaves = (v - 0.5f) * 10.0f;
  float step = std::exp2(octaves);
  step = step / engine_rate;
  step = step * 16777216.0f;
  step = step * static_cast<float>(reader_.sample_rate());
  if (!(step > 0.0f)) return 0;  // NaN and negative
  if (step >= static_cast<float>(kMaxStep)) return kMaxStep;
  return static_cast<std::uint32_t>(step);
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
  // Refill copies the last 8 frames to the front as history; 16 floats cover that for stereo, so a
  // restart filters silence before the first frame and not the end of the previous playback.
  std::fill(buffer_.end() - 16, buffer_.end(), 0.0f);
  const int position = GetBlockPosition();
  if (Refill(position)) {  // no data at all
    StopOutputs(time);
    return;
  }
  // Set after Refill, which subtracts from read_frame_. Frames 0 to 7 are history, so 8 is the
  // first decoded one.
  read_frame_ = 8;
  // The filter reads frames read_frame_ - 3 to read_frame_ + 4, so with N frames in the buffer the
  // last usable position is N - 5.
  refill_frame_ = kBufferFloats / channels - 4;
  if (UPlug* left = GetPlug(kLeft)) left->SetState(time, ST_RUN);
  if (UPlug* right = GetPlug(kRight)) right->SetState(time, ST_RUN);
  step_ = PitchStep(pitch_ != nullptr ? pitch_[position] : 0.5f);
}

bool ug_wave_in::Refill(int position) {
  // The end is noticed one refill late, so the last block, padded with zeros, plays out before
  // playback stops.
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
  // The kept frames moved down by this many, so the position follows them: with N frames, N - 4
  // becomes 4, and the filter still finds its three earlier frames in the history.
  read_frame_ -= wanted / reader_.channels();
  std::fill(buffer_.begin() + history + decoded, buffer_.end(), 0.0f);
  return false;
}

// Process.
template <int kChannels>
void ug_wave_in::Play(int buffer_offset, int sample_count) {
  const int end = buffer_offset + sample_count;
  constexpr float kBlendScale = 1.0f / 1048576.0f;  // 2^-20: the blend weights sum to 2^19
  for (int i = buffer_offset; i < end; ++i) {
    const std::uint32_t step = pitch_streams_ ? PitchStep(pitch_[i]) : step_;
    phase_ += step;
    // Whole frames move into read_frame_ and the mask keeps the 24-bit fraction for the next
    // sample.
    read_frame_ += static_cast<int>(phase_ >> 24);
    phase_ &= 0xFFFFFF;
    if (read_frame_ >= refill_frame_ && Refill(i)) {
      StopOutputs(clock + (i - buffer_offset));
      std::fill(left_ + i, left_ + end, 0.0f);
      std::fill(right_ + i, right_ + end, 0.0f);
      // The rest of this run was cleared here, so it counts towards the silence SilenceTail still
      // owes.
      staticCountdown -= end - i;
      return;
    }
    // The two rows blended first, (2^19 - f) x row k + f x row k + 1, then one 8-tap sum per
    // channel, times 2^-20.
    const float* row = table_ + (phase_ >> 19) * 8;
    const __m128 fraction = _mm_set1_ps(static_cast<float>(phase_ & 0x7FFFF));
    const __m128 rest = _mm_sub_ps(_mm_set1_ps(524288.0f), fraction);
    const __m128 w0 = _mm_add_ps(_mm_mul_ps(rest, _mm_loadu_ps(row)),
                                 _mm_mul_ps(fraction, _mm_loadu_ps(row + 8)));
    const __m128 w1 = _mm_add_ps(_mm_mul_ps(rest, _mm_loadu_ps(row + 4)),
                                 _mm_mul_ps(fraction, _mm_loadu_ps(row + 12)));
    const float* frames = buffer_.data() + (read_frame_ - 3) * kChannels;
    __m128 sum;
    if constexpr (kChannels == 1) {
      sum = _mm_add_ps(_mm_mul_ps(w0, _mm_loadu_ps(frames)),
                       _mm_mul_ps(w1, _mm_loadu_ps(frames + 4)));
      sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
      sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
      const float value = _mm_cvtss_f32(sum) * kBlendScale;
      left_[i] = value;
      right_[i] = value;
    } else {
      // Frames interleave left and right: each weight serves both lanes of its frame.
      sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(w0, w0), _mm_loadu_ps(frames)),
                                  _mm_mul_ps(_mm_unpackhi_ps(w0, w0), _mm_loadu_ps(frames + 4))),
                       _mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(w1, w1), _mm_loadu_ps(frames + 8)),
                                  _mm_mul_ps(_mm_unpackhi_ps(w1, w1), _mm_loadu_ps(frames + 12))));
      sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));  // lane 0 left, lane 1 right
      left_[i] = _mm_cvtss_f32(sum) * kBlendScale;
      right_[i] = _mm_cvtss_f32(_mm_shuffle_ps(sum, sum, 1)) * kBlendScale;
    }
  }
}

// Splits the block into runs of constant gate. If the gate rises at sample 40 of 96, play_ runs
// for 0 to 39, StartPlayback switches it, and the new play_ runs for 40 to 95. A falling gate only
// flips gate_high_, so playback goes on.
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
      // Play stamps its stop with clock plus the offset within its run, so clock must stand at the
      // start of the run; it is restored after the loop.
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
  // Sleep waits until the gate no longer needs scanning, since a sleeping module would miss an
  // edge; the next gate report sets a process function again.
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
