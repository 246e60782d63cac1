// Panel-side GUI objects in a running effect with its editor open on a headless screen: a
// "WV Popup Menu" of 300 items building and showing its menu (249 items offered), and a
// "WV Que Monitor" repainting its two queue bars.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/bar_effect.h"
#include "controls/gui_entries.h"
#include "controls/gui_services.h"
#include "panel/context_menu.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/text/codepage.h"
#include "platform/window/menu.h"
#include "values/variable.h"

namespace gui_entries_bench {
namespace {

// A running effect of one "Test Bar"; `object` joins the bar's group as an owned child and is
// shown, so it has the view's window and the application's document.
struct Panel : wvbench::BarEffect {
  Panel(CVisualOb* object, const wv::gfx::RECT& rect) {
    CVisualOb* group = bar != nullptr ? bar->GetParent() : nullptr;
    std::lock_guard gui(effect->App().GuiLock());
    if (group == nullptr) {
      delete object;
      return;
    }
    object->SetRect(rect);
    group->AddOwnedChild(object);
    object->Show();
    placed = true;
  }
  bool placed = false;
};

// A "WV Popup Menu" whose "Item List" holds 300 items (the argument): each iteration builds the
// menu (249 items, the most whose ids route back), shows it over the view's window, lets the
// screen draw it and closes it again (target under 5 ms). `/20`, a 20-item list, for scale. The
// 249 rows are taller than the 400-px screen: the menu's window is cut to it and scrolls, so only
// a screenful is drawn.
void BM_PopupMenu249ItemsBuiltAndShown(benchmark::State& state) {
  auto* popup = new ui_menu_popup();
  std::u16string list;
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i)
    list += (i ? u"," : u"") + wv::Utf8ToUtf16("Item " + std::to_string(i));
  variable<std::u16string, MetaData_none> items(list);
  static_cast<GuiPinIn<std::u16string>*>(popup->FindPin(ui_menu_popup::kItemList))
      ->ConnectTo(&items);
  Panel panel(popup, {300, 20, 380, 40});
  if (!panel.placed) {
    state.SkipWithError("no panel");
    return;
  }
  for (auto _ : state) {
    std::lock_guard gui(panel.effect->App().GuiLock());
    popup->BeginEdit();
    panel.screen.Pump();
    wv::win::EndMenu();
  }
  std::lock_guard gui(panel.effect->App().GuiLock());
  popup->BeginEdit();
  wv::gfx::RECT shown;
  if (!wv::win::GetOpenMenuRect(0, &shown) || shown.Height() > panel.screen.Size().cy)
    state.SkipWithError("the menu is not cut to the screen");
  wv::win::EndMenu();
  if (wv::win::GetMenuItemCount(ContextMenuBuilder::Instance().GetMenu()) !=
      std::min(count, gui_entries::kPopupMaxItems))
    state.SkipWithError("not every item offered");
  static_cast<GuiPinIn<std::u16string>*>(popup->FindPin(ui_menu_popup::kItemList))
      ->ConnectTo(nullptr);
}
BENCHMARK(BM_PopupMenu249ItemsBuiltAndShown)->Arg(300)->Arg(20)->Unit(benchmark::kMicrosecond);

// A "WV Que Monitor" of a running engine painting into a 20 x 80 surface: the black field, the
// engine's GUI-to-DSP queue and the application's DSP-to-GUI queue read and drawn (target under
// 20 us).
void BM_QueMonitorRepaint(benchmark::State& state) {
  auto* monitor = new ui_que_monitor();
  Panel panel(monitor, {300, 20, 320, 100});
  if (!panel.placed) {
    state.SkipWithError("no panel");
    return;
  }
  wv::gfx::Surface surface(20, 80);
  wv::gfx::DeviceContext dc(&surface);
  for (auto _ : state) {
    std::lock_guard gui(panel.effect->App().GuiLock());
    monitor->Paint(dc);
    benchmark::DoNotOptimize(surface.Row(79));
  }
  // An empty ring draws one cyan line at the bottom of each half.
  if ((surface.At(5, 79) & 0xFFFFFF) != 0x00FFFF || (surface.At(15, 79) & 0xFFFFFF) != 0x00FFFF)
    state.SkipWithError("the bars are missing");
}
BENCHMARK(BM_QueMonitorRepaint);

}  // namespace
}  // namespace gui_entries_bench
