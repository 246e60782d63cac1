// The drum sequencer's design object (CDrumSeq): rendering patterns into bars, the editing
// operations, its stored form read from bytes the design writer wrote, its panel group, and an
// edit reaching the running "Drum Sequencer" at its next bar.
#include "controls/drum_seq.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/register_controls.h"
#include "document/container.h"
#include "document/file_version.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "modules/midi/ug_step_sequencer.h"
#include "platform/archive/archive.h"
#include "shell/register_plugin_types.h"
#include "shell/wavoric_doc.h"
#include "tests/shell/panel_designs.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/module_bench.h"
#include "tests/support/panel_bench.h"
#include "tools/design_writer/design_writer.h"

namespace wvtest {
namespace drum_seq_test {
namespace {

using wv::MidiBarEvent;

constexpr int kVersion = 114500;

const wv::ClassRegistry& Classes() {
  static wv::ClassRegistry classes;
  static const bool registered =
      (RegisterDesignTreeClasses(classes), RegisterSequencerClasses(classes),
       RegisterControlsFolderClasses(classes), true);
  (void)registered;
  return classes;
}

MidiBarEvent Ev(int delta, int status, int data1, int data2) {
  return {delta, 0, PackMidi(status, data1, data2)};
}

wv::MidiBar Render(CDrumSeq& seq, int pattern) {
  wv::MidiBar bar;
  seq.RenderPattern(pattern, &bar);
  return bar;
}

// Sets the current pattern's step masks by row: the selected row's bit through the editor.
void Put(CDrumSeq& seq, int row, std::initializer_list<int> steps) {
  seq.SelectRow(row);
  for (int step : steps) seq.SetStep(step, true);
}

TEST(DrumSeq, ANewSequencerPlaysTheDefaultBeat) {
  CDrumSeq seq;
  EXPECT_EQ(seq.GetCurrentPattern(), 1);
  EXPECT_EQ(seq.GetSelectedRow(), 1);
  EXPECT_EQ(CDrumSeq::RowCount(), 17);
  EXPECT_EQ(CDrumSeq::RowName(2), u"Elec Snare");
  EXPECT_EQ(CDrumSeq::RowShortName(16), u"CL");
  EXPECT_EQ(CDrumSeq::RowName(17), u"");
  for (int p : {0, 17, 31}) {
    EXPECT_EQ(seq.GetPatternLength(p), 16);
    EXPECT_EQ(seq.GetMask(p, 4), 0x6u);
    EXPECT_EQ(seq.GetMask(p, 14), 0x1000u);
    EXPECT_EQ(seq.GetMask(p, 15), 0u);
  }
  const wv::MidiBar bar = Render(seq, 0);
  EXPECT_EQ(bar.length, 96) << "16 steps of 6 ticks";
  ASSERT_GE(bar.events.size(), 4u);
  EXPECT_EQ(bar.events[0], Ev(0, 0x90, 35, 90));
  EXPECT_EQ(bar.events[1], Ev(1, 0x80, 35, 90));
  EXPECT_EQ(bar.events[2], Ev(11, 0x90, 46, 90)) << "step 2 at tick 12";
  EXPECT_EQ(bar.events[3], Ev(1, 0x80, 46, 90));
}

TEST(DrumSeq, RowsAccentsAndEmptyBars) {
  CDrumSeq seq;
  seq.SelectPattern(3);
  seq.ClearPattern(true);
  EXPECT_EQ(seq.GetPatternLength(3), 16);
  for (int s = 0; s < 32; ++s) EXPECT_EQ(seq.GetMask(3, s), 0u) << s;
  Put(seq, 0, {1});  // accent
  Put(seq, 1, {1});  // kick
  Put(seq, 2, {1});  // snare
  EXPECT_TRUE(seq.GetStep(1));
  EXPECT_FALSE(seq.GetStep(0));
  seq.SetStep(1, false);
  EXPECT_FALSE(seq.GetStep(1));
  seq.SetStep(1, true);
  const wv::MidiBar bar = Render(seq, 3);
  const std::vector<MidiBarEvent> expected = {Ev(6, 0x90, 35, 110), Ev(0, 0x90, 38, 110),
                                              Ev(1, 0x80, 35, 110), Ev(0, 0x80, 38, 110)};
  EXPECT_EQ(bar.events, expected) << "note-offs one tick after the note-ons";
  EXPECT_EQ(bar.length, 96);

  // No pattern, or an empty one: an empty bar of 6 ticks.
  seq.SetPatternLength(0);
  for (int pattern : {3, -1, 32}) {
    const wv::MidiBar empty = Render(seq, pattern);
    EXPECT_EQ(empty.length, 6) << pattern;
    EXPECT_TRUE(empty.events.empty()) << pattern;
  }
  seq.SelectPattern(-1);
  seq.SetStep(0, true);  // nothing to edit
  EXPECT_FALSE(seq.GetStep(0));
}

// Copying pattern 0 to 1..3 copies lengths and masks, and only there.
TEST(DrumSeq, CopyingCopiesLengthsAndMasks) {
  CDrumSeq seq;
  seq.SelectPattern(0);
  seq.SetPatternLength(5);
  Put(seq, 9, {0, 4, 31});
  seq.CopyPattern(0, 1, 3);
  for (int p = 1; p <= 3; ++p) {
    EXPECT_EQ(seq.GetPatternLength(p), 5);
    for (int s = 0; s < 32; ++s) EXPECT_EQ(seq.GetMask(p, s), seq.GetMask(0, s)) << p << "/" << s;
  }
  EXPECT_EQ(seq.GetPatternLength(4), 16);
  EXPECT_EQ(seq.GetMask(4, 31), 0u);
  seq.CopyPattern(0, 30, 40);  // limited to the table
  EXPECT_EQ(seq.GetMask(31, 31), seq.GetMask(0, 31));
}

std::vector<std::uint8_t> WriteDrum(const wvtools::SequencerFields& fields,
                                    const std::vector<std::vector<std::int32_t>>& masks) {
  wvtools::DesignWriter w;
  wvtools::WriteDrumSeq(
      w, kVersion, [&] { wvtools::WriteDocObPart(w, kVersion, nullptr, 3); }, {}, fields, masks);
  return w.TakeBytes();
}

// The stored lengths 16, 0, 32 and 40: kept as they are up to 32; the masks past 32 are read and
// dropped, and the next pattern is read where it starts. Bits 17..31 belong to no row.
TEST(DrumSeq, StoredPatternsLoadWithinTheTable) {
  FileVersionScope scope(kVersion);
  wvtools::SequencerFields f;
  f.current_pattern = 3;
  f.lengths.assign(32, 1);
  f.lengths[0] = 16;
  f.lengths[1] = 0;
  f.lengths[2] = 32;
  f.lengths[3] = 40;
  std::vector<std::vector<std::int32_t>> masks(32, std::vector<std::int32_t>(40, 0));
  masks[0][15] = 0x2;
  masks[2][31] = 0x4;
  masks[3][31] = 0x7FFE0000;  // rows 17..30
  masks[3][32] = 0x2;         // dropped
  masks[3][39] = 0x2;         // dropped
  masks[4][0] = 0x5;
  const auto bytes = WriteDrum(f, masks);
  wv::Archive archive(bytes, Classes());
  auto* seq = dynamic_cast<CDrumSeq*>(archive.ReadObjectOf<CUG>());
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(archive.Remaining(), 0u);
  EXPECT_EQ(seq->GetPatternLength(0), 16);
  EXPECT_EQ(seq->GetMask(0, 15), 0x2u);
  EXPECT_EQ(seq->GetPatternLength(1), 0);
  EXPECT_EQ(seq->GetPatternLength(2), 32);
  EXPECT_EQ(seq->GetMask(2, 31), 0x4u);
  EXPECT_EQ(seq->GetPatternLength(3), 32);
  EXPECT_EQ(seq->GetMask(3, 31), 0x7FFE0000u);
  EXPECT_EQ(seq->GetPatternLength(4), 1);
  EXPECT_EQ(seq->GetMask(4, 0), 0x5u);
  EXPECT_EQ(seq->GetMask(4, 7), 0u) << "pattern 3's dropped masks stay out of pattern 4";
  EXPECT_EQ(seq->GetCurrentPattern(), 3);
  EXPECT_TRUE(Render(*seq, 3).events.empty()) << "bits 17..31 render nothing";
  EXPECT_EQ(Render(*seq, 3).length, 32 * 6);

  // A negative length, or one beyond the bytes left, is an archive error, raised before any of
  // the 40 masks that follow is read.
  struct Case {
    std::int32_t length;
    int cause;
  };
  for (const Case& c : {Case{-1, wv::kArchiveGeneric}, Case{0x7FFFFFFF, wv::kArchiveEndOfFile},
                        Case{41, wv::kArchiveEndOfFile}}) {
    wvtools::SequencerFields bad = f;
    bad.lengths.assign(1, 0);
    std::vector<std::uint8_t> cut = WriteDrum(bad, masks);
    const std::int32_t length = c.length;
    cut.resize(cut.size() - 4);  // the only pattern's length, replaced
    for (int i = 0; i < 4; ++i) cut.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    for (int i = 0; i < 40; ++i) cut.insert(cut.end(), {0, 0, 0, 0});
    wv::Archive broken(cut, Classes());
    try {
      broken.ReadObjectOf<CUG>();
      ADD_FAILURE() << "loaded with length " << c.length;
    } catch (const wv::ArchiveError& error) {
      EXPECT_EQ(error.cause(), c.cause) << c.length;
      EXPECT_EQ(broken.Remaining(), 40u * 4) << c.length;
    }
  }
  // Storing is refused.
  wv::Archive store(wv::Archive::StoreTag{});
  CDrumSeq fresh;
  EXPECT_THROW(fresh.Serialize(store), wv::ArchiveError);
}

// Every CDrumSeq under `object`, containers walked.
void FindDrumSeqs(CDocOb* object, std::vector<CDrumSeq*>& found) {
  if (auto* seq = dynamic_cast<CDrumSeq*>(object)) found.push_back(seq);
  if (auto* container = dynamic_cast<CContainer*>(object)) {
    for (CDocOb* child : container->GetChildList()) FindDrumSeqs(child, found);
  }
}

// A whole design holding a sequencer, loaded as the plug-in loads its resource. With
// WAVORIC_RECORD_DESIGNS set to a folder the design is also written there: scripts/fuzz seeds the
// document target with it, so fuzzing reaches the sequencer's stored form.
TEST(DrumSeq, ADesignHoldingItLoadsThroughTheDocument) {
  RegisterPluginTypes();
  panel_designs::Writer d;
  wvtools::SequencerFields fields;
  fields.current_pattern = 1;
  fields.lengths.assign(32, 16);
  fields.lengths[1] = 8;
  fields.lengths[2] = 40;  // read as 32, the masks past 32 dropped
  std::vector<std::vector<std::int32_t>> masks(32);
  masks[1] = {0x3, 0, 0x4, 0, 0x2, 0, 0x4, 0};
  masks[2].assign(40, 0x2);
  const std::vector<std::uint8_t> design = d.Design({[&] {
    wvtools::WriteDrumSeq(d.w, panel_designs::Writer::kVersion, d.DocOb(u"Drum Sequencer", 90),
                          d.Plugs(u"Drum Sequencer", {}), fields, masks);
  }});
  if (const char* folder = std::getenv("WAVORIC_RECORD_DESIGNS"); folder != nullptr && *folder) {
    std::ofstream(std::string(folder) + "/drum-sequencer", std::ios::binary)
        .write(reinterpret_cast<const char*>(design.data()),
               static_cast<std::streamsize>(design.size()));
  }
  CaptureNotifier notifier;
  CWavoricDocVST doc;
  ASSERT_TRUE(doc.LoadFromBytes(design, true));
  EXPECT_TRUE(notifier.messages.empty());
  std::vector<CDrumSeq*> seqs;
  FindDrumSeqs(doc.GetTopContainer(), seqs);
  ASSERT_EQ(seqs.size(), 1u);
  const CDrumSeq& seq = *seqs.front();
  EXPECT_EQ(seq.GetCurrentPattern(), 1);
  EXPECT_EQ(seq.GetPatternLength(1), 8);
  EXPECT_EQ(seq.GetMask(1, 2), 0x4u);
  EXPECT_EQ(seq.GetPatternLength(2), 32);
  EXPECT_EQ(seq.GetMask(2, 31), 0x2u);
  EXPECT_EQ(seq.GetPatternLength(3), 16);
  EXPECT_EQ(seq.GetMask(3, 0), 0u) << "pattern 2's dropped masks stay out of pattern 3";
}

// The panel group: made for the panel view only, it observes the sequencer and hands its
// rectangle over.
struct ViewProbe : ProbeObject {
  using ProbeObject::ProbeObject;
  int GetViewFlags() override { return flags; }
  int flags = VIEW_STRUCTURE;
};

TEST(DrumSeq, ThePanelGroupKeepsTheSequencersRectangle) {
  CDrumSeq seq;
  std::vector<std::string> log;
  ViewProbe view("view", &log);
  seq.CreatePanelGui(&view, nullptr);
  std::unique_ptr<it_visual_ob> none(view.NewChildIterator());
  none->First();
  EXPECT_TRUE(none->IsDone());
  view.flags = VIEW_PANEL;
  seq.CreatePanelGui(&view, nullptr);
  std::unique_ptr<it_visual_ob> it(view.NewChildIterator());
  it->First();
  ASSERT_FALSE(it->IsDone());
  auto* group = dynamic_cast<ctl_step_seq*>(it->CurrentItem());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetOwner(), &seq);
  group->SetRect(wv::gfx::RECT{5, 6, 105, 86});
  EXPECT_EQ(seq.GetRect(VIEW_PANEL), (ViewRect{5, 6, 105, 86}));
  group->Show();
  view.DeleteChild(group);
}

// An edit reaches the running sequencer at its next bar, through the rendered-bar hand-over.
TEST(DrumSeq, AnEditReachesTheRunningSequencerAtItsNextBar) {
  ModuleDatabase types;
  RegisterBuiltInModulesInto(types, {});
  CDrumSeq seq(types.FindModule(u"Drum Sequencer"));
  seq.SelectPattern(0);
  seq.ClearPattern(false);
  seq.SetPatternLength(2);
  Put(seq, 1, {0});  // a kick on step 0 of a 2-step bar (12 ticks)
  ModuleBench bench(64);
  RegisterBuiltInModulesInto(bench.Registry(), {});
  ug_base* player = bench.AddMade(std::unique_ptr<ug_base>(seq.CreateDspObject()),
                                  types.FindModule(u"Drum Sequencer"));
  ASSERT_NE(player, nullptr);
  Recorder& out = bench.Record(player, u"MIDI Out");
  const double tick = 918.75;  // samples a tick at 120 bpm
  bench.Run(static_cast<int>(16 * tick));
  Put(seq, 2, {1});  // a snare on step 1, in the middle of the second bar
  bench.Run(static_cast<int>(24 * tick));
  std::vector<std::pair<int, int>> ons;  // tick, note
  for (const auto& m : out.midi) {
    if ((m.bytes[0] & 0xF0) == 0x90)
      ons.emplace_back(static_cast<int>(m.time / tick + 0.5), m.bytes[1]);
  }
  const std::vector<std::pair<int, int>> expected = {
      {0, 35}, {12, 35}, {24, 35}, {30, 38}, {36, 35}};
  EXPECT_EQ(ons, expected);
  seq.ClearDspObject();
}

}  // namespace
}  // namespace drum_seq_test
}  // namespace wvtest
