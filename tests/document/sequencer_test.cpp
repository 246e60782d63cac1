// The sequencer design objects: rendering patterns into MIDI bars, the editing operations and
// their limits, the stored forms of CStepSeq2 and CStepSeq read from bytes the design writer
// wrote (every version gate, hostile counts and values, every cut), the patterns handed to the
// audio side, and their design-dump lines.
#include "document/sequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "document/file_version.h"
#include "engine/ug_base.h"
#include "modules/midi/midi_modules.h"
#include "modules/midi/ug_step_sequencer.h"
#include "platform/archive/archive.h"
#include "tests/document/design_fixture.h"
#include "tests/support/module_bench.h"
#include "tools/design_dump/design_dump.h"
#include "tools/design_writer/design_writer.h"

namespace sequencer_test {
namespace {

using Step = CStepSeq2::Step;
using wv::MidiBarEvent;

// The comma expression fills the registry as the initializer of a function-local static, so both
// Register calls run once, on the first call. `classes` is declared first and so exists by then;
// later calls return the same filled registry.
const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool registered =
      (RegisterDesignTreeClasses(classes), RegisterSequencerClasses(classes), true);
  (void)registered;
  return classes;
}

// `delta` counts ticks from the event before, not from the start of the bar, so the deltas of a
// case add up to the time of its last event.
MidiBarEvent Ev(int delta, int status, int data1, int data2) {
  return {delta, 0, PackMidi(status, data1, data2)};
}

// The arguments are ordered by how often the cases vary them, not as in Step: S(200, false, 129,
// 300) has modulation 129 and velocity 300. The step value stays 1.
Step S(int note, bool tie = false, int modulation = 0, int velocity = 100) {
  return Step{note, velocity, 1, modulation, tie};
}

// Pattern 3 of a new sequencer holding `steps`, rendered.
wv::MidiBar Render(const std::vector<Step>& steps) {
  // SetPatternLength has no pattern argument and resizes the current pattern, so pattern 3 must be
  // selected first. SetStep and RenderPattern name their pattern themselves.
  CStepSeq2 seq;
  seq.SelectPattern(3);
  seq.SetPatternLength(static_cast<int>(steps.size()));
  for (std::size_t i = 0; i < steps.size(); ++i) seq.SetStep(3, static_cast<int>(i), steps[i]);
  wv::MidiBar bar;
  seq.RenderPattern(3, &bar);
  return bar;
}

TEST(StepSeq2, RenderPatternTable) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<MidiBarEvent> events;
    int length;
  };
  // A step lasts 6 ticks and an untied note stops one tick early, at 5. Two tied steps of one
  // pitch make a single note of 2 * 6 - 1 = 11 ticks. A tie into a rest holds for the full 6. A
  // tie into a new pitch also stops at 6, but after the new note-on, with delta 0. A tied last
  // step starting at tick 6 runs 7 ticks to 13, which makes the bar 13 long instead of 12.
  const std::vector<Case> cases = {
      {"single step", {S(60)}, {Ev(0, 0xB0, 1, 0), Ev(0, 0x90, 60, 100), Ev(5, 0x80, 60, 100)}, 6},
      {"two tied notes, then the same note again",
       {S(60, true), S(60), S(60)},
       {Ev(0, 0xB0, 1, 0), Ev(0, 0x90, 60, 100), Ev(11, 0x80, 60, 100), Ev(1, 0x90, 60, 100),
        Ev(5, 0x80, 60, 100)},
       18},
      {"tied last step",
       {S(60), S(62, true)},
       {Ev(0, 0xB0, 1, 0), Ev(0, 0x90, 60, 100), Ev(5, 0x80, 60, 100), Ev(1, 0x90, 62, 100),
        Ev(7, 0x80, 62, 100)},
       13},
      {"rest after a tie",
       {S(60, true), S(-1), S(64)},
       {Ev(0, 0xB0, 1, 0), Ev(0, 0x90, 60, 100), Ev(6, 0x80, 60, 100), Ev(6, 0x90, 64, 100),
        Ev(5, 0x80, 64, 100)},
       18},
      {"a new pitch after a tie starts before the held note stops",
       {S(60, true), S(67)},
       {Ev(0, 0xB0, 1, 0), Ev(0, 0x90, 60, 100), Ev(6, 0x90, 67, 100), Ev(0, 0x80, 60, 100),
        Ev(5, 0x80, 67, 100)},
       12},
      {"unchanged modulation is written once, a change again",
       {S(-1, false, 9), S(-1, false, 9), S(-1, false, 20)},
       {Ev(0, 0xB0, 1, 9), Ev(12, 0xB0, 1, 20)},
       18},
      {"note, velocity and modulation masked to 0..127",
       {S(200, false, 129, 300)},
       {Ev(0, 0xB0, 1, 1), Ev(0, 0x90, 72, 44), Ev(5, 0x80, 72, 44)},
       6},
  };
  // The cases share one loop, so SCOPED_TRACE adds the name of the case to a failure message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const wv::MidiBar bar = Render(c.steps);
    EXPECT_EQ(bar.events, c.events);
    EXPECT_EQ(bar.length, c.length);
  }
  // The masked bytes never spill into the neighbouring byte.
  EXPECT_EQ(PackMidi(0x90, 200, 300), 0x90u | 72u << 8 | 44u << 16);
  // A negative value is masked too: the low seven bits of -1 are all set, which gives 127 and
  // leaves the bytes beside it alone.
  EXPECT_EQ(PackMidi(0xB0, 1, -1), 0xB0u | 1u << 8 | 127u << 16);

  // An index without a pattern and a pattern without steps differ. The first renders an empty bar
  // still one step (6 ticks) long, the second a bar of length 0.
  CStepSeq2 seq;
  wv::MidiBar none;
  seq.RenderPattern(-1, &none);
  EXPECT_TRUE(none.events.empty());
  EXPECT_EQ(none.length, 6);
  wv::MidiBar beyond;
  seq.RenderPattern(32, &beyond);
  EXPECT_TRUE(beyond.events.empty());
  EXPECT_EQ(beyond.length, 6) << "a pattern beyond the table is no pattern";
  seq.SelectPattern(5);
  seq.SetPatternLength(0);
  wv::MidiBar empty;
  seq.RenderPattern(5, &empty);
  EXPECT_TRUE(empty.events.empty());
  EXPECT_EQ(empty.length, 0);
}

// Other tests build on these defaults: 16 steps make the 96-tick bars expected of the hand-over,
// and note 48 with velocity 100 is what the run-time sequencer plays for an unedited step.
TEST(StepSeq2, NewSequencer) {
  CStepSeq2 seq;
  EXPECT_EQ(seq.GetCurrentPattern(), 1);
  EXPECT_EQ(seq.GetSongEntry(0), 1);
  EXPECT_EQ(seq.GetSongEntry(1), -1);
  EXPECT_EQ(seq.GetSongPosition(), 0);
  EXPECT_FLOAT_EQ(seq.GetTempo(), 120.0f);
  EXPECT_FALSE(seq.GetSongMode());
  EXPECT_EQ(seq.GetPanelKind(), 0);
  EXPECT_EQ(seq.GetPatchCount(), 0) << "never stored per program";
  EXPECT_FALSE(seq.IsStoredPerProgram());
  EXPECT_FALSE(seq.IsValueEditable());
  for (int p = 0; p < 32; ++p) {
    EXPECT_EQ(seq.GetPatternLength(p), 16);
    // All 32 steps are checked although the length is 16, because lengthening a pattern brings the
    // steps behind its end into use.
    for (int s = 0; s < 32; ++s) {
      const Step step = seq.GetStep(p, s);
      EXPECT_EQ(step.note, 48);
      EXPECT_EQ(step.velocity, 100);
      EXPECT_EQ(step.step_value, 1);
      EXPECT_EQ(step.modulation, 0);
      EXPECT_FALSE(step.tie);
    }
  }
  EXPECT_TRUE(seq.IsKindOf(CControl::RuntimeClass()));
}

TEST(PattSeq, SelectionsAndLengthsStayInRange) {
  CStepSeq2 seq;
  // Indexes past the end are pulled back to the last one: pattern 40 becomes 31, and song position
  // 150 becomes 99. Song mode is off here, so selecting 31 leaves song entry 0 at 1, and returning
  // to position 0 brings pattern 1 back.
  seq.SelectPattern(40);
  EXPECT_EQ(seq.GetCurrentPattern(), 31);
  seq.SetSongPosition(150);
  EXPECT_EQ(seq.GetSongPosition(), 99);
  EXPECT_EQ(seq.GetCurrentPattern(), -1) << "position 99 holds no pattern";
  seq.SetSongPosition(-5);
  EXPECT_EQ(seq.GetSongPosition(), 0);
  EXPECT_EQ(seq.GetCurrentPattern(), 1);

  // Lengths set from the panel stay within 0..32, and the selected step within the pattern.
  seq.SelectStep(10);
  EXPECT_EQ(seq.GetSelectedStep(), 10);
  // The length is set on pattern 1, current since the return to song position 0. Shortening it
  // also moves the selection: step 31 becomes 3 when 4 steps remain, and 0 when none do.
  seq.SetPatternLength(40);
  EXPECT_EQ(seq.GetPatternLength(1), 32);
  seq.SelectStep(99);
  EXPECT_EQ(seq.GetSelectedStep(), 31);
  seq.SetPatternLength(4);
  EXPECT_EQ(seq.GetSelectedStep(), 3);
  seq.SetPatternLength(-3);
  EXPECT_EQ(seq.GetPatternLength(1), 0);
  EXPECT_EQ(seq.GetSelectedStep(), 0);
  seq.SelectStep(5);
  EXPECT_EQ(seq.GetSelectedStep(), 0) << "an empty pattern selects step 0";
  seq.SelectStep(-2);
  EXPECT_EQ(seq.GetSelectedStep(), 0);

  // Changing the pattern resets the selected step; in song mode the pattern goes into the song.
  seq.SelectPattern(2);
  seq.SelectStep(7);
  // Song mode must be on before pattern 6 is selected, or the choice would not be written to song
  // entry 0, the current position.
  seq.SetSongMode(true);
  seq.SelectPattern(6);
  EXPECT_EQ(seq.GetSelectedStep(), 0);
  EXPECT_EQ(seq.GetSongEntry(0), 6);
  // Only entry 0 has been set, so position 3 has no pattern. This leaves the sequencer without a
  // current pattern for the calls below.
  seq.SetSongPosition(3);
  EXPECT_EQ(seq.GetCurrentPattern(), -1);

  // Without a current pattern nothing is cleared or resized, and nothing is written out of range.
  seq.SetPatternLength(8);
  seq.ClearPattern(true);
  seq.SelectStep(4);
  EXPECT_EQ(seq.GetCurrentPattern(), -1);

  // Copies reach the patterns in range only; a reversed range does nothing.
  seq.SetSongMode(false);
  seq.SelectPattern(0);
  seq.SetPatternLength(5);
  seq.SetStep(0, 0, S(70));
  // The target range 30 to 40 ends at the last pattern, 31. Length and steps are both copied.
  seq.CopyPattern(0, 30, 40);
  EXPECT_EQ(seq.GetPatternLength(30), 5);
  EXPECT_EQ(seq.GetPatternLength(31), 5);
  EXPECT_EQ(seq.GetStep(31, 0).note, 70);
  // Pattern 8 still has its 16 steps; had the range 9 to 8 been swapped, it would have the 5 of
  // pattern 0.
  seq.CopyPattern(0, 9, 8);
  EXPECT_EQ(seq.GetPatternLength(8), 16);
  // A source outside 0..31 copies nothing, even with the whole table as the target.
  seq.CopyPattern(-1, 0, 31);
  seq.CopyPattern(32, 0, 31);
  EXPECT_EQ(seq.GetPatternLength(8), 16);

  // Clearing gives 16 default steps.
  seq.SelectPattern(31);
  // Pattern 31 holds the copy made above, 5 steps starting with note 70, so the return to 16 steps
  // and note 48 shows that both length and contents are reset.
  seq.ClearPattern(false);
  EXPECT_EQ(seq.GetPatternLength(31), 16);
  EXPECT_EQ(seq.GetStep(31, 0).note, 48);
}

// The right edge, 205, is the value the load tests look for. It differs from the 0 expected when
// no rectangle is stored and from the 100 of a fresh CStepSeq.
constexpr std::int32_t kRect[4] = {5, 6, 205, 106};

// The stored step lists modulation before the step value, unlike CStepSeq2::Step: {60, 90, 7, 1,
// true} is note 60, velocity 90, modulation 7, step value 1, tied. Pattern 1 is empty between two
// filled ones, so a reader that loses its place there gets pattern 2 wrong.
wvtools::SequencerFields SampleFields() {
  wvtools::SequencerFields f;
  f.module.title = u"Seq";
  std::copy(std::begin(kRect), std::end(kRect), f.module.panel_rect);
  f.tempo = 96.5f;
  f.song_mode = true;
  f.song = {2, 0, 5};
  f.current_pattern = 2;
  f.lengths.assign(32, 0);
  f.lengths[0] = 3;
  f.lengths[2] = 2;
  f.steps.resize(3);
  f.steps[0] = {{60, 90, 7, 1, true}, {-1, 0, 7, 1, false}, {72, 110, 8, 2, false}};
  f.steps[2] = {{50, 100, 0, 1, false}, {51, 101, 3, 4, true}};
  return f;
}

// The base part and the sequencer part are written for the same version, and the tests read the
// bytes under a FileVersionScope of that version, so that writer and reader agree on which fields
// are present.
std::vector<std::uint8_t> WriteSeq2(int version, const wvtools::SequencerFields& fields) {
  wvtools::DesignWriter w;
  wvtools::WriteStepSeq2(
      w, version, [&] { wvtools::WriteDocObPart(w, version, nullptr, 3); }, {}, fields);
  return w.TakeBytes();
}

std::vector<std::uint8_t> WriteOld(int version, const wvtools::SequencerFields& fields) {
  wvtools::DesignWriter w;
  wvtools::WriteStepSeq(
      w, version, [&] { wvtools::WriteDocObPart(w, version, nullptr, 3); }, {}, fields);
  return w.TakeBytes();
}

// Returns null when the object is of another type, so callers assert before using it. The checks
// here are EXPECT because ASSERT needs a function returning void. Callers do not delete the result
// and use it only while the archive is in scope.
template <typename T>
T* Load(wv::Archive& archive) {
  auto* object = archive.ReadObjectOf<CUG>();
  auto* typed = dynamic_cast<T*>(object);
  EXPECT_NE(typed, nullptr);
  EXPECT_EQ(archive.Remaining(), 0u) << "every stored byte is consumed";
  return typed;
}

TEST(StepSeq2, LoadsEveryVersionGate) {
  const wvtools::SequencerFields fields = SampleFields();
  // The versions stand on both sides of each gate: 22 and 23 for ties, 24 and 25 for the current
  // pattern, 110000 and 111000 for the panel rectangle.
  for (int version : {14, 17, 22, 23, 24, 25, 110000, 111000, 114500}) {
    SCOPED_TRACE(version);
    FileVersionScope scope(version);
    const auto bytes = WriteSeq2(version, fields);
    wv::Archive archive(bytes, Classes());
    CStepSeq2* seq = Load<CStepSeq2>(archive);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetTitle(), u"Seq");
    EXPECT_FLOAT_EQ(seq->GetTempo(), 96.5f);
    EXPECT_TRUE(seq->GetSongMode());
    EXPECT_EQ(seq->GetSongEntry(0), 2);
    EXPECT_EQ(seq->GetSongEntry(2), 5);
    EXPECT_EQ(seq->GetSongEntry(3), -1);
    // Up to version 24 the current pattern stays at 1, the value of a new sequencer, although the
    // sample fields hold 2.
    EXPECT_EQ(seq->GetCurrentPattern(), version > 24 ? 2 : 1);
    const ViewRect rect = seq->GetRect(VIEW_PANEL);
    EXPECT_EQ(rect.right, version >= 111000 ? 205 : 0);
    EXPECT_EQ(seq->GetPatternLength(0), 3);
    EXPECT_EQ(seq->GetPatternLength(1), 0);
    EXPECT_EQ(seq->GetPatternLength(2), 2);
    const Step first = seq->GetStep(0, 0);
    EXPECT_EQ(first.note, 60);
    EXPECT_EQ(first.velocity, 90);
    EXPECT_EQ(first.modulation, 7);
    EXPECT_EQ(first.step_value, 1);
    EXPECT_EQ(first.tie, version >= 23) << "ties are stored from version 23";
    // This is the last step stored, so it is right only if every length and step before it was
    // read at its proper size.
    EXPECT_EQ(seq->GetStep(2, 1).step_value, 4);
  }
}

TEST(StepSeq2, LoadKeepsStoredValuesInRange) {
  constexpr int kVersion = 114500;
  wvtools::SequencerFields f = SampleFields();
  f.song.assign(150, 3);  // 50 entries beyond the song, read and dropped
  f.song[0] = 32;         // beyond the patterns: no pattern
  f.song[1] = -7;
  f.song[2] = 31;
  f.lengths[0] = 40;  // 8 steps beyond the table, read and dropped
  f.lengths[1] = -4;  // no steps
  f.steps[0].assign(40, wvtools::SequencerStep{61, 100, 0, 1, false});
  // Step 31 is the last one kept and step 39 the last one stored. Their different notes show
  // whether a dropped step has overwritten a kept one.
  f.steps[0][31].note = 99;
  f.steps[0][39].note = 100;
  f.current_pattern = 99;
  FileVersionScope scope(kVersion);
  {
    const auto bytes = WriteSeq2(kVersion, f);
    wv::Archive archive(bytes, Classes());
    CStepSeq2* seq = Load<CStepSeq2>(archive);
    ASSERT_NE(seq, nullptr);
    // Song entries and the current pattern treat a value that is too large differently: entry 32
    // becomes -1, no pattern, while current pattern 99 becomes 31.
    EXPECT_EQ(seq->GetSongEntry(0), -1);
    EXPECT_EQ(seq->GetSongEntry(1), -1);
    EXPECT_EQ(seq->GetSongEntry(2), 31);
    EXPECT_EQ(seq->GetSongEntry(99), 3);
    EXPECT_EQ(seq->GetPatternLength(0), 32);
    EXPECT_EQ(seq->GetStep(0, 31).note, 99);
    EXPECT_EQ(seq->GetPatternLength(1), 0);
    EXPECT_EQ(seq->GetPatternLength(2), 2) << "the next pattern is read where it starts";
    EXPECT_EQ(seq->GetStep(2, 1).note, 51);
    EXPECT_EQ(seq->GetCurrentPattern(), 31);
    wv::MidiBar bar;
    seq->RenderPattern(0, &bar);
    EXPECT_EQ(bar.length, 32 * 6) << "a bar of the 32 steps kept";
  }
  // A negative current pattern is not raised to 0 but becomes -1, no pattern, and selecting a step
  // then gives step 0.
  f.current_pattern = -9;
  {
    const auto bytes = WriteSeq2(kVersion, f);
    wv::Archive archive(bytes, Classes());
    CStepSeq2* seq = Load<CStepSeq2>(archive);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->GetCurrentPattern(), -1);
    seq->SelectStep(3);
    EXPECT_EQ(seq->GetSelectedStep(), 0);
  }
  // A count larger than the bytes left fails before it is read.
  f = SampleFields();
  // An empty song puts its count directly before the current pattern. Entries would lie between
  // the two and shift the offset computed below.
  f.song.clear();
  auto bytes = WriteSeq2(kVersion, f);
  // The unchanged bytes are loaded first, so the failure below can come only from the one byte
  // altered.
  wv::Archive plain(bytes, Classes());
  ASSERT_NE(Load<CStepSeq2>(plain), nullptr);
  // From the end: 5 steps of 5 int32, 32 lengths, the rectangle, the current pattern, the count.
  const std::size_t song_count_at = bytes.size() - 5 * 20 - 32 * 4 - 16 - 4 - 4;
  // The count is little-endian, so its fourth byte is the highest: 0 becomes 0x7F000000, over two
  // billion entries, while the count stays positive.
  bytes[song_count_at + 3] = 0x7F;
  wv::Archive huge(bytes, Classes());
  try {
    huge.ReadObjectOf<CUG>();
    ADD_FAILURE() << "a count beyond the data loaded";
  } catch (const wv::ArchiveError& error) {
    EXPECT_EQ(error.cause(), wv::kArchiveEndOfFile);
  }
}

TEST(StepSeq, OldSequencerLoads) {
  wvtools::SequencerFields f = SampleFields();
  f.stored_patterns = 40;  // 8 beyond the table, read and dropped
  f.lengths.assign(40, 1);
  f.lengths[0] = 2;
  // Pattern 1 stores 36 steps, of which 32 are kept. Song entry 77 lies beyond the 32 patterns and
  // loads as -1, as in CStepSeq2.
  f.lengths[1] = 36;
  f.lengths[39] = 3;
  f.song = {4, 77, -1, 2};
  for (int version : {14, 114500}) {
    SCOPED_TRACE(version);
    FileVersionScope scope(version);
    const auto bytes = WriteOld(version, f);
    wv::Archive archive(bytes, Classes());
    CStepSeq* seq = Load<CStepSeq>(archive);
    ASSERT_NE(seq, nullptr);
    EXPECT_FLOAT_EQ(seq->GetTempo(), 96.5f);
    EXPECT_TRUE(seq->GetSongMode());
    EXPECT_EQ(seq->GetPatternLength(0), 2);
    EXPECT_EQ(seq->GetPatternLength(1), 32);
    EXPECT_EQ(seq->GetPatternLength(31), 1);
    EXPECT_EQ(seq->GetSongEntry(0), 4);
    EXPECT_EQ(seq->GetSongEntry(1), -1);
    EXPECT_EQ(seq->GetSongEntry(3), 2);
    EXPECT_EQ(seq->GetSongEntry(4), -1);
    const CStepSeq::Step step = seq->GetStep(0, 0);
    EXPECT_EQ(step[0], 60);  // note
    EXPECT_EQ(step[1], 90);  // velocity
    EXPECT_EQ(step[2], 1);   // step value
    EXPECT_EQ(step[3], 7);   // modulation
    EXPECT_EQ(seq->GetPanelRect().right, 205);
    // The current pattern is 0 even though the sample fields hold 2: this form does not take it
    // from there.
    EXPECT_EQ(seq->GetCurrentPattern(), 0);
  }
  // The defaults differ from those of CStepSeq2: pattern 0 has 8 steps and pattern 1 none, and
  // song entry 0 holds no pattern.
  CStepSeq fresh;
  EXPECT_EQ(fresh.GetPatternLength(0), 8);
  EXPECT_EQ(fresh.GetPatternLength(1), 0);
  EXPECT_EQ(fresh.GetSongEntry(0), -1);
  EXPECT_EQ(fresh.GetPanelRect().right, 100);
}

// Every cut of a stored sequencer fails with an archive error (the sanitizers watch for reads
// past the end and for leaks); every single flipped byte either loads or fails so.
TEST(Sequencers, CutAndFlippedStoredFormsFailCleanly) {
  constexpr int kVersion = 114500;
  FileVersionScope scope(kVersion);
  const wvtools::SequencerFields f = SampleFields();
  for (const auto& bytes : {WriteSeq2(kVersion, f), WriteOld(kVersion, f)}) {
    // The loop stops one byte short of the full size, since the complete form loads without an
    // error.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      // Each cut is copied into a vector of its own, so that the allocation ends at the cut and a
      // sanitizer can notice a read beyond it.
      const std::vector<std::uint8_t> cut(bytes.begin(),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(size));
      wv::Archive archive(cut, Classes());
      EXPECT_THROW(archive.ReadObjectOf<CUG>(), wv::ArchiveError) << "cut at " << size;
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::vector<std::uint8_t> flipped = bytes;
      // 0xA5 flips bits 0, 2, 5 and 7, so each byte changes in both its low and its high half. An
      // exception other than ArchiveError is not caught and fails the test.
      flipped[at] ^= 0xA5;
      wv::Archive archive(flipped, Classes());
      try {
        archive.ReadObjectOf<CUG>();
      } catch (const wv::ArchiveError&) {
      }
    }
  }
}

TEST(Sequencers, StoringIsRefused) {
  wv::Archive archive(wv::Archive::StoreTag{});
  CStepSeq2 seq;
  CStepSeq old;
  // Both objects go through the common base, as a storing archive would reach them. The cause is
  // compared by hand because EXPECT_THROW checks only the type.
  for (wv::Serializable* object :
       {static_cast<wv::Serializable*>(&seq), static_cast<wv::Serializable*>(&old)}) {
    try {
      object->Serialize(archive);
      ADD_FAILURE() << "stored";
    } catch (const wv::ArchiveError& error) {
      EXPECT_EQ(error.cause(), wv::kArchiveWriteOnly);
    }
  }
}

TEST(PatternHandOver, EditsPublishRenderedPatterns) {
  CStepSeq2 seq;
  wv::PatternHandOver& hand_over = seq.HandOver();
  EXPECT_EQ(hand_over.Latest(), nullptr) << "construction publishes nothing";
  EXPECT_FALSE(hand_over.TakeChanged());

  // One edit publishes a whole set: the tempo, the song, the current pattern and all 32 rendered
  // bars, not just what changed.
  seq.SetTempo(90.0f);
  EXPECT_TRUE(hand_over.TakeChanged());
  EXPECT_FALSE(hand_over.TakeChanged()) << "the flag is taken once";
  const wv::RenderedPatterns* set = hand_over.Acquire();
  ASSERT_NE(set, nullptr);
  EXPECT_FLOAT_EQ(set->tempo, 90.0f);
  EXPECT_EQ(set->current_pattern, 1);
  EXPECT_EQ(set->song[0], 1);
  for (int p = 0; p < 32; ++p) {
    wv::MidiBar expected;
    seq.RenderPattern(p, &expected);
    EXPECT_EQ(set->Bar(p).events, expected.events);
    EXPECT_EQ(set->Bar(p).length, expected.length);
    EXPECT_EQ(set->Bar(p).pattern, p);
  }
  // As with RenderPattern, an index outside the table gives a 6-tick bar rather than a null or a
  // read out of range.
  EXPECT_EQ(set->Bar(-1).length, 6);
  EXPECT_EQ(set->Bar(40).length, 6);

  // A set the audio side holds stays alive until it takes a newer one; others are freed.
  seq.SelectPattern(4);
  seq.SetPatternLength(2);
  EXPECT_TRUE(hand_over.TakeChanged());
  // The two kept are the set acquired above and the latest one, however many the edits published
  // in between.
  EXPECT_EQ(hand_over.KeptCount(), 2u);
  EXPECT_EQ(set->Bar(4).length, 96) << "the held set is unchanged";
  // Taking the newer set gives up the first, so `set` must not be used from here on. The new bar
  // is 2 * 6 = 12 ticks.
  const wv::RenderedPatterns* newer = hand_over.Acquire();
  EXPECT_EQ(newer->Bar(4).length, 12);
  EXPECT_EQ(newer->current_pattern, 4);
  seq.SetTempo(100.0f);
  EXPECT_EQ(hand_over.KeptCount(), 2u);
  // After the release nothing is held, so the next edit leaves only the set it publishes.
  hand_over.Release();
  seq.SetTempo(110.0f);
  EXPECT_EQ(hand_over.KeptCount(), 1u);

  // The design side reads the run-time module's position and beat only while one exists.
  seq.SetSongMode(true);
  hand_over.SetSongPosition(5);
  hand_over.SetBeatValue(100);
  seq.Refresh();
  EXPECT_EQ(seq.GetSongPosition(), 0);
  EXPECT_FLOAT_EQ(seq.GetBeatIndicator(), 0.0f);
}

// An audio-side reader taking every new set while the GUI side edits: no set it holds is freed
// under it (AddressSanitizer), and it always sees a whole set.
TEST(PatternHandOver, ReaderAndEditorOnTwoThreads) {
  CStepSeq2 seq;
  // Construction publishes nothing, so this gives the reader a set, and a raised flag, from the
  // start.
  seq.PublishPatterns();
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread audio([&] {
    wv::PatternHandOver& hand_over = seq.HandOver();
    while (!done.load()) {
      // Acquire is called only after the flag was raised, so a set exists by then and its pointer
      // is not null.
      if (!hand_over.TakeChanged()) continue;
      const wv::RenderedPatterns* set = hand_over.Acquire();
      const int length = set->Bar(0).length;
      // Each set published here has a bar of 6 to 192 ticks, a multiple of 6, and a tempo of at
      // least 60. Anything else would be a set seen half written.
      if (length % 6 != 0 || set->tempo < 60.0f) bad.fetch_add(1);
    }
    // The reader lets go on its own thread, after its last use of a set.
    hand_over.Release();
  });
  // Pattern 0 is selected because the reader looks at Bar(0), and SetPatternLength works on the
  // current pattern.
  seq.SelectPattern(0);
  for (int i = 0; i < 1000; ++i) {
    seq.SetPatternLength(1 + i % 32);
    seq.SetTempo(60.0f + static_cast<float>(i % 100));
  }
  done.store(true);
  // The join comes before `bad` is judged and before `seq`, whose hand-over the thread uses, is
  // destroyed.
  audio.join();
  EXPECT_EQ(bad.load(), 0);
}

// A run-time module standing in for the sequencer's (which reads only the hand-over).
class StandInSequencer : public ug_base {
 public:
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>&) override {}
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<StandInSequencer>(); }
};

TEST(PattSeq, MakingTheRunTimeModuleRewindsTheSongAndPublishes) {
  Module_Info* type = wvtest::RegisterTestType(u"T22 Sequencer", 0, {}, {},
                                               []() -> ug_base* { return new StandInSequencer(); });
  CStepSeq2 seq(type);
  wv::PatternHandOver& hand_over = seq.HandOver();
  // Song mode comes first, so that each selection below is written at the current song position: 4
  // at 0, 7 at 1, and nothing at 2.
  seq.SetSongMode(true);
  seq.SelectPattern(4);  // song position 0
  seq.SetSongPosition(1);
  seq.SelectPattern(7);  // song position 1
  seq.SetSongPosition(2);
  EXPECT_EQ(seq.GetCurrentPattern(), -1);
  EXPECT_FALSE(seq.IsStarted());
  seq.Refresh();
  EXPECT_EQ(seq.GetSongPosition(), 2) << "no run-time module: nothing to read";

  // The caller owns the module returned. Making it moves the song from position 2 to 0, where
  // entry 4 becomes the current pattern, and then the published set shows that state.
  std::unique_ptr<ug_base> module(seq.CreateDspObject());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(seq.GetSongPosition(), 0);
  EXPECT_EQ(seq.GetCurrentPattern(), 4);
  EXPECT_TRUE(seq.IsStarted());
  EXPECT_TRUE(hand_over.TakeChanged());
  // Latest is enough here, since no edit replaces the set before its last use.
  const wv::RenderedPatterns* set = hand_over.Latest();
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->song_mode);
  EXPECT_EQ(set->current_pattern, 4);
  EXPECT_EQ(set->song[0], 4);
  EXPECT_EQ(set->song[1], 7);
  EXPECT_EQ(set->song[2], -1);

  // The run-time module's song position and beat come back through the hand-over.
  hand_over.SetSongPosition(1);
  // A beat value of 100 on the hand-over reads as 1.0 on the indicator.
  hand_over.SetBeatValue(100);
  seq.Refresh();
  EXPECT_EQ(seq.GetSongPosition(), 1);
  EXPECT_EQ(seq.GetCurrentPattern(), 7);
  EXPECT_FLOAT_EQ(seq.GetBeatIndicator(), 1.0f);
  seq.ClearDspObject();  // the run-time module goes first
}

// The design object gives the run-time sequencer its hand-over; the sequencer plays the rendered
// steps: a note per step of 6 ticks, its note-off 5 ticks later, the modulation first.
TEST(StepSeq2, RunTimeSequencerPlaysTheSteps) {
  Module_Info* type = wvtest::RegisterTestType(
      u"T22 Step Player", 0, {}, {}, []() -> ug_base* { return new ug_step_sequencer(); });
  CStepSeq2 seq(type);
  seq.SelectPattern(0);
  seq.SetPatternLength(2);
  // Only step 1 is changed. Step 0 keeps note 48 and velocity 100, so the two steps can be told
  // apart in the output.
  seq.SetStep(0, 1, Step{.note = 50, .velocity = 90});
  std::unique_ptr<ug_base> made(seq.CreateDspObject());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<ug_step_sequencer*>(made.get())->GetPatternHandOver(), &seq.HandOver());
  seq.ClearDspObject();

  wvtest::ModuleBench bench(64);
  RegisterMidiModules(bench.Registry());
  auto* player = bench.AddAs<ug_step_sequencer>(u"Step Sequencer");
  // The bench's own player gets the same hand-over in place of the module made above, which is
  // never run.
  player->SetPatternHandOver(&seq.HandOver());
  wvtest::Recorder& out = bench.Record(player, u"MIDI Out");
  // A tick is 918.75 samples, so 12 ticks are 11025. The extra sample lets the events at tick 12,
  // where the pattern starts again, fall inside the run.
  bench.Run(static_cast<int>(12 * 918.75) + 1);
  std::vector<std::pair<int, std::vector<std::uint8_t>>> notes;
  for (const auto& m : out.midi) {
    // 0xF8 and 0xFA are the MIDI clock and start messages, left out to compare only notes and
    // modulation. Times are rounded to the nearest tick because events fall on whole samples: tick
    // 6 is at 5512.5, and 5512 / 918.75 is just under 6.
    if (m.bytes[0] != 0xF8 && m.bytes[0] != 0xFA)
      notes.emplace_back(static_cast<int>(m.time / 918.75 + 0.5), m.bytes);
  }
  // The repeat at tick 12 sends the modulation again although it is still 0: "written once" holds
  // within one bar, not across bars.
  const std::vector<std::pair<int, std::vector<std::uint8_t>>> expected = {
      {0, {0xB0, 1, 0}},    {0, {0x90, 48, 100}}, {5, {0x80, 48, 100}},  {6, {0x90, 50, 90}},
      {11, {0x80, 50, 90}}, {12, {0xB0, 1, 0}},   {12, {0x90, 48, 100}},
  };
  EXPECT_EQ(notes, expected);
}

TEST(Sequencers, DesignDumpLines) {
  wvtools::SequencerFields f = SampleFields();
  const auto bytes = WriteSeq2(114500, f);
  const wvtools::DumpResult dump = wvtools::DumpDesign(bytes);
  EXPECT_TRUE(dump.ok) << dump.error;
  // The trailing comma ends the match after four of the 32 lengths, so the 0 cannot be the start
  // of a longer number.
  EXPECT_NE(dump.listing.find("CStepSeq2 title=\"Seq\" plugs=0 tempo=96.50 song-mode pattern=2 "
                              "lengths=3,0,2,0,"),
            std::string::npos)
      << dump.listing;
  EXPECT_NE(dump.listing.find(" song=2,0,5\n"), std::string::npos) << dump.listing;
  const wvtools::DumpResult old = wvtools::DumpDesign(WriteOld(114500, f));
  EXPECT_TRUE(old.ok) << old.error;
  EXPECT_NE(old.listing.find("CStepSeq title=\"Seq\" plugs=0 tempo=96.50 song-mode lengths=3,0,2"),
            std::string::npos)
      << old.listing;
  // The drum sequencer: its lengths, then the step masks that are not empty.
  wvtools::SequencerFields drum;
  drum.module.title = u"Drums";
  drum.current_pattern = 2;
  drum.lengths.assign(32, 16);
  drum.lengths[2] = 4;
  std::vector<std::vector<std::int32_t>> masks(32);
  // The dump writes a mask as pattern.step:value and leaves out empty ones, so {0, 0x3} in pattern
  // 0 gives only 0.1:0x3, and pattern 2 has no entry for step 1.
  masks[0] = {0, 0x3};
  masks[2] = {0x3, 0, 0x4, 0x10000};
  wvtools::DesignWriter w;
  wvtools::WriteDrumSeq(
      w, 114500, [&] { wvtools::WriteDocObPart(w, 114500, nullptr, 3); }, {}, drum, masks);
  const wvtools::DumpResult drums = wvtools::DumpDesign(w.TakeBytes());
  EXPECT_TRUE(drums.ok) << drums.error;
  EXPECT_NE(drums.listing.find("CDrumSeq title=\"Drums\" plugs=0 tempo=120.00 pattern=2 "
                               "lengths=16,16,4,16,"),
            std::string::npos)
      << drums.listing;
  // Pattern 2 stores 4 masks: its steps from 4 on keep the default beat (Kick and Elec Snare).
  EXPECT_NE(drums.listing.find(" song=1 masks=0.1:0x3,2.0:0x3,2.2:0x4,2.3:0x10000,2.4:0x6,"),
            std::string::npos)
      << drums.listing;
}

}  // namespace
}  // namespace sequencer_test
