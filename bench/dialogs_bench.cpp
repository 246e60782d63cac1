// Dialogs: the file chooser opened on a folder of 1,000 files and "Assign Controller" opened on
// a patch parameter, each then cancelled.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "controls/dlg_assign_controller.h"
#include "controls/file_chooser.h"
#include "patch/patch_parameter.h"
#include "platform/text/codepage.h"
#include "platform/window/headless.h"
#include "platform/window/top_level.h"
#include "tests/patch/patch_panel_fixture.h"

namespace dialogs_bench {
namespace {

namespace fs = std::filesystem;
using namespace wv::win;

// A trial opening before the timed loop proves that the folder is really listed; each iteration
// then opens the chooser, pumps the editor, cancels and pumps again, so both the opening and the
// closing are timed.
void BM_FileChooserOpenedOn1000Files(benchmark::State& state) {
  // The process id in the name keeps two runs at the same time out of each other's folder.
  const fs::path folder =
      fs::temp_directory_path() / ("wv-chooser-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Even numbers get ".wav" and odd ones ".WAV", 500 of each, so the check for 1000 entries below
  // passes only if the filter ignores case.
  for (int i = 0; i < 1000; ++i)
    std::ofstream(folder / ("Sample " + std::to_string(i) + (i % 2 == 0 ? ".wav" : ".WAV")));
  HeadlessScreen screen({800, 600});
  auto editor = TopLevel::OpenHeadless(screen, {0, 0}, {800, 600});
  FileChooser chooser(*editor, {});
  const std::u16string start = wv::Utf8ToUtf16(folder.string()) + u"/";
  const std::u16string offered[] = {u"wav"};
  int answers = 0;
  chooser.ChooseFile(true, u"wav", offered, start, [&](const std::u16string&) { ++answers; });
  const Dialog* shown = chooser.OpenDialog();
  if (shown == nullptr || shown->Item<ListBox>(kChooserEntries)->GetCount() != 1000) {
    state.SkipWithError("the chooser did not list the 1,000 files");
    fs::remove_all(folder);
    return;
  }
  chooser.Cancel();
  // Drops whatever the trial opening counted, so that the total can be compared with the
  // iterations alone.
  answers = 0;
  for (auto _ : state) {
    chooser.ChooseFile(true, u"wav", offered, start, [&](const std::u16string&) { ++answers; });
    editor->Pump();
    chooser.Cancel();
    editor->Pump();
  }
  // Each cancelled request must call its callback exactly once: 50 iterations must leave 50
  // answers.
  if (answers != static_cast<int>(state.iterations()))
    state.SkipWithError("a request went unanswered");
  fs::remove_all(folder);
}
BENCHMARK(BM_FileChooserOpenedOn1000Files)->Unit(benchmark::kMillisecond);

// "Assign Controller" opened on a parameter of a real patch manager (its lists filled, its pins
// bound, painted), then cancelled (target under 10 ms an opening).
void BM_AssignControllerOpened(benchmark::State& state) {
  wvtest::PanelFixture f;
  CUG* osc = f.AddModule(u"Osc");
  auto* cutoff = f.Create<PatchParameterFloat>(osc, wvtest::Describe(0, DT_FLOAT, u"Cutoff", u"5"));
  const std::int32_t cc7 = 0x02000007;
  // The 4 is the size of `cc7` in bytes.
  cutoff->SetFieldRaw(FT_AUTOMATION, &cc7, 4, 0, -1);
  HeadlessScreen screen({800, 600});
  auto editor = TopLevel::OpenHeadless(screen, {0, 0}, {800, 600});
  for (auto _ : state) {
    // Built anew in each iteration, so the dialog's construction and destruction are part of the
    // measured time.
    dlg_assign_controller dialog;
    if (!dialog.Show(*editor, f.manager, cutoff->GetHandle())) {
      state.SkipWithError("the dialog did not open");
      return;
    }
    editor->Pump();
    dialog.EndDialog(IDCANCEL);
    editor->Pump();
  }
  // Cancelling must leave the parameter's assignment as it was set before the loop.
  if (cutoff->GetAutomationId() != cc7) state.SkipWithError("the assignment changed");
}
BENCHMARK(BM_AssignControllerOpened)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dialogs_bench
