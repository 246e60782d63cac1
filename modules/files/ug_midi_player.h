// "MIDI Player" (`ug_midi_player`): plays a Standard MIDI File into "MIDI Out" against the
// engine's sample clock. Open loads the file named by "File Name" (the disk, else the design's
// embedded file, through the engine's file service), sends a clock message and the events of
// tick 0, then Start (FA). All tracks (at most 50) play at once; the module has no per-sample
// work: it schedules Tick as a timed call at every tick that carries events or a clock message.
//
// Time: with a division in ticks per quarter, a tick lasts 60 / (division x bpm) s; the tempo
// comes from the file's tempo events (unless "Ignore MIDI tempo Changes") or from "Tempo"
// (10 V = 100 bpm, read at Open and at its state changes), clamped to 10 ... 300 bpm; a clock
// message every division / 24 ticks. With a time-code division a tick lasts 1 / (frames x ticks
// per frame) s whatever the tempo, and a clock goes out every (frames x ticks per frame) / 48
// ticks. Clock intervals are at least one tick. The exact sample time of each call is a double;
// the fraction is carried, so long files do not drift.
//
// Ticks are 64-bit. Each track plays up to its first malformed event. At the end: "Loop Mode"
// restarts at once; otherwise Stop (FC) goes out and the engine is asked to stop half a second
// later.
//
// Open loads and allocates; the scheduled calls run on the audio thread without allocating.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"
#include "modules/files/smf_file.h"

class ug_midi_player : public kit::Module<ug_midi_player> {
 public:
  enum PinId { kFileName = 0, kTempo = 1, kMidiOut = 2, kIgnoreTempo = 3, kLoopMode = 4 };
  static constexpr int kMaxTracks = 50;
  static const kit::ModuleType kType;

  void ListInterface(kit::PinList& pins) override;
  int Open() override;
  void OnPlugStateChange(SampleTime time, connector* wire, state_type state) override;

  // Loads the file and starts: a clock, the events of tick 0, then Start. Scheduled by Open at
  // its own sample, so that the pins hold their start-up values.
  void Begin();
  // Loads the file; 0 on success, 1 when there is nothing to play.
  int LoadFile();
  void Rewind();
  void Tick();
  void SetTempo(double bpm);
  void SetTempoFromPin();
  void SendChannelMessage(const wv::smf::Event& event);
  void SendSysex(const wv::smf::Event& event);
  void HandleMetaEvent(const wv::smf::Event& event);
  void StopEngine();

  double SamplesPerTick() const { return samples_per_tick_; }
  std::uint64_t ClockInterval() const { return clock_interval_; }
  int TrackCount() const { return track_count_; }

 private:
  static constexpr std::uint64_t kNoTick = UINT64_MAX;
  struct Track {
    wv::smf::TrackBytes bytes;
    wv::smf::TrackReader reader;
    wv::smf::Event next;  // the event due at next_tick
    std::uint64_t next_tick = 0;
    bool finished = true;
  };
  // Reads the track's next event; the track is finished when there is none.
  void Advance(Track& track);

  std::vector<std::uint8_t> file_;
  std::array<Track, kMaxTracks> tracks_{};
  int track_count_ = 0;
  std::uint16_t division_ = 0;
  int time_code_ = 0;  // ticks per second of a time-code division; 0 for ticks per quarter
  double samples_per_tick_ = 0.0;
  double fraction_ = 0.0;
  std::uint64_t next_wake_tick_ = 0;
  std::uint64_t next_clock_tick_ = 0;
  std::uint64_t clock_interval_ = 4;
  std::uint64_t current_tick_ = 0;
  SampleTime pass_start_ = 0;  // the sample time of the present pass's tick 0
  bool stop_sent_ = false;
  bool ignore_tempo_ = false;
  bool loop_mode_ = false;
  std::u16string file_name_;
  midi_output midi_out_;
};
