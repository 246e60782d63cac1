/*
 * Keeps the songs and patterns of the step sequencers, loads them from stored designs, and turns
 * the newer kind's steps into MIDI bars with delta times. In CStepSeq2 the edit hook
 * OnPatternEdited leads to PublishPatterns, which renders all 32 patterns through the virtual
 * RenderPattern and gives the finished set to the hand-over. Playback comes back the other way:
 * Refresh polls the hand-over and moves the song position, which selects the pattern to show.
 * Loading and SetStep only fill tables, so a publication has to follow before the run-time module
 * sees the change. CStepSeq stands apart and only loads.
 */
#include "document/sequencer.h"

#include <algorithm>

#include "document/file_version.h"
#include "platform/archive/archive.h"

namespace sequencer_cpp {
namespace {

// The class records below hold this function's address, so each class named there needs a public
// default constructor.
template <typename T>
std::unique_ptr<wv::Serializable> MakeObject() {
  return std::make_unique<T>();
}

constexpr int kNoPattern = -1;
constexpr int kTicksPerStep = 6;

// A stored count of records of at least `bytes_each` bytes: a negative count reads none, and a
// count the remaining bytes cannot hold fails before anything is read.
int ReadStoredCount(wv::Archive& archive, std::size_t bytes_each) {
  const std::int32_t count = archive.ReadInt();
  if (count <= 0) return 0;
  archive.CheckCount(static_cast<std::uint64_t>(count), bytes_each);
  return count;
}

// A song entry as the sequencer keeps it: a pattern 0..31, else no pattern.
int SongEntry(std::int32_t stored) {
  return stored >= 0 && stored < CPattSeq::kPatterns ? stored : kNoPattern;
}

// The song's stored count and entries; entries beyond the song are read and dropped.
template <std::size_t N>
void ReadSong(wv::Archive& archive, std::array<int, N>& song) {
  // A short stored song leaves the rest alone: with 3 entries stored, positions 3 and up keep the
  // values from construction. Surplus entries must still be consumed, or the next field would be
  // read from the wrong place.
  const int entries = ReadStoredCount(archive, 4);
  for (int i = 0; i < entries; ++i) {
    const int entry = SongEntry(archive.ReadInt());
    if (static_cast<std::size_t>(i) < N) song[static_cast<std::size_t>(i)] = entry;
  }
}

int ClampLength(int steps) { return std::clamp(steps, 0, CPattSeq::kMaxSteps); }

// The song as it is at construction: position 0 plays pattern 1, the rest nothing.
template <std::size_t N>
void ResetSong(std::array<int, N>& song) {
  // Zero is a valid pattern number, so an empty song has to be filled with -1 explicitly.
  song.fill(kNoPattern);
  song[0] = 1;
}

}  // namespace
}  // namespace sequencer_cpp

// PackMidi(0x90, 48, 100) gives 0x643090. The masks wrap rather than limit: a velocity of 128
// becomes 0, not 127.
std::uint32_t PackMidi(int status, int data1, int data2) {
  return static_cast<std::uint32_t>(status & 0xFF) | static_cast<std::uint32_t>(data1 & 0x7F) << 8 |
         static_cast<std::uint32_t>(data2 & 0x7F) << 16;
}

// CPattSeq

CPattSeq::CPattSeq() {
  SetPatchCountField(0);
  sequencer_cpp::ResetSong(song_);
}

CPattSeq::CPattSeq(Module_Info* type, int panel_kind) : CControl(type), panel_kind_(panel_kind) {
  SetPatchCountField(0);
  sequencer_cpp::ResetSong(song_);
}

CPattSeq::~CPattSeq() = default;

const wv::ClassRecord& CPattSeq::RuntimeClass() {
  // Built on the first call. Asking the base class for its record through a function as well means
  // the order of static initialisation across source files does not matter.
  static const wv::ClassRecord record{"CPattSeq", 1, false, &CControl::RuntimeClass(),
                                      &sequencer_cpp::MakeObject<CPattSeq>};
  return record;
}

void CPattSeq::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  // Goes straight to the CUG part, because the stored form has nothing between that part and the
  // fields below.
  CUG::Serialize(archive);
  const int version = get_file_version();
  if (version < 18) archive.ReadBytes(16);
  archive.ReadInt();
  tempo_ = archive.ReadFloat();
  song_mode_ = archive.ReadInt() != 0;
  sequencer_cpp::ReadSong(archive, song_);
  // Older designs keep the current pattern from construction, which is 0 here but 1 in a
  // CStepSeq2.
  if (version > 24)
    current_pattern_ = std::clamp(archive.ReadInt(), sequencer_cpp::kNoPattern, kPatterns - 1);
  if (version >= 111000) SetRect(VIEW_PANEL, ReadViewRect(archive));
}

int CPattSeq::GetSongEntry(int position) const {
  return position >= 0 && position < kSongLength ? song_[static_cast<std::size_t>(position)]
                                                 : sequencer_cpp::kNoPattern;
}

int CPattSeq::GetPatternLength(int pattern) const {
  return pattern >= 0 && pattern < kPatterns ? lengths_[static_cast<std::size_t>(pattern)] : 0;
}

// Changes the table and calls no hook, so loading and copying can use it for many patterns without
// rendering each time.
void CPattSeq::SetStoredPatternLength(int pattern, int steps) {
  if (pattern >= 0 && pattern < kPatterns) {
    lengths_[static_cast<std::size_t>(pattern)] = sequencer_cpp::ClampLength(steps);
  }
}

void CPattSeq::CopyPattern(int source, int first, int last) {
  if (last < first || source < 0 || source >= kPatterns) return;
  // CopyPattern(3, -2, 40) writes patterns 0..31. A range wholly outside, such as 40..50, becomes
  // 40..31 and the loop does not run.
  first = std::max(first, 0);
  last = std::min(last, kPatterns - 1);
  for (int p = first; p <= last; ++p) SetStoredPatternLength(p, GetPatternLength(source));
}

void CPattSeq::SetPatternLength(int steps) {
  if (current_pattern_ < 0 || current_pattern_ >= kPatterns) return;
  SetStoredPatternLength(current_pattern_, steps);
  OnPatternEdited(current_pattern_);
}

void CPattSeq::ClearPattern(bool refresh) {
  // The call is virtual: in a CStepSeq2 it also pulls the selected step into the new length, and
  // the hook behind it publishes.
  if (current_pattern_ >= 0 && current_pattern_ < kPatterns) SetPatternLength(16);
}

void CPattSeq::SelectPattern(int pattern) {
  if (pattern == current_pattern_) return;
  pattern = std::min(pattern, kPatterns - 1);
  const int old = current_pattern_;
  current_pattern_ = pattern;
  // In song mode the choice is written into the song and OnPatternEdited is not called, so
  // following a running song from Refresh does not render everything again at each new position.
  if (song_mode_) {
    song_[static_cast<std::size_t>(song_position_)] =
        pattern < 0 ? sequencer_cpp::kNoPattern : pattern;
  } else {
    OnPatternEdited(pattern);
  }
  OnCurrentPatternChanged(old < 0 || pattern < 0);
}

void CPattSeq::SetSongPosition(int position) {
  if (position == song_position_) return;
  // The position must move before SelectPattern, which writes its argument to the song at
  // song_position_. With the old position still set, the old entry would be overwritten by the new
  // one's pattern.
  song_position_ = std::clamp(position, 0, kSongLength - 1);
  SelectPattern(song_[static_cast<std::size_t>(song_position_)]);
  OnDisplayChanged();
}

void CPattSeq::SetTempo(float bpm) {
  tempo_ = bpm;
  OnDisplayChanged();
  // The tempo travels in the same set as the patterns, so a change of tempo needs the edit hook
  // too.
  OnPatternEdited(current_pattern_);
}

ug_base* CPattSeq::CreateDspObject() {
  ug_base* module = CUG::CreateDspObject();
  if (module == nullptr) return nullptr;
  // Only a module with this interface takes the hand-over. It receives a pointer to this object's
  // member, not a copy.
  if (auto* player = dynamic_cast<wv::IPatternHandOverUser*>(module))
    player->SetPatternHandOver(&hand_over_);
  // Song mode starts from position 0. SelectPattern does not publish in this mode, so the rewind
  // has to come before the OnPatternEdited below, which then carries the right current pattern.
  if (song_mode_) {
    if (song_position_ != 0) {
      song_position_ = 0;
      SelectPattern(song_[0]);
      OnDisplayChanged();
    }
    started_ = true;
  }
  OnPatternEdited(current_pattern_);
  return module;
}

void CPattSeq::Refresh() {
  if (GetDspObject() == nullptr) return;
  // A beat value of 50 shows as 0.5. Without a run-time module the last value stays.
  beat_indicator_ = static_cast<float>(hand_over_.GetBeatValue()) * 0.01f;
  if (song_mode_) SetSongPosition(hand_over_.GetSongPosition());
}

void CPattSeq::PublishPatterns() {
  auto set = std::make_unique<wv::RenderedPatterns>();
  set->tempo = tempo_;
  set->song_mode = song_mode_;
  // SelectPattern limits only the upper end, so current_pattern_ may be any negative number; the
  // published set uses just -1 for none.
  set->current_pattern = std::clamp(current_pattern_, sequencer_cpp::kNoPattern, kPatterns - 1);
  for (std::size_t i = 0; i < set->song.size(); ++i)
    set->song[i] = sequencer_cpp::SongEntry(song_[i]);
  for (int p = 0; p < kPatterns; ++p) {
    wv::MidiBar& bar = set->bars[static_cast<std::size_t>(p)];
    bar.pattern = p;
    // The set is new, so each bar arrives without events, as RenderPattern expects.
    RenderPattern(p, &bar);
  }
  set->none.length = sequencer_cpp::kTicksPerStep;
  // Ownership moves to the hand-over; later edits build another set and leave this one alone.
  hand_over_.Publish(std::move(set));
}

// CStepSeq2

CStepSeq2::CStepSeq2() { ClearSteps(); }

CStepSeq2::CStepSeq2(Module_Info* type) : CPattSeq(type, 0) { ClearSteps(); }

// Every pattern 16 steps of note 48, velocity 100, modulation 0, no tie; pattern 1 current.
void CStepSeq2::ClearSteps() {
  for (int p = 0; p < kPatterns; ++p) {
    SetStoredPatternLength(p, 16);
    steps_[static_cast<std::size_t>(p)].fill(Step{});
  }
  // Sets the field directly, so no hook runs and nothing is published during construction.
  SetCurrentPatternField(1);
  selected_step_ = 0;
}

const wv::ClassRecord& CStepSeq2::RuntimeClass() {
  static const wv::ClassRecord record{"CStepSeq2", 1, false, &CPattSeq::RuntimeClass(),
                                      &sequencer_cpp::MakeObject<CStepSeq2>};
  return record;
}

void CStepSeq2::Serialize(wv::Archive& archive) {
  CPattSeq::Serialize(archive);
  const int version = get_file_version();
  // The size of one stored step: 20 bytes at version 14, 16 at version 18, 20 again from version
  // 23. It must match the reads below, as the count check relies on it.
  const std::size_t step_bytes = 16 + (version >= 23 ? 4 : 0) + (version == 14 ? 4 : 0);
  for (int p = 0; p < kPatterns; ++p) {
    const int length = sequencer_cpp::ReadStoredCount(archive, step_bytes);
    for (int i = 0; i < length; ++i) {
      Step step;
      step.note = archive.ReadInt();
      step.velocity = archive.ReadInt();
      // Modulation is stored before the step value, the reverse of their order in Step.
      step.modulation = archive.ReadInt();
      step.step_value = archive.ReadInt();
      if (version >= 23) step.tie = archive.ReadInt() != 0;
      if (version == 14) archive.ReadInt();
      if (i < kMaxSteps) steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = step;
    }
    SetStoredPatternLength(p, length);
  }
}

// The limit is the table, not the pattern's length, so steps beyond the length can still be read
// and written.
CStepSeq2::Step CStepSeq2::GetStep(int pattern, int step) const {
  if (pattern < 0 || pattern >= kPatterns || step < 0 || step >= kMaxSteps) return Step{};
  return steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

void CStepSeq2::SetStep(int pattern, int step, const Step& value) {
  if (pattern < 0 || pattern >= kPatterns || step < 0 || step >= kMaxSteps) return;
  steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)] = value;
}

void CStepSeq2::CopyPattern(int source, int first, int last) {
  CPattSeq::CopyPattern(source, first, last);
  // The base method's early return does not stop this one, so the checks are repeated before the
  // table is indexed.
  if (last < first || source < 0 || source >= kPatterns) return;
  first = std::max(first, 0);
  last = std::min(last, kPatterns - 1);
  for (int p = first; p <= last; ++p) {
    steps_[static_cast<std::size_t>(p)] = steps_[static_cast<std::size_t>(source)];
  }
}

void CStepSeq2::SetPatternLength(int steps) {
  // With step 12 selected, a new length of 8 selects step 7, and a length of 0 gives -1, raised to
  // 0. Steps cut off keep their data and return when the pattern is lengthened.
  selected_step_ = std::max(std::min(selected_step_, steps - 1), 0);
  CPattSeq::SetPatternLength(steps);
}

void CStepSeq2::ClearPattern(bool refresh) {
  CPattSeq::ClearPattern(refresh);
  const int current = GetCurrentPattern();
  if (current >= 0 && current < kPatterns) steps_[static_cast<std::size_t>(current)].fill(Step{});
  if (refresh) OnDisplayChanged();
  // The base call has already published the new length with the old steps; this second publication
  // carries the cleared ones.
  OnPatternEdited(current);
}

void CStepSeq2::SelectStep(int step) {
  const int current = GetCurrentPattern();
  if (current < 0) return;
  // The inner max keeps the upper bound at 0 for an empty pattern, since std::clamp is undefined
  // when the upper bound is below the lower.
  selected_step_ = std::clamp(step, 0, std::max(GetPatternLength(current) - 1, 0));
}

// A plain note lasts 5 of its step's 6 ticks; a tied note is held into the following steps of
// the same pitch and ends 5 ticks into the first of them without a tie (7 ticks after the start
// of the last step when the pattern ends tied). Controller 1 is written when the modulation
// changes.
void CStepSeq2::RenderPattern(int pattern, wv::MidiBar* bar) {
  if (bar == nullptr) return;
  if (pattern < 0 || pattern >= kPatterns) {
    bar->length = sequencer_cpp::kTicksPerStep;
    return;
  }
  const int length = GetPatternLength(pattern);
  if (length <= 0) {
    bar->length = 0;
    return;
  }
  const auto& steps = steps_[static_cast<std::size_t>(pattern)];
  // t is the tick where the current step starts and tl the tick of the last event written, so t -
  // tl is the delta. Each write at a new tick must move tl along. Two plain steps give a note-off
  // at tick 5, then a note-on with delta 1 at tick 6.
  int t = 0;
  int tl = 0;
  // The latest tied step whose note still sounds; its velocity goes into the note-off.
  const Step* held = nullptr;
  // Matches no value in 0..127, so the first step writes its controller value even when that is 0.
  int modulation = -1;
  auto write = [&](int delta, std::uint32_t message) {
    bar->events.push_back(wv::MidiBarEvent{delta, 0, message});
  };
  for (int i = 0; i < length; ++i) {
    const Step& s = steps[static_cast<std::size_t>(i)];
    if (s.modulation != modulation) {
      write(t - tl, PackMidi(0xB0, 1, s.modulation));
      tl = t;
    }
    if (s.note >= 0) {
      // A new pitch starts before the held one ends, both at the same tick, so the notes overlap.
      // For a tied 48 followed by a plain 50: on 50 with delta 6, off 48 with delta 0, off 50 with
      // delta 5, and a bar of 12 ticks. The same pitch gets no second note-on.
      if (held == nullptr || held->note != s.note) {
        write(t - tl, PackMidi(0x90, s.note, s.velocity));
        tl = t;
        if (held != nullptr) {
          write(0, PackMidi(0x80, held->note, held->velocity));
          held = nullptr;
        }
      }
      if (s.tie) {
        held = &s;
      } else {
        write(t + 5 - tl, PackMidi(0x80, s.note, s.velocity));
        tl = t + 5;
        held = nullptr;
      }
    } else if (held != nullptr) {
      // A rest ends the held note at the rest's own start.
      write(t - tl, PackMidi(0x80, held->note, held->velocity));
      held = nullptr;
      tl = t;
    }
    modulation = s.modulation;
    // Not advanced after the last step, so t stays at that step's start: 90 for 16 steps. The bar
    // is then 96 ticks, or 97 when it ends tied, to reach the late note-off.
    if (i != length - 1) t += sequencer_cpp::kTicksPerStep;
  }
  if (held != nullptr) {
    write(t + 7 - tl, PackMidi(0x80, held->note, held->velocity));
    bar->length = t + 7;
  } else {
    bar->length = t + sequencer_cpp::kTicksPerStep;
  }
}

CUG* CreateStepSeq2DesignObject(Module_Info* type) { return new CStepSeq2(type); }

// CStepSeq

CStepSeq::CStepSeq() {
  // Unlike a CPattSeq, this song starts with no pattern at position 0 either.
  song_.fill(sequencer_cpp::kNoPattern);
  lengths_[0] = 8;
}

const wv::ClassRecord& CStepSeq::RuntimeClass() {
  static const wv::ClassRecord record{"CStepSeq", 1, false, &CUG::RuntimeClass(),
                                      &sequencer_cpp::MakeObject<CStepSeq>};
  return record;
}

void CStepSeq::Serialize(wv::Archive& archive) {
  if (archive.IsStoring()) archive.Fail(wv::kArchiveWriteOnly);
  CUG::Serialize(archive);
  const int version = get_file_version();
  panel_rect_ = ReadViewRect(archive);
  // Each pattern stores at least its 4-byte length, which gives the smallest size for the count
  // check.
  const int patterns = sequencer_cpp::ReadStoredCount(archive, 4);
  tempo_ = archive.ReadFloat();
  const std::size_t step_bytes = version == 14 ? 20 : 16;
  for (int p = 0; p < patterns; ++p) {
    const int length = sequencer_cpp::ReadStoredCount(archive, step_bytes);
    for (int i = 0; i < length; ++i) {
      // Starts from the step already in the table so that the fifth word, which is not read,
      // survives the write back.
      Step step = p < 32 && i < 32
                      ? steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)]
                      : Step{};
      step[0] = archive.ReadInt();  // note
      step[1] = archive.ReadInt();  // velocity
      step[3] = archive.ReadInt();  // modulation
      step[2] = archive.ReadInt();  // step value
      if (version == 14) archive.ReadInt();
      if (p < 32 && i < 32) steps_[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)] = step;
    }
    // Steps of patterns past the 32nd are read through but not kept, so that song mode is found at
    // its place after them.
    if (p < 32) lengths_[static_cast<std::size_t>(p)] = sequencer_cpp::ClampLength(length);
  }
  song_mode_ = archive.ReadInt() != 0;
  sequencer_cpp::ReadSong(archive, song_);
}

int CStepSeq::GetSongEntry(int position) const {
  return position >= 0 && position < 100 ? song_[static_cast<std::size_t>(position)]
                                         : sequencer_cpp::kNoPattern;
}

int CStepSeq::GetPatternLength(int pattern) const {
  return pattern >= 0 && pattern < 32 ? lengths_[static_cast<std::size_t>(pattern)] : 0;
}

CStepSeq::Step CStepSeq::GetStep(int pattern, int step) const {
  // Outside the table the answer is five zeros, so the note is 0, not the 48 of CStepSeq2.
  if (pattern < 0 || pattern >= 32 || step < 0 || step >= 32) return Step{};
  return steps_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

void RegisterSequencerClasses(wv::ClassRegistry& classes) {
  for (const wv::ClassRecord* record : {
           &CPattSeq::RuntimeClass(),
           &CStepSeq2::RuntimeClass(),
           &CStepSeq::RuntimeClass(),
       }) {
    classes.Register(*record);
  }
}
