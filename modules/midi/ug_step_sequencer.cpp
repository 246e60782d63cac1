/*
 * Plays patterns of MIDI events tick by tick, timed either by scheduled calls or by the clock
 * messages arriving at the input. Each tick takes over a newer pattern set if one was handed over,
 * sends a MIDI clock, plays the events that are due and, at a bar's end, chooses the next bar. Two
 * cursors read from two bar buffers that hold copies of the patterns, so the tail of one bar can
 * sound while the next begins. Notes are transposed on their way out and recorded as sounding,
 * which lets a stop or restart end them. Open prepares the output, the tempo and the first bar
 * before a tick can run.
 */
#include "modules/midi/ug_step_sequencer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/audio_master_interface.h"
#include "engine/float_to_int.h"
#include "engine/module_registry.h"
#include "engine/wavoric_event.h"
#include "modules/common/meter_timer.h"

namespace ug_step_sequencer_cpp {
namespace {

// Used by SetTempo while there is no master or its rate is not above 0.
constexpr float kDefaultRate = 44100.0f;

// Status in the low byte, then the data bytes: 0x90, 60, 100 gives 0x643C90. The masks keep a
// value from spilling into its neighbour.
std::uint32_t Pack(int status, int data1, int data2) {
  return static_cast<std::uint32_t>(status & 0xFF) | static_cast<std::uint32_t>(data1 & 0xFF) << 8 |
         static_cast<std::uint32_t>(data2 & 0xFF) << 16;
}

// Transposing can leave the MIDI range: 120 + 12 is sent as 127. Note-on and note-off are limited
// alike, so they still match.
int LimitNote(int note) { return std::clamp(note, 0, 127); }

}  // namespace
}  // namespace ug_step_sequencer_cpp

ug_step_sequencer::ug_step_sequencer() {
  // With no note marked as sounding, a stray note-off sends nothing.
  note_offsets_.fill(kNotSounding);
  SetTempo(120.0f);
}

// Pins.
void ug_step_sequencer::ListInterface(kit::PinList& pins) {
  kit::Declare(
      pins, {
                kit::EnumIn(u"Channel", &channel_, u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                            IO_NON_LINEAR_AUDIO_IN | IO_IGNORE_PATCH_CHANGE)
                    .Default(u"-1")
                    .Notes(u"MIDI Channel"),
                kit::MidiIn(u"MIDI In")
                    .Default(u"0")
                    .Notes(u"Used to Sync tempo to an external MIDI clock source."),
                kit::BoolIn(u"Ignore Program Change", &ignoreProgramChange, IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Prevents this responding to patch changes from 'Patch Select' module"),
                kit::MidiOut(u"MIDI Out", &midi_out_)
                    .Default(u"")
                    .Notes(u"Connect this to a Synth.  Also outputs MIDI time sync info."),
                kit::EnumIn(u"Clock Sync", &clock_sync_, u"Internal,MIDI In", IO_MINIMISED)
                    .Default(u"0")
                    .Notes(u"Synchronise Timing to MIDI Input, or Self-Generate Timing"),
            });
}

// State.
int ug_step_sequencer::Open() {
  const int result = ug_base::Open();
  midi_out_.SetPlug(GetPlug(kMidiOut));
  // There are no samples to write; the work is done in events and scheduled calls.
  SetProcess(&ug_base::SleepProcess);
  if (hand_over_ != nullptr) {
    hand_over_->TakeChanged();
    patterns_ = hand_over_->Acquire();
  }
  SetTempo(patterns_ != nullptr ? patterns_->tempo : 120.0f);
  // The first tick depends on these before their values arrive as events at time 0.
  clock_sync_ = meter::StartingValue(GetPlug(kClockSync), clock_sync_);
  channel_ = meter::StartingValue(GetPlug(kChannel), channel_);
  current_bar_ = 0;
  song_position_ = 0;
  song_next_ = 0;
  song_finished_ = false;
  running_ = 0;
  // Needs the set and the song fields above, and must come before the first tick, which reads the
  // current bar's length.
  NextBar();
  internal_clock_ = clock_sync_ == kInternal;
  if (internal_clock_) ScheduleCall(clock, &ug_step_sequencer::StartInternalClock);
  return result;
}

// The Start message first, then the first tick, at the same sample.
void ug_step_sequencer::StartInternalClock() {
  // The setting may have changed between Open's scheduling and this call; clearing the flag lets a
  // later switch start the clock.
  if (clock_sync_ != kInternal) {
    internal_clock_ = false;
    return;
  }
  SendStatus(0xFA);
  Tick();
}

// A switch to the internal clock while it is stopped starts it ticking from here.
void ug_step_sequencer::OnPlugStateChange(SampleTime, connector*, state_type) {
  // While internal_clock_ is true a tick is already scheduled, and a second one would start
  // another chain of ticks beside it.
  if (clock_sync_ == kInternal && !internal_clock_ && (flags & UGF_OPEN) != 0) {
    internal_clock_ = true;
    ScheduleCall(clock, &ug_step_sequencer::Tick);
  }
}

void ug_step_sequencer::SetTempo(float bpm) {
  // Written as a negated test so that a NaN tempo also becomes 1.
  if (!(bpm > 1.0f)) {
    bpm = 1.0f;
  } else if (bpm >= 300.0f) {
    bpm = 300.0f;
  }
  const float rate = master != nullptr && master->GetSampleRate() > 0.0f
                         ? master->GetSampleRate()
                         : ug_step_sequencer_cpp::kDefaultRate;
  // At 44100 Hz, 120 bpm and 24 ticks per beat this is 44100 / 48 = 918.75 samples; Tick carries
  // the fraction.
  samples_per_tick_ = rate / (bpm / 60.0f * kTicksPerBeat);
}

void ug_step_sequencer::SendStatus(std::uint8_t status) { midi_out_.Send(clock, status); }

// A newer set from the design object: its tempo at once, its patterns at the next bar.
void ug_step_sequencer::TakeNewerPatterns() {
  if (hand_over_ == nullptr || !hand_over_->TakeChanged()) return;
  const wv::RenderedPatterns* newer = hand_over_->Acquire();
  // Without a set the old one stays in use, with its tempo.
  if (newer == nullptr) return;
  patterns_ = newer;
  SetTempo(patterns_->tempo);
  reload_ = true;
}

// Process.
void ug_step_sequencer::Tick() {
  // Done first so that a new tempo already sets the wait scheduled at the end of this tick.
  TakeNewerPatterns();
  SendStatus(0xF8);
  const int channel = Channel();
  PlayCursor(cursor_b_, channel);
  PlayCursor(cursor_a_, channel);

  // The beat flashes for half a beat every two beats of the bar.
  const int phase = tick_ % 48;
  if (phase == 0 || phase == 12) {
    beat_ = phase == 0 ? 100 : 0;
    if (hand_over_ != nullptr) hand_over_->SetBeatValue(beat_);
    RequestUiRefresh();
  }
  // A bar ends when the count reaches or passes its length (an empty pattern's bar is 0 long).
  if (++tick_ >= bars_[static_cast<std::size_t>(current_bar_)].length) NextBar();

  // Read anew each tick: after a switch to MIDI sync nothing more is scheduled, and the chain ends
  // here.
  internal_clock_ = clock_sync_ == kInternal;
  if (internal_clock_) {
    const float exact = samples_per_tick_ + fraction_;
    const float whole = std::floor(exact);
    // The remainder is carried over so that rounding does not drift. At 918.75 samples per tick
    // the steps are 918, 919, 919, 919, together exactly four ticks.
    fraction_ = exact - whole;
    // At least one sample, so the clock always moves on.
    const SampleTime step = whole >= 1.0f ? TruncateSaturate32(whole) : 1;
    ScheduleCall(clock + step, &ug_step_sequencer::Tick);
  }
}

bool ug_step_sequencer::HasNode(const Cursor& cursor) const {
  return cursor.bar >= 0 && cursor.next < bars_[static_cast<std::size_t>(cursor.bar)].count;
}

// An event's delta counts ticks since the event before it. With delta 6, a bar's first event waits
// through ticks 0 to 5 and plays on tick 6; events with delta 0 follow within the same tick.
void ug_step_sequencer::PlayCursor(Cursor& cursor, int channel) {
  while (HasNode(cursor)) {
    const wv::MidiBarEvent& event =
        bars_[static_cast<std::size_t>(cursor.bar)].events[static_cast<std::size_t>(cursor.next)];
    if (event.delta > cursor.waited) {
      ++cursor.waited;
      return;
    }
    ++cursor.next;
    cursor.waited = 0;
    if (event.message == 0) return;  // an event that sends nothing ends this cursor's tick
    SendTransformed(event.message, channel);
  }
}

void ug_step_sequencer::SendTransformed(std::uint32_t message, int channel) {
  const int status = static_cast<int>(message & 0xFF);
  const int note = static_cast<int>((message >> 8) & 0xFF);
  const int data2 = static_cast<int>((message >> 16) & 0xFF);
  if (status >= 0xF0) {
    midi_out_.Send(clock, message);
    return;
  }
  if (status < 0x80) return;  // no status byte: nothing to send
  const int kind = status & 0xF0;
  if (kind == 0x80 || kind == 0x90) {
    // Also guards the index below, since the masked byte can be as large as 255.
    if (note > 127) return;  // not a note
    int& offset = note_offsets_[static_cast<std::size_t>(note)];
    if (kind == 0x80) {
      if (offset == kNotSounding) return;  // that note is not sounding
      midi_out_.Send(clock,
                     ug_step_sequencer_cpp::Pack(
                         0x80 | channel, ug_step_sequencer_cpp::LimitNote(note + offset), data2));
      offset = kNotSounding;
    } else {
      // The offset is stored under the untransposed note so that the note-off repeats it even if
      // transpose_ has changed. Note 60 started at +5 sounds as 65, and its note-off sends 65
      // although the transposition is +7 by then.
      offset = transpose_;
      midi_out_.Send(
          clock, ug_step_sequencer_cpp::Pack(
                     0x90 | channel, ug_step_sequencer_cpp::LimitNote(note + transpose_), data2));
    }
    return;
  }
  midi_out_.Send(clock, ug_step_sequencer_cpp::Pack(kind | channel, note, data2));
}

// Runs at the end of a bar's last tick, so the new bar's first events play on the following tick.
void ug_step_sequencer::NextBar() {
  tick_ = 0;
  int pattern = patterns_ != nullptr ? patterns_->current_pattern : -1;
  if (patterns_ != nullptr && patterns_->song_mode && !song_finished_) {
    // song_next_ stops at kSongLength, the position past the table that ends the song.
    song_position_ = song_next_;
    if (song_next_ < wv::kSongLength) ++song_next_;
    // Past the table or at a negative entry the song ends with an empty bar.
    pattern = song_position_ < wv::kSongLength
                  ? patterns_->song[static_cast<std::size_t>(song_position_)]
                  : -1;
    if (pattern < 0) {
      // Later bars skip this block and take current_pattern.
      song_finished_ = true;
      reload_ = false;
    }
    if (hand_over_ != nullptr) hand_over_->SetSongPosition(std::min(song_position_, 99));
  }
  // The rest of the previous bar keeps playing on the other cursor.
  current_cursor_ = HasNode(cursor_a_) ? &cursor_b_ : &cursor_a_;
  // The same pattern without a reload replays the buffer it is in. Otherwise the buffers swap,
  // which spares the one the previous bar may still be playing from; the other may already hold
  // the pattern. A song 3, 5, 3, 5 thus renders each pattern once and then only swaps.
  if (bars_[static_cast<std::size_t>(current_bar_)].pattern != pattern || reload_) {
    current_bar_ = 1 - current_bar_;
    Bar& bar = bars_[static_cast<std::size_t>(current_bar_)];
    if (bar.pattern != pattern || reload_) {
      Render(bar, pattern);
      reload_ = false;
    }
  }
  *current_cursor_ = Cursor{current_bar_, 0, 0};
  RequestUiRefresh();
}

// Copies the pattern's bar from the newest set (the empty 6-tick bar without a set).
void ug_step_sequencer::Render(Bar& bar, int pattern) {
  bar.count = 0;
  bar.length = 6;
  bar.pattern = pattern;
  ++bars_rendered_;
  if (patterns_ == nullptr) return;
  const wv::MidiBar& source = patterns_->Bar(pattern);
  // The buffer has a fixed size: events beyond kMaxBarEvents are cut from the end of the bar and
  // counted in dropped_events_.
  const std::size_t n = std::min<std::size_t>(source.events.size(), kMaxBarEvents);
  std::copy_n(source.events.begin(), n, bar.events.begin());
  bar.count = static_cast<int>(n);
  bar.length = source.length;
  dropped_events_ += static_cast<int>(source.events.size() - n);
}

void ug_step_sequencer::HandleEvent(WavoricEvent* event) {
  // parm2 is the message length; only messages of 1 to 4 bytes fit in parm3, where they lie in
  // memory order.
  if (event->eventType == UET_EVENT_MIDI && event->parm2 > 0 && event->parm2 < 5) {
    std::uint8_t bytes[4];
    static_assert(sizeof bytes == sizeof event->parm3);
    std::memcpy(bytes, &event->parm3, sizeof bytes);
    OnMidiMessage(bytes, event->parm2);
    return;
  }
  ug_base::HandleEvent(event);
}

void ug_step_sequencer::OnMidiMessage(const std::uint8_t* bytes, int length) {
  const std::uint8_t status = bytes[0];
  if (status >= 0xF0) {
    if (clock_sync_ != kMidiInSync) return;
    switch (status) {
      case 0xF8:
        // Clocks that arrive while stopped do not advance the pattern.
        if (running_ != 0) Tick();
        break;
      case 0xFA:
        running_ = 1;
        // Sends the note-offs of sounding notes ahead of the Start message.
        Restart();
        SendStatus(0xFA);
        break;
      case 0xFB:
        // Unlike Start, this rewinds nothing: the cursors and tick_ go on from where Stop left
        // them.
        running_ = 1;
        SendStatus(0xFB);
        break;
      case 0xFC:
        SendStatus(0xFC);
        running_ = 0;
        // A note-off still to come in the bar for a note ended here is dropped by SendTransformed.
        AllNotesOff();
        break;
      default:
        break;
    }
    return;
  }
  // Works in either sync mode. Key 60 means no shift and 72 means +12; notes already sounding keep
  // their own offset.
  if ((status & 0xF0) == 0x90 && length >= 2) transpose_ = (bytes[1] & 0x7F) - 60;
}

void ug_step_sequencer::AllNotesOff() {
  const int channel = Channel();
  for (int n = 0; n < 128; ++n) {
    int& offset = note_offsets_[static_cast<std::size_t>(n)];
    if (offset == kNotSounding) continue;
    midi_out_.Send(clock, ug_step_sequencer_cpp::Pack(
                              0x80 | channel, ug_step_sequencer_cpp::LimitNote(n + offset), 0));
    offset = kNotSounding;
  }
}

void ug_step_sequencer::Restart() {
  AllNotesOff();
  // Rewinds the bar now playing; the position in the song stays.
  current_cursor_->next = 0;
  current_cursor_->waited = 0;
  tick_ = 0;
}

// Registration, last. Both types make this module; they differ in their design objects.
const kit::ModuleType ug_step_sequencer::kType{
    .id = u"Step Sequencer",
    .class_name = u"ug_step_sequencer",
    .name_string_id = 444,
    .group_string_id = 32829,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};

const kit::ModuleType ug_step_sequencer::kDrumType{
    .id = u"Drum Sequencer",
    .class_name = u"ug_step_sequencer",
    .name_string_id = 446,
    .group_string_id = 32829,
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};

bool ug_step_sequencer::RegisterDrumSequencer(ModuleDatabase& registry) {
  kit::PinList pins;
  // This instance serves only to list the pins; the modules themselves come from the factory
  // passed below.
  std::make_unique<ug_step_sequencer>()->ListInterface(pins);
  return kit::detail::Register(registry, kDrumType, &kit::detail::NewModule<ug_step_sequencer>,
                               std::move(pins));
}
