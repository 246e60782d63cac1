#include "modules/logic/ug_monostable.h"

#include <algorithm>
#include <cstdint>

#include "engine/audio_master_interface.h"
#include "engine/module_registry.h"
#include "engine/shared_values.h"
#include "engine/uplug.h"
#include "modules/common/logic_scan.h"

namespace ug_monostable_cpp {
namespace {
constexpr double kLongestPulse = 2147483647.0;  // 2^31 - 1 samples
}  // namespace
}  // namespace ug_monostable_cpp

ug_monostable::ug_monostable() { SetProcess(&ug_monostable::ProcessPulse); }

// Pins.
void ug_monostable::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::AudioIn(u"Signal in", &input_ptr_, IO_NON_LINEAR_AUDIO_IN).Default(u"0"),
                   kit::AudioIn(u"Pulse Length", nullptr, IO_NON_LINEAR_AUDIO_IN)
                       .Default(u"0.1")
                       .Notes(u"10 Volt = 1 Second"),
                   kit::AudioOut(u"Signal Out", &output_ptr_),
               });
}

// State. The first announcement is scheduled here rather than in the constructor: the registry
// makes instances with no engine; the time (the clock at open) is the same.
int ug_monostable::Open() {
  const int result = ug_base::Open();
  if (input_ptr_ == nullptr || output_ptr_ == nullptr) SetProcess(&ug_base::SleepProcess);
  ScheduleCall(clock, &ug_monostable::AnnounceOutput);
  return result;
}

void ug_monostable::AnnounceOutput() {
  if (UPlug* out = GetPlug(kSignalOut)) out->SetState(clock, ST_STATIC);
}

void ug_monostable::OnPlugStateChange(SampleTime, connector* wire, state_type state) {
  const UPlug* in = GetPlug(kSignalIn);
  if (in == nullptr || (wire != nullptr && wire->to != in)) return;
  input_streaming_ = in->state == ST_RUN;
  if (input_ptr_ == nullptr || output_ptr_ == nullptr) return;
  if (state == ST_RUN) {
    SetProcess(&ug_monostable::ProcessPulse);
  } else {
    CheckTrigger();
  }
}

void ug_monostable::FinishPulse() {
  output_value_ = 0.0f;
  pulse_end_ = -1;
  SetProcess(&ug_monostable::ProcessPulse);
  StartStaticCountdown();
  AnnounceOutput();
}

void ug_monostable::EndPulse() {
  if (pulse_end_ == clock) FinishPulse();  // else that pulse has already ended
}

void ug_monostable::CheckTrigger() {
  const UPlug* in = GetPlug(kSignalIn);
  if (in == nullptr || !UpdateLogicState(in->GetCurrentSample(), input_level_) || !input_level_) {
    return;
  }
  // A pulse due to end at this very sample has ended, whichever of the two was handled first.
  if (pulse_end_ >= 0 && clock >= pulse_end_) FinishPulse();
  if (output_value_ != 0.0f) return;
  output_value_ = 0.5f;
  SetProcess(&ug_monostable::ProcessPulse);
  StartStaticCountdown();
  AnnounceOutput();
  const UPlug* length_plug = GetPlug(kPulseLength);
  const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
  const float length = rate * (length_plug != nullptr ? length_plug->GetCurrentSample() : 0.0f);
  // Not above 1 (NaN included): one sample. Limited before truncation, so a huge or infinite
  // length stays a defined count and its end a valid 64-bit time.
  const double samples =
      length > 1.0f ? std::min(static_cast<double>(length), ug_monostable_cpp::kLongestPulse) : 1.0;
  const auto whole = static_cast<std::int64_t>(samples);
  pulse_end_ = clock + whole;
  if (whole >= BlockSize()) ScheduleCall(pulse_end_, &ug_monostable::EndPulse);
}

// Process.
void ug_monostable::ProcessPulse(int offset, int count) {
  const float* in = input_ptr_ + offset;
  float* out = output_ptr_ + offset;
  int done = 0;
  while (done < count) {
    if (pulse_end_ >= 0 && clock >= pulse_end_) FinishPulse();
    int limit = count - done;
    if (pulse_end_ >= 0) limit = static_cast<int>(std::min<SampleTime>(limit, pulse_end_ - clock));
    done += ScanInput(in + done, out + done, limit);
  }
}

int ug_monostable::ScanInput(const float* in, float* out, int count) {
  const int n = FindLogicChange(in, count, input_level_);
  std::fill_n(out, n, output_value_);
  clock += n;
  if (!input_streaming_) CountStaticDown(n);
  if (n < count) CheckTrigger();
  return n;
}

// Registration, last.
const kit::ModuleType ug_monostable::kType{
    .id = u"Monostable",
    .class_name = u"ug_monostable",
    .name_string_id = 489,
    .group_string_id = 325,
    .flags = CF_STRUCTURE_VIEW,
};
