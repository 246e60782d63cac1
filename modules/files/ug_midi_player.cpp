/*
 * Plays a loaded MIDI file through a chain of timed calls, each one scheduling the next. LoadFile
 * leaves every playing track with its first event read and the absolute tick it falls on. Tick
 * sends what is due at current_tick_, moves the tracks on, and schedules itself for the earliest
 * tick that has an event or a clock message. Tempo affects Tick only through samples_per_tick_,
 * which SetTempo rewrites for the pin and for the file's tempo events alike. Loading must come
 * first, since division_ and time_code_ decide how ticks become samples.
 */
#include "modules/files/ug_midi_player.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/audio_master_interface.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/uplug.h"
#include "kit/file_service.h"

namespace ug_midi_player_cpp {
namespace {

constexpr std::uint8_t kClock = 0xF8;
constexpr std::uint8_t kStart = 0xFA;
constexpr std::uint8_t kStop = 0xFC;
// A call is never scheduled further away than this (a file of huge deltas at a slow tempo).
constexpr double kLatestSample = 4.0e18;

}  // namespace
}  // namespace ug_midi_player_cpp

// The pins are declared in the order of PinId, whose values GetPlug is given. "Tempo" is bound to
// no member; SetTempoFromPin reads it from the plug.
void ug_midi_player::ListInterface(kit::PinList& pins) {
  kit::Declare(pins,
               {
                   kit::TextIn(u"File Name", &file_name_, IO_FILENAME)
                       .Default(u"popcorn")
                       .Metadata(u"mid")
                       .Notes(u"A MIDI filename(*.mid)"),
                   kit::AudioIn(u"Tempo", nullptr, IO_LINEAR_INPUT)
                       .Default(u"12")
                       .Metadata(u"16,5,16,5")
                       .Notes(u"10V = 100 bpm"),
                   kit::MidiOut(u"MIDI Out", &midi_out_).Default(u""),
                   kit::BoolIn(u"Ignore MIDI tempo Changes", &ignore_tempo_, IO_MINIMISED)
                       .Default(u"0")
                       .Notes(u"Tempo is usually set by the MIDI file, this setting overrides it."),
                   kit::BoolIn(u"Loop Mode", &loop_mode_, IO_MINIMISED)
                       .Default(u"0")
                       .Notes(u"Entire sequence loops from end, back to beginning"),
               });
}

int ug_midi_player::Open() {
  ug_base::Open();
  // The pins' start-up values arrive as events at this sample, ahead of this call.
  ScheduleCall(clock, &ug_midi_player::Begin);
  return 0;
}

void ug_midi_player::Begin() {
  // The order matters: SetTempo needs the division LoadFile reads, and Tick needs a tempo to time
  // its next call. A tempo event at tick 0 is handled inside Tick, so unless such events are
  // ignored it replaces the pin's tempo.
  if (LoadFile() != 0) return;
  SetTempoFromPin();
  Tick();
  midi_out_.Send(clock, ug_midi_player_cpp::kStart);
}

void ug_midi_player::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  // The values the pins hold at start-up arrive while the clock is at most 10.
  if (clock <= 10 || wire == nullptr) return;
  // The call already scheduled keeps its time. The new tempo counts from the next Tick on, until a
  // tempo event in the file replaces it.
  if (wire->to == GetPlug(kTempo)) {
    SetTempoFromPin();
  } else if (wire->to == GetPlug(kFileName)) {
    ShowMessage(u"Filename change will take effect next time you push 'Play'");
  }
}

int ug_midi_player::LoadFile() {
  // A failed load leaves no tracks and a division of 0, with which SetTempo does nothing, so later
  // changes of the tempo pin have no effect.
  track_count_ = 0;
  division_ = 0;
  file_.clear();
  IFileService* files = master != nullptr ? master->GetFileService() : nullptr;
  std::unique_ptr<wv::ByteSource> source =
      files != nullptr ? files->OpenForReading(file_name_, u"mid") : nullptr;
  std::optional<std::vector<std::uint8_t>> bytes;
  if (source != nullptr) bytes = wv::ReadWhole(*source, wv::smf::kMaxFileBytes);
  if (!bytes) {
    ShowMessage(u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: " +
                file_name_);
    return 1;
  }
  file_ = std::move(*bytes);
  wv::smf::Layout layout;
  if (wv::smf::ReadLayout(file_, &layout, kMaxTracks) != wv::smf::LayoutStatus::kOk) {
    file_.clear();
    ShowMessage(u"This is NOT a Standard MIDI File");
    if (master != nullptr) master->RequestStop();
    return 1;
  }
  // One message per load, however many unknown chunks the file has.
  if (layout.unknown_chunks > 0) ShowMessage(u"We've hit (and skipped over) an UNKNOWN CHUNK\n");
  // The smallest of the three counts wins: with 3 tracks found and 2 declared, 2 play.
  track_count_ = static_cast<int>(
      std::min<std::size_t>({layout.tracks.size(), layout.declared_tracks, kMaxTracks}));
  for (int i = 0; i < track_count_; ++i) tracks_[i].bytes = layout.tracks[i];
  division_ = layout.division;
  time_code_ = wv::smf::TimeCodeTicksPerSecond(division_);
  // A time-code tick has a fixed length, so it is set once here and SetTempo leaves it alone. At
  // 1000 ticks per second and 48000 Hz a tick is 48 samples and a clock goes out every 20 ticks.
  // The master cannot be null here, as the bytes came through its file service.
  if (time_code_ > 0) {
    clock_interval_ = std::max(1, time_code_ / 48);
    samples_per_tick_ = static_cast<double>(master->GetSampleRate()) / time_code_;
  } else {
    // 480 ticks per quarter give 20; a division below 24 would give 0, and next_clock_tick_ would
    // then never move past the current tick.
    clock_interval_ = std::max(1, division_ / 24);
  }
  Rewind();
  return 0;
}

// Deltas count from the previous event of the same track, so adding them up gives absolute ticks:
// deltas 0, 96, 96 fall on 0, 96, 192.
void ug_midi_player::Advance(Track& track) {
  const std::uint64_t tick = track.next_tick;
  track.finished = !track.reader.Next(&track.next);
  if (!track.finished) track.next_tick = tick + track.next.delta;
}

void ug_midi_player::Rewind() {
  for (int i = 0; i < track_count_; ++i) {
    Track& track = tracks_[i];
    track.reader = wv::smf::TrackReader(track.bytes);
    track.next_tick = 0;
    Advance(track);
  }
  fraction_ = 0.0;
  next_wake_tick_ = current_tick_ = next_clock_tick_ = 0;
  pass_start_ = clock;
  stop_sent_ = false;
}

void ug_midi_player::Tick() {
  // The clock goes out ahead of the events that share its tick.
  if (next_clock_tick_ == current_tick_) {
    midi_out_.Send(clock, ug_midi_player_cpp::kClock);
    next_clock_tick_ += clock_interval_;
  }
  SampleTime restart_delay = 0;
  // This holds for clock-only calls too, because the end of Tick lowers next_wake_tick_ to the
  // clock's tick. The scan then sends nothing and finds the next event tick again.
  if (next_wake_tick_ == current_tick_) {
    next_wake_tick_ = kNoTick;
    for (int i = 0; i < track_count_; ++i) {
      Track& track = tracks_[i];
      // Events of one tick go out track by track, in file order within a track. A tempo event
      // among them already sets the length of the wait computed below.
      while (!track.finished && track.next_tick <= current_tick_) {
        switch (track.next.kind) {
          case wv::smf::EventKind::kChannel:
            SendChannelMessage(track.next);
            break;
          case wv::smf::EventKind::kSysex:
          case wv::smf::EventKind::kEscape:
            SendSysex(track.next);
            break;
          case wv::smf::EventKind::kMeta:
            HandleMetaEvent(track.next);
            break;
        }
        Advance(track);
      }
      if (!track.finished) next_wake_tick_ = std::min(next_wake_tick_, track.next_tick);
    }
    if (next_wake_tick_ == kNoTick) {
      if (loop_mode_) {
        // A sequence that lasts no sample at all restarts one sample later, not forever at this
        // one.
        restart_delay = clock == pass_start_ ? 1 : 0;
        Rewind();
        // Rewind set this to the present sample; the next pass really begins after the delay. An
        // empty pass at sample 100 restarts at 101, and is compared with 101 there.
        pass_start_ = clock + restart_delay;
      } else if (!stop_sent_) {
        // Clock messages go on until the engine stops, and each of those calls comes through here
        // again; the flag keeps Stop and the stop request to one each.
        stop_sent_ = true;
        midi_out_.Send(clock, ug_midi_player_cpp::kStop);
        const float rate = master != nullptr ? master->GetSampleRate() : 0.0f;
        ScheduleCall(clock + TruncateSaturate32(rate * 0.5f), &ug_midi_player::StopEngine);
      }
    }
  }
  next_wake_tick_ = std::min(next_clock_tick_, next_wake_tick_);
  const std::uint64_t delta = next_wake_tick_ - current_tick_;
  // At 44100 Hz, 120 bpm and 480 ticks per quarter a tick is 45.9375 samples, so 20 ticks take
  // 918.75. The call comes 918 samples later and 0.75 is carried, which makes the next wait 919.5.
  const double exact = static_cast<double>(delta) * samples_per_tick_ + fraction_;
  const double whole = std::floor(std::min(exact, ug_midi_player_cpp::kLatestSample));
  fraction_ = exact - whole;
  ScheduleCall(clock + restart_delay + static_cast<SampleTime>(whole), &ug_midi_player::Tick);
  // From here until the scheduled call runs, this names the tick of that call, not the one just
  // played.
  current_tick_ = next_wake_tick_;
}

// Division x bpm / 60 is ticks per second: 480 at 120 bpm gives 960, or 50 samples per tick at
// 48000 Hz.
void ug_midi_player::SetTempo(double bpm) {
  if (time_code_ > 0 || division_ == 0 || master == nullptr) return;
  bpm = std::clamp(bpm, 10.0, 300.0);
  samples_per_tick_ = master->GetSampleRate() / (division_ * bpm / 60.0);
}

void ug_midi_player::SetTempoFromPin() {
  const UPlug* tempo = GetPlug(kTempo);
  if (tempo == nullptr) return;
  // To the precision a single-precision sample carries (1/10000 bpm), so that 12 V, which the
  // pin holds as 1.2000000477, is 120 bpm exactly.
  SetTempo(std::round(1.0e6 * tempo->GetCurrentSample()) / 1.0e4);
}

// The status goes in the low byte and the data above it: 90 3C 64 becomes 0x643C90. With one data
// byte the third stays 0.
void ug_midi_player::SendChannelMessage(const wv::smf::Event& event) {
  const std::uint32_t message = event.status | (std::uint32_t{event.data[0]} << 8) |
                                (event.data_size > 1 ? std::uint32_t{event.data[1]} << 16 : 0);
  midi_out_.Send(clock, message);
}

void ug_midi_player::SendSysex(const wv::smf::Event& event) {
  // F0 and F7 events both go out as a message starting with F0.
  static constexpr std::uint8_t kSysexStart = 0xF0;
  midi_out_.SendBytes(clock, &kSysexStart, 1, event.payload.data(),
                      static_cast<int>(event.payload.size()));
}

void ug_midi_player::HandleMetaEvent(const wv::smf::Event& event) {
  if (event.meta_type != 0x51 || ignore_tempo_ || event.payload.size() < 3) return;
  const std::uint32_t microseconds = (std::uint32_t{event.payload[0]} << 16) |
                                     (std::uint32_t{event.payload[1]} << 8) | event.payload[2];
  // A tempo of 0 microseconds per quarter is no tempo: the previous one stays.
  if (microseconds == 0) return;
  // The integer division gives whole bpm: 500000 microseconds are 120, and 461538 are 130.
  SetTempo(static_cast<double>(60000000u / microseconds));
}

void ug_midi_player::StopEngine() {
  if (master != nullptr) master->RequestStop();
}

const kit::ModuleType ug_midi_player::kType{
    .id = u"MIDI Player",
    .class_name = u"ug_midi_player",
    .name_string_id = 408,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW,
};
