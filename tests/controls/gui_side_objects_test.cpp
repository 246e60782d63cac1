// The panel-side GUI objects ("ListEntry3", "WV Popup Menu", "TextEntry3", "WV FileDialog",
// "WV Que Monitor"), the patch automator's panel object, "System Command2" through the process
// launcher with a probe xdg-open first on PATH, and the queues' cross-thread state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/gui_entries.h"
#include "controls/gui_services.h"
#include "controls/register_controls.h"
#include "document/design_tree.h"
#include "engine/inter_thread_queue.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "panel/automation_decorator.h"
#include "panel/context_menu.h"
#include "panel/gui_param_modules.h"
#include "panel/panel_controls.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/system/process_launcher.h"
#include "platform/text/codepage.h"
#include "shell/wavoric_app.h"
#include "tests/support/capture_notifier.h"
#include "tests/support/control_bench.h"
#include "values/variable.h"

namespace wvtest {
namespace gui_side_objects_test {
namespace {

// Records every value a watched value takes.
template <typename T>
struct Recorder final : control_std<T, MetaData_none> {
  // Keeps the value as it stands at the moment of the call, so a pulse such as 4 then 0 shows as
  // two entries where reading the variable afterwards would give just 0.
  void OnValueChanged() override { seen.push_back(this->GetValue()); }
  std::vector<T> seen;
};

// ----- Registrations -----

// With the panel folder and this one registered as the plug-in does, every id of the GUI-side
// modules' table is found; the five panel-side ones with their flags, pins and factories.
TEST(GuiSideObjects, EveryGuiModuleIdIsRegistered) {
  ModuleDatabase registry;
  RegisterBuiltInModulesInto(registry, {.panel_side = [](ModuleDatabase& r) {
                               RegisterPanelControls(r);
                               RegisterControlsFolder(r);
                             }});
  RegisterDesignObjects(registry);
  for (const char16_t* id :
       {u"UiAnimationScaleDb", u"Bool Splitter", u"Bools to List", u"Sdk2 Enum To IntText",
        u"Sdk2 IntText to Enum", u"List To Bools", u"UiFloatScaler", u"Increment", u"Increment2",
        u"PatchMemListIn_B", u"System Command2", u"Text To Float", u"WV FileDialog", u"ListEntry3",
        u"WV Popup Menu", u"WV Que Monitor", u"TextEntry3"}) {
    EXPECT_NE(registry.FindModule(id), nullptr) << wv::Utf16ToUtf8(id);
  }
  // Pin names are compared in order, so a name's position here is its pin id: "Menu Items" is 6 in
  // both "ListEntry3" and "TextEntry3", which the entry test below relies on.
  struct Case {
    const char16_t* id;
    int flags;
    std::vector<std::u16string> pins;
  };
  const Case cases[] = {
      {u"ListEntry3",
       0x180,
       {u"Choice", u"Item List", u"Style", u"Writeable", u"Greyed", u"Hint", u"Menu Items",
        u"Menu Selection"}},
      {u"WV Popup Menu",
       0x180,
       {u"Choice", u"Item List", u"Style", u"Writeable", u"Greyed", u"Hint", u"Menu Items",
        u"Menu Selection", u"Heading", u"Momentary"}},
      {u"TextEntry3",
       0x180,
       {u"Text", u"Style", u"Multiline", u"Writeable", u"Greyed", u"Hint", u"Menu Items",
        u"Menu Selection", u"Mouse Down"}},
      {u"WV FileDialog", 0x2180, {u"File Name", u"File Extension", u"Trigger", u"Save Mode"}},
      {u"WV Que Monitor", 0x180, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(wv::Utf16ToUtf8(c.id));
    const Module_Info* info = registry.FindModule(c.id);
    ASSERT_NE(info, nullptr);
    // Compared as a whole, not bit by bit: one extra flag fails the test as surely as a missing
    // one.
    EXPECT_EQ(info->GetFlags(), c.flags);
    EXPECT_NE(info->GetGuiFactory(), nullptr);
    // Has to stop the test on a mismatch, since the loop reads the pins by the index of the
    // expected list.
    ASSERT_EQ(info->gui_pins().size(), c.pins.size());
    for (std::size_t i = 0; i < c.pins.size(); ++i)
      EXPECT_EQ(info->gui_pins().at(static_cast<int>(i))->GetNameRef(), c.pins[i]);
  }
  // The patch automator keeps its patch-folder record and gains the panel object's factory.
  const Module_Info* automator = registry.FindModule(u"WV Patch Automator");
  ASSERT_NE(automator, nullptr);
  ASSERT_NE(automator->GetGuiFactory(), nullptr);
  // The factory hands over a new object, which the unique_ptr deletes at the end of the test. The
  // cast then checks its real type, which a non-null factory alone would not prove.
  std::unique_ptr<CVisualOb> made(automator->GetGuiFactory()(nullptr));
  EXPECT_NE(dynamic_cast<CPatchSelDecorator*>(made.get()), nullptr);
  EXPECT_EQ(automator->gui_pins().size(), 16u);
}

// ----- "WV Popup Menu" and the "Menu Items" entries -----

struct PopupFixture {
  // Wires each pin to a variable that plays the other end of the connection, then hangs the
  // recorders on the two variables the popup writes. The recorders come last and are cleared, so a
  // test starts with empty histories.
  PopupFixture() {
    popup.FindPin(ui_menu_popup::kChoice);
    static_cast<GuiPinIn<int>*>(popup.FindPin(ui_menu_popup::kChoice))->ConnectTo(&choice);
    static_cast<GuiPinIn<std::u16string>*>(popup.FindPin(ui_menu_popup::kItemList))
        ->ConnectTo(&items);
    static_cast<GuiPinIn<std::u16string>*>(popup.FindPin(ui_menu_popup::kMenuItems))
        ->ConnectTo(&menu_items);
    static_cast<GuiPinIn<int>*>(popup.FindPin(ui_menu_popup::kMenuSelection))
        ->ConnectTo(&selection);
    static_cast<GuiPinIn<bool>*>(popup.FindPin(ui_menu_popup::kMomentary))->ConnectTo(&momentary);
    choice_seen.ConnectTo(&choice);
    selection_seen.ConnectTo(&selection);
    choice_seen.seen.clear();  // connecting reports the value once
    selection_seen.seen.clear();
  }
  // The entries of the builder that target the popup: (id, text).
  std::vector<std::pair<int, std::u16string>> Entries() {
    // The builder is one shared instance and may hold entries of other targets or of an earlier
    // step, hence the filter on the target. Tests that fill it twice clear it in between.
    std::vector<std::pair<int, std::u16string>> out;
    for (const ContextMenuEntry& e : ContextMenuBuilder::Instance().Entries())
      if (e.target == &popup) out.emplace_back(e.id, e.text);
    return out;
  }
  variable<int, MetaData_none> choice;
  variable<std::u16string, MetaData_none> items;
  variable<std::u16string, MetaData_none> menu_items;
  variable<int, MetaData_none> selection;
  variable<bool, MetaData_none> momentary;
  Recorder<int> choice_seen;
  Recorder<int> selection_seen;
  // Declared last and so destroyed first: its pins go while the variables they are connected to
  // still exist.
  ui_menu_popup popup;
};

// An item's id is 41551 plus its index in the list, counted with the empty ones: A is index 0 and
// gives 41551, B is index 2 and gives 41553. A chosen id is turned back into the index and then
// into the value after "=", here 10 or 20.
TEST(PopupMenu, OffersNonEmptyItemsAndWritesTheChosenValue) {
  PopupFixture f;
  f.items.SetValue(u"A=10,,B=20", nullptr);
  f.popup.BeginEdit();
  using Entry = std::pair<int, std::u16string>;
  EXPECT_EQ(f.Entries(), (std::vector<Entry>{{41551, u"A"}, {41553, u"B"}}))
      << "the empty item is skipped, its index still counts";
  f.popup.OnContextMenuCommand(41553, 0, 0);
  EXPECT_EQ(f.choice.GetValue(), 20);
  f.popup.OnContextMenuCommand(41551, 0, 0);
  EXPECT_EQ(f.choice.GetValue(), 10);
  EXPECT_TRUE(f.selection_seen.seen.empty()) << "item ids leave \"Menu Selection\"";
  f.popup.OnContextMenuCommand(41552, 0, 0);  // the empty item's index: still an item
  f.popup.OnContextMenuCommand(41560, 0, 0);  // beyond the list: nothing
  f.momentary.SetValue(true, nullptr);
  // Drops the two earlier choices and whatever the empty item and the unknown id caused, so the
  // comparison sees the momentary pair alone.
  f.choice_seen.seen.clear();
  f.popup.OnContextMenuCommand(41553, 0, 0);
  EXPECT_EQ(f.choice_seen.seen, (std::vector<int>{20, 0})) << "momentary: the value, then 0";
}

// Item ids stop at 41799: a long list offers its first 249 items; "Menu Items" values that would
// land on item ids (250 on) or below the routed range (negative) get no entry.
TEST(PopupMenu, IdsStayInsideTheirRanges) {
  PopupFixture f;
  std::u16string list;
  // No comma before the first number: a leading one would make an empty first item, which is
  // skipped but counted, and every id would shift by one.
  for (int i = 0; i < 300; ++i) list += (i ? u"," : u"") + wv::Utf8ToUtf16(std::to_string(i));
  f.items.SetValue(list, nullptr);
  f.popup.BeginEdit();
  const auto entries = f.Entries();
  // 41551 + 248 = 41799, so indexes 0 to 248 fit, which makes 249 entries. The check must stop the
  // test because back() on an empty vector is undefined.
  ASSERT_EQ(entries.size(), 249u);
  EXPECT_EQ(entries.back().first, 41799);

  // A menu value's id is 41301 plus the value: 3 gives 41304 and 249 gives 41550, the last id
  // before the items. 250 would give 41551, the id of the first item, and -1 would give 41300.
  f.menu_items.SetValue(u"Low=3,High=249,Far=250,Neg=-1", nullptr);
  // BeginEdit left the 249 items in the builder under the same target. Without this they would be
  // counted with the menu entries.
  ContextMenuBuilder::Instance().Clear();
  f.popup.AddContextMenuItems(&ContextMenuBuilder::Instance(), 0, 0);
  using Entry = std::pair<int, std::u16string>;
  EXPECT_EQ(f.Entries(), (std::vector<Entry>{{41304, u"Low"}, {41550, u"High"}}));
  f.popup.OnContextMenuCommand(41304, 0, 0);
  EXPECT_EQ(f.selection_seen.seen, (std::vector<int>{3, 0})) << "a pulse of the value, then 0";
  // Still the initial value: an id of the "Menu Items" range writes the selection and leaves
  // "Choice" alone.
  EXPECT_EQ(f.choice.GetValue(), 0);
}

// Space pressed is the popup's (marked used, so the scrolling window does not toggle the
// engine) and opens nothing; released it opens the menu. "Writeable" false opens nothing.
TEST(PopupMenu, SpaceReleaseOpensAndWriteableFalseBlocks) {
  PopupFixture f;
  f.items.SetValue(u"A,B", nullptr);
  // Starts from an empty builder, so the entries seen after each key event come from that event.
  ContextMenuBuilder::Instance().Clear();
  f.popup.OnKeyDown(wv::win::VK_SPACE, 1, 0);
  EXPECT_TRUE(f.Entries().empty());
  f.popup.OnKeyUp(wv::win::VK_SPACE, 1, 0);
  EXPECT_EQ(f.Entries().size(), 2u);
  variable<bool, MetaData_none> writeable(false);
  static_cast<GuiPinIn<bool>*>(f.popup.FindPin(ui_menu_popup::kWriteable))->ConnectTo(&writeable);
  // The two entries from the Space release are still in the builder and would hide that this
  // release adds none.
  ContextMenuBuilder::Instance().Clear();
  f.popup.OnKeyUp(wv::win::VK_RETURN, 1, 0);
  EXPECT_TRUE(f.Entries().empty());
}

// "ListEntry3" and "TextEntry3" take "Menu Items" values 0 to 498 (ids up to 41799).
TEST(EntryMenuItems, ValuesOutsideTheRoutedRangeGetNoEntry) {
  ui_list_entry3 list;
  ui_text_entry3 text;
  variable<std::u16string, MetaData_none> menu_items(u"A=4,B=498,C=499,D=-1");
  variable<int, MetaData_none> selection;
  Recorder<int> seen;
  // One recorder serves both entries, as both write the same selection variable. It is cleared
  // inside the loop, after connecting, so each entry is judged on its own pulse.
  seen.ConnectTo(&selection);
  for (GuiEntryBase* entry :
       {static_cast<GuiEntryBase*>(&list), static_cast<GuiEntryBase*>(&text)}) {
    // Plain numbers because the two classes share these positions: 6 is "Menu Items" and 7 is
    // "Menu Selection" in both, so the loop can work through the base class.
    static_cast<GuiPinIn<std::u16string>*>(entry->FindPin(6))->ConnectTo(&menu_items);
    static_cast<GuiPinIn<int>*>(entry->FindPin(7))->ConnectTo(&selection);
    ContextMenuBuilder::Instance().Clear();
    entry->AddContextMenuItems(&ContextMenuBuilder::Instance(), 0, 0);
    std::vector<int> ids;
    for (const ContextMenuEntry& e : ContextMenuBuilder::Instance().Entries())
      if (e.target == entry) ids.push_back(e.id);
    // The base is 41301 as in the popup, but no item ids follow here, so the range runs on to
    // 41799: 4 gives 41305, 498 gives 41799, while 499 would give 41800 and -1 gives 41300.
    EXPECT_EQ(ids, (std::vector<int>{41305, 41799}));
    seen.seen.clear();
    entry->OnContextMenuCommand(41305, 0, 0);
    EXPECT_EQ(seen.seen, (std::vector<int>{4, 0}));
  }
}

// ----- "TextEntry3" -----

TEST(TextEntry, WriteableFalseOpensNoEditorButMouseDownFollows) {
  ui_text_entry3 entry;
  variable<bool, MetaData_none> writeable(false);
  variable<bool, MetaData_none> greyed(true);
  static_cast<GuiPinIn<bool>*>(entry.FindPin(ui_text_entry3::kWriteable))->ConnectTo(&writeable);
  static_cast<GuiPinIn<bool>*>(entry.FindPin(ui_text_entry3::kGreyed))->ConnectTo(&greyed);
  Recorder<bool> mouse;
  // "Mouse Down" is an output of the entry, so the recorder connects straight to the pin with no
  // variable between. Connecting may report the current value, hence the clear that follows.
  mouse.ConnectTo(static_cast<GuiPinOut<bool>*>(entry.FindPin(ui_text_entry3::kMouseDown)));
  mouse.seen.clear();
  // Focus is one way into the editor and the mouse click below is the other. Both are tried while
  // "Writeable" is false.
  entry.TakeFocus();
  EXPECT_EQ(entry.Editor(), nullptr);
  entry.OnLButtonDown(0, 2, 2);
  entry.OnLButtonUp(0, 2, 2);
  EXPECT_EQ(mouse.seen, (std::vector<bool>{true, false}));
  EXPECT_EQ(entry.Editor(), nullptr);
  // "Greyed" has been true since the start and stays so; "Writeable" alone is changed, which shows
  // that it decides.
  writeable.SetValue(true, nullptr);
  EXPECT_TRUE(entry.CanEdit()) << "\"Greyed\" does not block editing";
}

// ----- "WV FileDialog" -----

variable<std::u16string, MetaData_none> g_file_name;
variable<std::u16string, MetaData_none> g_extension;
variable<bool, MetaData_none> g_save;
// Set by the factory each time it runs and never reset, so it must not be used after the control
// has been replaced. It does not own the dialog.
ui_file_dialog* g_dialog = nullptr;

// The bench builds the control itself from its registered name, so the test cannot wire the pins
// directly. The factory does it, connecting them to variables at namespace scope that outlive any
// bench. "Trigger" is left unconnected, for SetTrigger to drive.
void RegisterDialogControl() {
  RegisterControlBench();
  RegisterBenchControl(u"File Dialog", [](generic_parameter*) {
    auto* dialog = new ui_file_dialog();
    static_cast<GuiPinIn<std::u16string>*>(dialog->FindPin(ui_file_dialog::kFileName))
        ->ConnectTo(&g_file_name);
    static_cast<GuiPinIn<std::u16string>*>(dialog->FindPin(ui_file_dialog::kFileExtension))
        ->ConnectTo(&g_extension);
    static_cast<GuiPinIn<bool>*>(dialog->FindPin(ui_file_dialog::kSaveMode))->ConnectTo(&g_save);
    g_dialog = dialog;
    return dialog;
  });
}

// Writes the pin as an outside widget would, inside the bench's lock, since the bench's panel owns
// the dialog. One opening takes two calls: true, then false.
void SetTrigger(ControlBench& bench, bool value) {
  bench.Locked([&] {
    static_cast<GuiPinOut<bool>*>(g_dialog->FindPin(ui_file_dialog::kTrigger))
        ->SetValue(value, nullptr);
  });
}

TEST(FileDialog, OpensOnReleaseOnceAndWritesTheChoiceWhileItExists) {
  RegisterDialogControl();
  // The three variables keep their values from one run to the next in the same process, so all are
  // set before the bench builds the dialog.
  g_file_name.SetValueSilent(u"old.wav");
  g_extension.SetValueSilent(u"wav");
  g_save.SetValueSilent(false);
  auto bench = std::make_unique<ControlBench>(ControlBench::Options{
      .datatype = BenchDatatype::kInt, .control = u"File Dialog", .initial = {}});
  ASSERT_TRUE(bench->Ok());
  // The opening depends on the change from true to false, not on the value false, so a false with
  // no press before it must be ignored.
  SetTrigger(*bench, false);
  EXPECT_TRUE(bench->chooser.requests.empty()) << "false then false does nothing";
  SetTrigger(*bench, true);
  EXPECT_TRUE(bench->chooser.requests.empty()) << "the press opens nothing";
  SetTrigger(*bench, false);
  // Must stop the test when no request came, as the next lines read element 0.
  ASSERT_EQ(bench->chooser.requests.size(), 1u);
  EXPECT_TRUE(bench->chooser.requests[0].loading);
  EXPECT_EQ(bench->chooser.requests[0].extension, u"wav");
  // Wave files; the chooser adds all files to every request.
  EXPECT_EQ(bench->chooser.requests[0].offered, (std::vector<std::u16string>{u"wav"}));
  SetTrigger(*bench, true);
  SetTrigger(*bench, false);
  EXPECT_EQ(bench->chooser.requests.size(), 1u) << "none while the chooser is open";
  // An answered request leaves the chooser's list, which is why the count after the next release
  // is 1 again and not 2. It also ends the dialog's wait, so that release can open a new request.
  bench->AnswerFileRequest(u"");
  EXPECT_EQ(g_file_name.GetValue(), u"old.wav") << "cancel leaves the name";

  // Changed after the dialog was built: the mode is read when the request is made, so this one is
  // a save while the first was a load.
  g_save.SetValueSilent(true);
  SetTrigger(*bench, true);
  SetTrigger(*bench, false);
  ASSERT_EQ(bench->chooser.requests.size(), 1u);
  EXPECT_FALSE(bench->chooser.requests[0].loading) << "save mode";
  bench->AnswerFileRequest(u"/tmp/new.wav");
  EXPECT_EQ(g_file_name.GetValue(), u"/tmp/new.wav");

  // The object goes (the bench's control replaced) before the answer: nothing is written.
  SetTrigger(*bench, true);
  SetTrigger(*bench, false);
  ASSERT_EQ(bench->chooser.requests.size(), 1u);
  // The request is still open when its dialog is replaced. From here on g_dialog points at an
  // object that is gone, so SetTrigger may no longer be called.
  bench->Locked([&] { bench->Host().MakeControl(u""); });
  bench->AnswerFileRequest(u"/tmp/late.wav");
  // The name from the save round remains, which shows that the late answer reached no variable.
  EXPECT_EQ(g_file_name.GetValue(), u"/tmp/new.wav");
}

// ----- "WV Que Monitor" and the queues' state -----

TEST(QueMonitor, BarsFollowTheFillAndOverflow) {
  struct Case {
    const char* name;
    QueueFillState state;
    int cyan_top;  // first cyan row in a 20 x 80 half (80: none)
    bool red;
  };
  // The tops fit 20 + 60 * free / capacity, rounded down, in a bar of rows 20 to 79. For the empty
  // ring 60 * 9999 / 10000 gives 59 and so row 79; half free gives 30 and row 50; nothing free
  // gives row 20.
  const Case cases[] = {
      {"empty ring: one line", {10000, 9999, false}, 79, false},
      {"half full", {10000, 5000, false}, 50, false},
      {"full", {10000, 0, false}, 20, false},
      {"overflowing", {10000, 0, true}, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wv::gfx::Surface surface(20, 80);
    wv::gfx::DeviceContext dc(&surface);
    // Black everywhere first, so a row that PaintQueue leaves alone reads as 0 and can be told
    // from the cyan and the red.
    dc.FillRect({0, 0, 20, 80}, wv::gfx::Brush(0));
    // The rectangle covers columns 0 to 9 of 20. Column 5 is therefore inside it and column 15,
    // read at the end, belongs to the other half.
    ui_que_monitor::PaintQueue(dc, {0, 0, 10, 80}, c.state);
    // The mask drops the top byte, so colours alone are compared.
    const auto pixel = [&](int y) { return surface.At(5, y) & 0xFFFFFF; };
    EXPECT_EQ(pixel(c.cyan_top), 0x00FFFFu);
    // A full bar starts at its topmost row, 20. The row above it then lies outside the bar's range
    // and says nothing about its height.
    if (c.cyan_top > 20) {
      EXPECT_EQ(pixel(c.cyan_top - 1), 0u) << "black above the bar";
    }
    EXPECT_EQ(pixel(0), c.red ? 0xFF0000u : 0u);
    EXPECT_EQ(surface.At(15, 79) & 0xFFFFFF, 0u) << "the other half untouched";
  }
}

// What the monitor reads of a queue: its free bytes and whether the writer spills into the
// overflow. The reads from another thread while the writer and the reader run are the queue
// soak's (tests/engine/queue_soak_tsan.cpp, under ThreadSanitizer).
TEST(QueMonitor, QueueAnswersFreeBytesAndOverflow) {
  interThreadQue queue(256);
  EXPECT_EQ(queue.capacity(), 256);
  // One byte of the ring is never reported as free: an empty queue of 256 answers 255. This is why
  // the empty case of the painting test has 9999 free of 10000.
  EXPECT_EQ(queue.FreeBytes(), 255);
  EXPECT_FALSE(queue.IsOverflowing());
  const std::string payload(100, 'x');
  // Each message carries at least 104 bytes, 4 for the length and 100 for the payload. Two fit in
  // 255 bytes, but three need 312 or more, so the writer has to spill before the loop ends.
  for (int i = 0; i < 4; ++i) {
    my_msg_que_output_stream out(queue, 1, "test");
    out << static_cast<std::int32_t>(payload.size());
    out.Write(payload.data(), static_cast<int>(payload.size()));
    out.Send();
  }
  EXPECT_TRUE(queue.IsOverflowing());
  // At least one whole message is in the ring, so the spill did not start while the ring was still
  // empty.
  EXPECT_LT(queue.FreeBytes(), 255 - 100);
  // The content is ignored: the test needs the bytes taken out, not read.
  struct Drain final : interThreadQueUser {
    void OnInterThreadMessage(int, int, my_input_stream&) override {}
  } drain;
  // The four messages, 416 bytes or more, cannot be in the ring together, so reading and flushing
  // take turns until nothing is left. The limit of 8 makes a queue that never drains fail the
  // checks below instead of hanging the test.
  for (int i = 0; i < 8 && !queue.IsEmpty(); ++i) {
    queue.Dispatch(drain);
    queue.Flush();
  }
  EXPECT_FALSE(queue.IsOverflowing());
  EXPECT_EQ(queue.FreeBytes(), 255);
}

TEST(QueMonitor, IdleListMeasureAndHint) {
  ui_que_monitor monitor;
  EXPECT_EQ(monitor.GetHint(), u"cat");
  // Offered far more room, the monitor keeps to its fixed size: two halves of 10 by 80, as in the
  // painting test.
  const wv::gfx::SIZE size = monitor.Measure(1000, 1000);
  EXPECT_EQ(size.cx, 20);
  EXPECT_EQ(size.cy, 80);
  EXPECT_TRUE(monitor.OnIdle()) << "stays on the idle list";
}

// ----- CPatchSelDecorator -----

struct Automator {
  // The variables take the place of the host's controls on the decorator's input side. The tests
  // play the widgets by writing and reading the other side through Out.
  Automator() {
    In<int>(CPatchSelDecorator::kProgramIn)->ConnectTo(&program);
    In<int>(CPatchSelDecorator::kPatchCommandsIn)->ConnectTo(&commands);
    In<std::u16string>(CPatchSelDecorator::kPatchCommandListIn)->ConnectTo(&command_list);
    commands_seen.ConnectTo(&commands);
    commands_seen.seen.clear();
  }
  template <typename T>
  GuiPinIn<T>* In(int id) {
    // The cast is unchecked, so T must be the pin's real datatype. Out below has the same rule.
    return static_cast<GuiPinIn<T>*>(decorator.FindPin(id));
  }
  template <typename T>
  GuiPinOut<T>* Out(int id) {
    return static_cast<GuiPinOut<T>*>(decorator.FindPin(id));
  }
  variable<int, MetaData_none> program;
  variable<int, MetaData_none> commands;
  variable<std::u16string, MetaData_none> command_list{u"None,Copy Patch,Load,Save"};
  Recorder<int> commands_seen;
  // Last member, so it is destroyed before the recorder and the variables its pins are connected
  // to.
  CPatchSelDecorator decorator;
};

TEST(PatchSelDecorator, RelaysTheProgramAndSteps) {
  Automator a;
  EXPECT_EQ(a.Out<std::u16string>(CPatchSelDecorator::kChannelItemList)->GetValue(),
            u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  // The relay is tried both ways: 5 goes from the host's side to the widgets' pin, then 9 goes
  // from the pin back to the host's side.
  a.program.SetValue(5, nullptr);
  EXPECT_EQ(a.Out<int>(CPatchSelDecorator::kProgram)->GetValue(), 5);
  a.Out<int>(CPatchSelDecorator::kProgram)->SetValue(9, nullptr);
  EXPECT_EQ(a.program.GetValue(), 9) << "a widget's program reaches the host control";

  variable<bool, MetaData_none> inc;
  variable<bool, MetaData_none> dec;
  a.In<bool>(CPatchSelDecorator::kIncrement)->ConnectTo(&inc);
  a.In<bool>(CPatchSelDecorator::kDecrement)->ConnectTo(&dec);
  inc.SetValue(true, nullptr);
  EXPECT_EQ(a.program.GetValue(), 9) << "a press alone changes nothing";
  inc.SetValue(false, nullptr);
  EXPECT_EQ(a.program.GetValue(), 10);
  // The steps stop at the ends instead of wrapping: an increment at 127 stays at 127, and the
  // decrement below stays at 0.
  a.program.SetValue(127, nullptr);
  inc.SetValue(true, nullptr);
  inc.SetValue(false, nullptr);
  EXPECT_EQ(a.program.GetValue(), 127);
  a.program.SetValue(0, nullptr);
  dec.SetValue(true, nullptr);
  dec.SetValue(false, nullptr);
  EXPECT_EQ(a.program.GetValue(), 0);
}

TEST(PatchSelDecorator, CommandsPulseAndTheCopyButtonNeedsTheView) {
  Automator a;
  // The chosen command goes out and is followed by 0, so choosing the same entry again is again a
  // change.
  a.Out<int>(CPatchSelDecorator::kFileDropdown)->SetValue(4, nullptr);
  EXPECT_EQ(a.commands_seen.seen, (std::vector<int>{4, 0}));
  a.commands_seen.seen.clear();
  a.Out<bool>(CPatchSelDecorator::kCopyButton)->SetValue(true, nullptr);
  a.Out<bool>(CPatchSelDecorator::kCopyButton)->SetValue(false, nullptr);
  EXPECT_TRUE(a.commands_seen.seen.empty()) << "not under the application's view";
  a.commands.SetValue(3, nullptr);
  EXPECT_EQ(a.Out<std::u16string>(CPatchSelDecorator::kPatchCommandList)->GetValue(),
            u"None,Copy Patch,Load,Save");
}

// ----- "System Command2" -----

// A document that answers file look-ups through a real application's rule.
class FileDocument final : public IDesignDocument, public IPanelDocument {
 public:
  // Holds a reference, so the application must outlive the document. The tests declare the probe,
  // which owns the application, first.
  explicit FileDocument(CWavoricAppBase& app) : app_(app) {}
  void SetModified(bool) override {}
  void ShowPatchList(CDocOb*, int, const std::u16string&, int) override {}
  IHandleRegistry* GetHandleRegistry() override { return nullptr; }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
  bool GetSnapToGrid() override { return false; }
  std::u16string GetAboutText() override { return {}; }
  void ShowAboutBox(wv::win::Window*) override {}
  MenuCommandRouter& GetMenuCommandRouter() override { return router_; }
  wv::gfx::SIZE GetDefaultSize() override { return {100, 100}; }
  void ShowFileDialog(bool, std::u16string_view, std::u16string_view, FileDialogDone) override {}
  // The one look-up with a real answer: relative names resolve by the application's own rule,
  // against the plug-in path that the probe sets.
  std::u16string LocateDesignFile(std::u16string_view name) override {
    return app_.LocateDesignFile(name);
  }

 private:
  CWavoricAppBase& app_;
  MenuCommandRouter router_;
};

class CommandUnderTest final : public ui_system_command {
 public:
  explicit CommandUnderTest(IDesignDocument* document) : document_(document) {}
  // Supplies the document directly, so the command can run without being placed in a panel.
  IDesignDocument* GetDocument() override { return document_; }
  // "Trigger" pressed and released by a watcher, with a command and a file name.
  void Fire(int command, const std::u16string& name) {
    // Command and name go in before the trigger, because the release acts on the values present at
    // that moment.
    CommandValue().SetValueAndNotifyAll(static_cast<short>(command));
    FilenameValue().SetValueAndNotifyAll(name);
    TriggerValue().SetValue(true, nullptr);
    TriggerValue().SetValue(false, nullptr);
  }

 private:
  IDesignDocument* document_;
};

// A probe named xdg-open, first on PATH: it writes its folder and arguments, one a line.
struct ProbeOpener {
  ProbeOpener() {
    // The process id keeps test processes running side by side out of each other's folders. A
    // leftover folder under the same id is removed first.
    root = std::filesystem::temp_directory_path() / ("wv_syscmd_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "plugin" / "synth");
    log = root / "log";
    {
      // The inner block closes the script before it is made executable and started: Linux refuses
      // to execute a file that is still open for writing.
      std::ofstream script(root / "bin" / "xdg-open");
      // The script writes to a .tmp file and renames it at the end, so the log appears complete or
      // not at all. Its first line is the working folder; each argument follows on a line of its
      // own.
      script << "#!/bin/sh\npwd > '" << log.string()
             << ".tmp'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string()
             << ".tmp'\nmv '" << log.string() << ".tmp' '" << log.string() << "'\n";
    }
    std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    // getenv returns null for an unset variable, and building a string from null is undefined.
    const char* path = std::getenv("PATH");
    old_path = path != nullptr ? path : "";
    ::setenv("PATH", ((root / "bin").string() + ":" + old_path).c_str(), 1);
    // The application takes its data folder from this path without the extension: synth.so leads
    // to plugin/synth, where Write puts its files.
    app.SetPluginPath(wv::Utf8ToUtf16((root / "plugin" / "synth.so").string()));
  }
  ~ProbeOpener() {
    // A launched probe may still be writing its log, so the wait comes before PATH is restored and
    // the folder is deleted.
    wv::WaitForLaunchesToSettle(std::chrono::seconds(5));
    ::setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(root);
  }
  // What the probe recorded since the last call (empty: nothing started).
  std::vector<std::string> Take() {
    // Launching happens on another thread and in another process, so the log can be read only once
    // the launches have settled. If nothing was started there is no log, the stream fails to open
    // and the result is empty.
    EXPECT_TRUE(wv::WaitForLaunchesToSettle(std::chrono::seconds(5)));
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(log);
    return lines;
  }
  void Write(const std::string& name, bool executable = false) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // permissions change.
    std::ofstream(root / "plugin" / "synth" / name) << "x";
    if (executable)
      std::filesystem::permissions(root / "plugin" / "synth" / name,
                                   std::filesystem::perms::owner_all);
  }
  std::filesystem::path root;
  std::filesystem::path log;
  std::string old_path;
  CWavoricAppBase app;
};

TEST(SystemCommand, OpensDocumentsThroughXdgOpenAndRefusesTheRest) {
  ProbeOpener probe;
  CaptureNotifier notifier;
  FileDocument document(probe.app);
  CommandUnderTest command(&document);
  const std::string data = (probe.root / "plugin" / "synth").string();
  probe.Write("notes.txt");
  // A file whose name a shell would change: $HOME would expand, ";" would split the command and
  // "*" would match other files. Getting it back unchanged shows that no shell reads it.
  probe.Write("$HOME;*.txt");
  probe.Write("tool.sh", true);
  probe.Write("app.desktop");

  command.Fire(4, u"notes.txt");  // "open", a relative name: the data folder's file
  EXPECT_EQ(probe.Take(), (std::vector<std::string>{data, data + "/notes.txt"}));
  for (int verb : {0, 1}) {
    command.Fire(verb, u"$HOME;*.txt");  // passed literally, one argument
    EXPECT_EQ(probe.Take(), (std::vector<std::string>{data, data + "/$HOME;*.txt"}));
  }
  command.Fire(2, u"notes.txt");  // "explore": the folder
  EXPECT_EQ(probe.Take(), (std::vector<std::string>{data, data + "/"}));
  // An address is passed on as it is, blank and quote included. It has no data folder, so the
  // probe runs in the test's own working folder.
  command.Fire(4, u"https://example.org/a b\"c");
  EXPECT_EQ(probe.Take(), (std::vector<std::string>{std::filesystem::current_path().string(),
                                                    "https://example.org/a b\"c"}));
  // The launches above may have left messages. They are dropped so that the silence of the next
  // three verbs can be checked.
  notifier.messages.clear();
  for (int verb : {3, 5, 6}) command.Fire(verb, u"notes.txt");
  EXPECT_TRUE(probe.Take().empty());
  EXPECT_TRUE(notifier.messages.empty()) << "verbs without a counterpart do nothing";
  // Four reasons for refusal: no such file, an executable file, a desktop entry, and an address
  // that is not a web address. Each is fired with verb 4, which opened notes.txt above, so the
  // name makes the difference.
  for (const char16_t* refused :
       {u"missing.txt", u"tool.sh", u"app.desktop", u"file:///etc/passwd"}) {
    SCOPED_TRACE(wv::Utf16ToUtf8(refused));
    notifier.messages.clear();
    command.Fire(4, refused);
    EXPECT_TRUE(probe.Take().empty());
    EXPECT_EQ(notifier.messages.size(), 1u) << "reported once";
  }
  command.TriggerValue().SetValue(true, nullptr);
  EXPECT_TRUE(probe.Take().empty()) << "the press does nothing";
}

// Records every message (from any thread) and holds the launcher's first log of a start, so the
// launcher stays inside its round while the test posts.
class HoldingNotifier final : public wv::MessageNotifier {
 public:
  HoldingNotifier() : previous_(wv::SetMessageNotifier(this)) {}
  ~HoldingNotifier() override {
    // The launcher's thread may still be waiting inside Show. It is let go first, since its mutex
    // and condition variable are about to be destroyed.
    Release();
    wv::SetMessageNotifier(previous_);
  }
  int Show(std::u16string_view text, std::u16string_view caption, unsigned) override {
    std::unique_lock lock(mutex_);
    messages_.emplace_back(text);
    // The test's own thread must never be held, because it is the one that calls Release. held_
    // limits the hold to the first such message, so later ones pass straight through.
    if (caption == u"OS Command" && std::this_thread::get_id() != test_thread_ && !held_) {
      held_ = true;
      changed_.notify_all();
      // Waiting gives up the mutex, so the test can read and clear the messages while the launcher
      // is held.
      changed_.wait(lock, [this] { return released_; });
    }
    return wv::kIdOk;
  }
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    // Returns false if the launcher has not logged within 5 seconds, so a start that never happens
    // fails the test instead of blocking it.
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::u16string> Refusals() {
    std::lock_guard lock(mutex_);
    // Refusals are told from the launcher's own logs by their prefix; both arrive in the same
    // list.
    std::vector<std::u16string> refusals;
    for (const std::u16string& m : messages_)
      if (m.starts_with(u"System Command: ")) refusals.push_back(m);
    return refusals;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  wv::MessageNotifier* previous_;
  // Taken at construction, so the notifier must be created on the thread that runs the test.
  const std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::u16string> messages_;
  bool held_ = false;
  bool released_ = false;
};

// What the launcher's slot cannot take is refused with one message each: an address too long for
// it, a release while the previous request still waits there, a name holding U+0000.
TEST(SystemCommand, RequestsTheLauncherCannotTakeAreReportedOnce) {
  ProbeOpener probe;
  // Declared after the probe and so destroyed before it: the held launcher is released first, and
  // the probe's wait for the launches can then end.
  HoldingNotifier notifier;
  FileDocument document(probe.app);
  CommandUnderTest command(&document);
  // Names of this run's own: the launcher reports a command once a process, and the test is
  // held by that report (a run repeated in one process gets names of its own).
  static int run = 0;
  const std::string n = std::to_string(++run);
  const std::u16string held = wv::Utf8ToUtf16("held" + n + ".txt");
  const std::u16string waits = wv::Utf8ToUtf16("waits" + n + ".txt");
  const std::u16string refused = wv::Utf8ToUtf16("refused" + n + ".txt");
  // All three files exist, so a refusal below comes from the launcher's state and not from a
  // missing file.
  for (const std::u16string& name : {held, waits, refused}) probe.Write(wv::Utf16ToUtf8(name));
  // The count covers the whole process, earlier tests included, so just the difference from here
  // is compared.
  const std::int64_t launched = wv::LaunchedProcessCount();

  const std::u16string long_address = u"https://example.org/" + std::u16string(5000, u'a');
  command.Fire(4, long_address);
  // The length of 2 is given because a string built from the bare literal would end at the U+0000.
  // The part before it names an existing file, so a name cut short there would be opened by
  // mistake; the count below shows that it is not.
  command.Fire(4, held + std::u16string(u"\0x", 2));
  EXPECT_TRUE(wv::WaitForLaunchesToSettle(std::chrono::seconds(5)));
  EXPECT_EQ(wv::LaunchedProcessCount(), launched);
  EXPECT_EQ(notifier.Refusals(),
            (std::vector<std::u16string>{
                u"System Command: too long to open: \"" + long_address.substr(0, 60) + u"...\"",
                u"System Command: a name holding U+0000 is not opened: \"" + held + u"\""}));
  notifier.Clear();

  // The launcher takes the first request and stays in its round; the second waits in the slot;
  // the third finds it taken.
  command.Fire(4, held);
  // Nothing more may be posted before this point: until the launcher has taken the first request
  // out of the slot, the second would be the one refused.
  ASSERT_TRUE(notifier.WaitUntilHeld());
  command.Fire(4, waits);
  command.Fire(4, refused);
  EXPECT_EQ(notifier.Refusals(),
            (std::vector<std::u16string>{u"System Command: the previous request has not started "
                                         u"yet; not opened: \"" +
                                         refused + u"\""}));
  notifier.Release();
  EXPECT_TRUE(wv::WaitForLaunchesToSettle(std::chrono::seconds(5)));
  // The held request and the waiting one both start after the release. The refused one was
  // dropped, not put off, and adds no second message.
  EXPECT_EQ(wv::LaunchedProcessCount(), launched + 2);
  EXPECT_EQ(notifier.Refusals().size(), 1u);
}

}  // namespace
}  // namespace gui_side_objects_test
}  // namespace wvtest
