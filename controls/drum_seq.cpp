/*
 * Keeps each drum pattern as 32 step masks, edits them one row at a time and renders them into
 * MIDI bars whose events are spaced by tick deltas. SetStep, SelectRow and ClearPattern end in
 * OnPatternEdited, which republishes the whole set. The masks live here while the pattern lengths
 * live in the sequencer base, so loading and copying have to deal with both. The panel group only
 * observes its sequencer and passes its rectangle on.
 */
#include "controls/drum_seq.h"

#include <algorithm>

#include "document/file_version.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"

namespace drum_seq_cpp {
namespace {

struct DrumRow {
  const char16_t* name;
  const char16_t* short_name;
  std::uint16_t note;
};

// The index of a row is its bit in the masks, and the masks are stored in documents, so reordering
// the rows would make saved patterns play other drums.
constexpr DrumRow kDrumRows[CDrumSeq::kRows] = {
    {u"Accent", u"AC", 0},    {u"Kick", u"BD", 35},       {u"Elec Snare", u"SD", 38},
    {u"Low tom", u"LT", 45},  {u"Mid tom", u"MT", 47},    {u"Hi tom", u"HT", 50},
    {u"Rim shot", u"RS", 37}, {u"Clap", u"CP", 39},       {u"Cow Bell", u"CB", 56},
    {u"Crash", u"CR", 49},    {u"Ride", u"RD", 51},       {u"Closed HH", u"CH", 42},
    {u"Open HH", u"OH", 46},  {u"High Conga", u"HC", 62}, {u"Low Conga", u"LC", 64},
    {u"Tamb", u"TB", 54},     {u"Claves", u"CL", 75},
};

constexpr std::uint32_t kAccentBit = 1;
// Kick; Open HH; Kick and Elec Snare; Open HH; ... on the even steps 0..14.
constexpr std::uint32_t kDefaultPattern[8] = {0x2, 0x1000, 0x6, 0x1000, 0x2, 0x1000, 0x6, 0x1000};

bool IsPattern(int pattern) { return pattern >= 0 && pattern < CPattSeq::kPatterns; }

}  // namespace
}  // namespace drum_seq_cpp

CDrumSeq::CDrumSeq(Module_Info* type) : CPattSeq(type, kPanelKind) {
  for (int r = 0; r < kRows; ++r)
    notes_[static_cast<std::size_t>(r)] = drum_seq_cpp::kDrumRows[r].note;
  for (int p = kPatterns - 1; p >= 0; --p) {
    SetStoredPatternLength(p, 16);
    auto& steps = masks_[static_cast<std::size_t>(p)];
    steps.fill(0);
    // The eight entries land on steps 0, 2, 4 up to 14. The value 0x6 has bits 1 and 2 set, so
    // Kick and Elec Snare sound together on steps 4 and 12.
    for (std::size_t i = 0; i < 8; ++i) steps[2 * i] = drum_seq_cpp::kDefaultPattern[i];
  }
  SetCurrentPatternField(1);
}

const wv::ClassRecord& CDrumSeq::RuntimeClass() {
  static const wv::ClassRecord record{"CDrumSeq", 1, false, &CPattSeq::RuntimeClass(),
                                      &MakeDesignObject<CDrumSeq>};
  return record;
}

void CDrumSeq::Serialize(wv::Archive& archive) {
  CPattSeq::Serialize(archive);
  for (int p = 0; p < kPatterns; ++p) {
    const std::int32_t length = archive.ReadInt();
    // Tested before the cast to unsigned, which would turn -1 into a huge count.
    if (length < 0) archive.Fail(wv::kArchiveGeneric);
    archive.CheckCount(static_cast<std::uint64_t>(length), 4);
    auto& steps = masks_[static_cast<std::size_t>(p)];
    for (std::int32_t i = 0; i < length; ++i) {
      const auto mask = static_cast<std::uint32_t>(archive.ReadInt());
      // Masks past the limit are still read, so that the next pattern's length is found in the
      // right place: a length of 40 reads 40 and drops eight.
      if (i < kMaxSteps) steps[static_cast<std::size_t>(i)] = mask;
    }
    SetStoredPatternLength(p, length);  // limited to 32
  }
}

std::uint32_t CDrumSeq::GetMask(int pattern, int step) const {
  if (!drum_seq_cpp::IsPattern(pattern) || step < 0 || step >= kMaxSteps) return 0;
  return masks_[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(step)];
}

int CDrumSeq::RowNote(int row) const {
  return row >= 1 && row < kRows ? notes_[static_cast<std::size_t>(row)] : 0;
}

std::u16string CDrumSeq::RowName(int row) {
  return row >= 0 && row < kRows ? drum_seq_cpp::kDrumRows[row].name : u"";
}

std::u16string CDrumSeq::RowShortName(int row) {
  return row >= 0 && row < kRows ? drum_seq_cpp::kDrumRows[row].short_name : u"";
}

void CDrumSeq::CopyPattern(int source, int first, int last) {
  CPattSeq::CopyPattern(source, first, last);
  if (last < first || !drum_seq_cpp::IsPattern(source)) return;
  // A range of 30 to 40 shrinks to 30 and 31. The source may lie inside the range, as copying a
  // pattern onto itself changes nothing.
  first = std::max(first, 0);
  last = std::min(last, kPatterns - 1);
  for (int p = first; p <= last; ++p) {
    masks_[static_cast<std::size_t>(p)] = masks_[static_cast<std::size_t>(source)];
  }
}

void CDrumSeq::RenderPattern(int pattern, wv::MidiBar* bar) {
  if (bar == nullptr) return;
  const int length = GetPatternLength(pattern);  // 0 outside the table
  if (!drum_seq_cpp::IsPattern(pattern) || length == 0) {
    bar->length = kTicksPerStep;
    return;
  }
  const auto& steps = masks_[static_cast<std::size_t>(pattern)];
  int t = 0;
  // The tick of the latest event, from which the next delta is counted.
  int last = 0;
  for (int s = 0; s < length; ++s) {
    const std::uint32_t mask = steps[static_cast<std::size_t>(s)];
    const int velocity = (mask & drum_seq_cpp::kAccentBit) != 0 ? kAccentVelocity : kVelocity;
    // Note-ons and note-offs take separate passes to keep the deltas from going negative. With the
    // default pattern, step 2 starts at tick 12 after a note-off at tick 1, so its note-on has
    // delta 11 and its note-off delta 1. On step 4 the second note-on and the second note-off both
    // have delta 0.
    for (int r = 1; r < kRows; ++r) {
      if ((mask >> r & 1u) == 0) continue;
      bar->events.push_back({t - last, 0, PackMidi(0x90, RowNote(r), velocity)});
      last = t;
    }
    for (int r = 1; r < kRows; ++r) {
      if ((mask >> r & 1u) == 0) continue;
      bar->events.push_back({t - last + 1, 0, PackMidi(0x80, RowNote(r), velocity)});
      last = t + 1;
    }
    t += kTicksPerStep;
  }
  // The bar runs to the end of the final step, 96 ticks for 16 steps, and not just to the last
  // note-off.
  bar->length = t;
}

void CDrumSeq::SelectRow(int row) {
  // SetStep and GetStep shift by this value, so the limit also keeps the shift inside the 32-bit
  // mask.
  selected_row_ = std::clamp(row, 0, kRows - 1);
  SetModified();
  OnPatternEdited(GetCurrentPattern());
}

void CDrumSeq::ClearPattern(bool refresh) {
  CPattSeq::ClearPattern(refresh);
  const int current = GetCurrentPattern();
  if (drum_seq_cpp::IsPattern(current)) masks_[static_cast<std::size_t>(current)].fill(0);
  if (refresh) OnDisplayChanged();
  OnPatternEdited(current);
}

void CDrumSeq::SetStep(int step, bool on) {
  const int current = GetCurrentPattern();
  if (!drum_seq_cpp::IsPattern(current) || step < 0 || step >= kMaxSteps) return;
  std::uint32_t& mask = masks_[static_cast<std::size_t>(current)][static_cast<std::size_t>(step)];
  const std::uint32_t bit = 1u << selected_row_;
  mask = on ? (mask | bit) : (mask & ~bit);
  OnPatternEdited(current);
  SetModified();
}

bool CDrumSeq::GetStep(int step) const {
  return (GetMask(GetCurrentPattern(), step) >> selected_row_ & 1u) != 0;
}

void CDrumSeq::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr || (view->GetViewFlags() & VIEW_PANEL) == 0) return;
  // The view owns the new group; the group holds only a plain pointer back to this sequencer.
  view->AddOwnedChild(new ctl_step_seq(this, GetPanelKind()));
}

// ctl_step_seq

CDocOb* ctl_step_seq::GetOwner() { return sequencer_; }

void ctl_step_seq::Show() {
  // The qualified call registers the group through CDocOb's own Attach, whatever a derived class
  // declares under that name.
  if (sequencer_ != nullptr) sequencer_->CDocOb::Attach(this);
}

void ctl_step_seq::SetRect(const wv::gfx::RECT& rect) {
  CGroup::SetRect(rect);
  if (sequencer_ != nullptr) {
    sequencer_->SetRect(VIEW_PANEL, ViewRect{rect.left, rect.top, rect.right, rect.bottom});
  }
}
