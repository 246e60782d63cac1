// "Audio Out" (`ug_wave_out`): renders "Left (Mono)" and "Right" into a WAVE file (16-bit PCM
// or 32-bit float; stereo when "Right" has a real source) for "Sample Time" seconds, then asks
// the engine to stop; "Report Stats" shows how fast the rendering ran. "Mode": the file, the
// speaker (no device here: nothing is output and the engine is not stopped) or no audio (render
// in silence for the time given). "Wave Recorder" is the file-only form ("Time Limit").
//
// Samples are converted into a 2048-byte buffer that a scheduled flush writes each time it fills
// (every 16384 / (channels x bits) frames); the 44-byte header is written at Close, once the
// length is known, and the file then replaces its target (see FileRule): a run that fails or is
// never closed leaves the previous file as it was. Writing stops, with a stop request, before
// the data would outgrow the header's 32-bit sizes.
//
// At its length ("Sample Time", "Time Limit": trunc(rate x seconds) frames) the file ends on that
// frame and the engine is asked to stop. A recording that fails (a refused name, a folder it
// cannot write, a full disk, a header it cannot write) says so and stops alone: nothing more is
// written and the engine is not asked to stop, then or at its length; the instrument plays on.
//
// The file, format, mode and length are taken with the start-up values, when the module first
// runs; later changes of "File Name" and of the pin after it show "For change to take effect,
// Restart sound".
//
// Audio thread once open: conversion in the process routine, file writes in the scheduled flush,
// the header in Close. Opening the file allocates; nothing else does.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kit/module_kit.h"
#include "modules/common/ug_soundcard_base.h"
#include "platform/system/file_rule.h"

class ug_wave_out : public kit::Module<ug_wave_out, ug_soundcard_out_base> {
 public:
  enum PinId {
    kLeft = 0,
    kRight = 1,
    kFileName = 2,
    kMode = 3,
    kSampleTime = 4,
    kPlayFile = 5,
    kReportStats = 6,
    kFormat = 7,
  };
  enum Mode : std::int16_t { kFile = 0, kSpeaker = 1, kNoAudio = 2 };
  enum Format : std::int16_t { k16Bit = 0, kFloat = 1 };
  static constexpr int kBufferBytes = 2048;
  static constexpr int kHeaderBytes = 44;
  static const kit::ModuleType kType;

  ug_wave_out();
  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  int Close() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;
  float GetElapsedSeconds() override;
  void StopOutput() override;
  void StartOutput(int) override {}

  // The wall clock the statistics measure elapsed time with (monotonic, seconds). Set-up.
  using SecondsClock = double (*)();
  void SetStatsClock(SecondsClock clock) { stats_clock_ = clock; }
  // The sample time at which the engine stop is scheduled (-1 before the first run).
  SampleTime stop_time() const { return stop_time_; }
  // The frames between flushes of the buffer (0 when no file is written).
  int flush_frames() const { return flush_frames_; }

  // Converts `count` frames from sample `offset` of the inputs (left, and right for stereo) into
  // file samples at `out`, interleaved: 16-bit PCM (limited to +-0.999, rounded) or float as it
  // is. Never allocates.
  template <bool kIsFloat, int kChannels>
  static void ConvertFrames(const float* const* inputs, int offset, int count, std::uint8_t* out);

 protected:
  // Pins shared with "Wave Recorder": "Left (Mono)", "Right" and "File Name"; the length and
  // format pins; "Play Wavefile" and "Report Stats".
  void DeclareOutputPins(kit::PinList& pins);
  kit::Pin LengthPin(const char16_t* name);
  kit::Pin FormatPin();
  void DeclareFilePins(kit::PinList& pins);

  std::u16string file_name_;
  std::int16_t mode_ = kFile;
  double sample_time_ = 0.0;
  bool play_file_ = false;
  bool report_stats_ = false;
  std::int16_t format_ = k16Bit;

 private:
  // The set-up of Open, taken at the first run, once the start-up values have arrived.
  void Begin(int buffer_offset, int sample_count);
  int OpenWaveFile();
  void Flush();
  void WriteBuffer();
  void FinishWaveFile();
  void RequestEngineStop();
  void StopWriting(const char16_t* message);
  template <bool kIsFloat, int kChannels>
  void Write(int buffer_offset, int sample_count);

  std::unique_ptr<wv::ReplacingWriter> file_;
  int write_position_ = 0;
  double start_seconds_ = 0.0;
  std::uint64_t frames_written_ = 0;
  SampleTime frames_left_ = 0;  // frames the file still takes before its length
  bool recording_failed_ = false;
  std::uint64_t data_bytes_ = 0;
  int channels_ = 1;
  int bits_ = 16;
  int flush_frames_ = 0;
  Mode run_mode_ = kFile;
  SampleTime stop_time_ = -1;
  SecondsClock stats_clock_;
  std::array<std::uint8_t, kBufferBytes> buffer_{};
};

// "Wave Recorder": "Audio Out" without "Mode", always writing a file, its length set by "Time
// Limit"; its pin after "File Name" is "Format".
class ug_wave_recorder : public kit::Module<ug_wave_recorder, ug_wave_out> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
};
