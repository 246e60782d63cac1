// "Monitor": a diagnostic module. "Signal in" passes straight through to "Signal Out" (which
// takes the input's state), and what the module observes is printed as lines of text on its
// console panel ("prnt" messages): the input's state announcements and any disagreement between
// them and the samples (a value that changes while the input is declared static, a static
// announcement that changes nothing, no announcement at all), the input voltage or a count of
// very small samples every "Print Time" seconds, and every MIDI message with a time stamp.
// "Engine Overload test" stalls the audio thread for 300 ms each time it is announced true.
//
// Texts are formatted without the C locale into fixed buffers (wv::FormatTo), so a line costs no
// allocation on the audio thread. The module does not limit its lines: the DSP-to-GUI queue's
// bounded overflow drops whole messages (counted) when the panel does not drain them.
//
// Audio thread once open.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "kit/module_kit.h"

class ug_monitor : public kit::Module<ug_monitor> {
 public:
  enum PinId {
    kMidiIn = 0,
    kChannel = 1,
    kSignalIn = 2,
    kSignalOut = 3,
    kPrintTime = 4,
    kPrintStateChanges = 5,
    kPrintTicks = 6,
    kDispMode = 7,
    kUseTraceWindow = 8,
    kOverloadTest = 9,
  };
  enum DispMode : std::int16_t {
    kFuncList = 0,
    kFuncChanges = 1,
    kInVoltage = 2,
    kDenormalCount = 3,
  };
  // `status_check` values besides the announced states.
  static constexpr int kNoStatusYet = -1000;
  static constexpr int kNoStatusReported = -1001;
  static constexpr int kOverloadMilliseconds = 300;
  static const kit::ModuleType kType;

  ug_monitor();
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  void PassThrough(int buffer_offset, int sample_count);
  // One "prnt" message with the text (UTF-8, converted to the message's UTF-16).
  void Print(std::string_view text);
  void PrintTimeStamp(SampleTime time);
  void PrintMidi(int length, const std::uint8_t* bytes);
  void OnPrintTimer();
  void OnRefreshTimer();

  // "Print Time" x rate as a whole number of samples when it is finite and positive, saturated
  // to the int range; 0 (no periodic lines) otherwise.
  static int PrintInterval(double print_time, float sample_rate) noexcept;
  int DenormalCount() const noexcept { return denormal_count_; }

 private:
  template <typename... Args>
  void PrintFormatted(std::string_view format, const Args&... args);
  // The samples of a run while no status check is due: copied, very small ones counted.
  void PassQuietly(const float* in, float* out, int count) noexcept;
  void CheckStatus(SampleTime time, float x);

  std::int16_t channel_ = -1;
  std::int16_t disp_mode_ = kInVoltage;
  int reported_state_ = 0;
  float* input_ = nullptr;
  float* output_ = nullptr;
  std::int32_t denormal_count_ = 0;
  std::int32_t printed_count_ = -1;
  bool print_state_changes_ = true;
  bool print_ticks_ = false;
  bool use_trace_window_ = false;
  bool overload_test_ = false;
  int print_interval_ = 0;
  double print_time_ = 0.0;
  int refreshed_state_ = 0;
  int refresh_interval_ = 1;
  float printed_volts_ = 0.0f;
  bool volts_printed_ = false;  // the first comparison always prints
  float previous_sample_ = 0.0f;
  int status_check_ = kNoStatusYet;
  std::vector<float> zeros_;    // what an input without a block reads
  std::vector<float> discard_;  // where an output without a block writes
};
