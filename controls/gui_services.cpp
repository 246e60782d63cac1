/*
 * Opens a file dialog on behalf of a panel and draws how full two message queues are. A trigger's
 * falling edge asks the panel's document for the dialog, and a callback later writes the chosen
 * path into the file name pin. The monitor joins the document's idle list when it is shown, so an
 * idle pass invalidates it and the next paint reads both queue states afresh.
 */
#include "controls/gui_services.h"

#include <cstdint>

#include "engine/module_registry.h"
#include "platform/gfx/device_context.h"

// ----- "WV FileDialog" -----

ui_file_dialog::ui_file_dialog() {
  SetFlags(VO_FOCUSABLE | VO_HAS_TOOLTIP | VO_FLEX_HEIGHT | VO_OWNED | VO_KEEP_HEIGHT |
               VO_FLEX_WIDTH | VO_KEEP_WIDTH,
           true);
  file_name_.Attach(this, kFileName, nullptr);
  file_extension_.Attach(this, kFileExtension, nullptr);
  trigger_.Attach(this, kTrigger, new GuiPinUpdateDelegate_A([this] { OnTrigger(); }));
  save_mode_.Attach(this, kSaveMode, nullptr);
}

ui_file_dialog::~ui_file_dialog() = default;

void ui_file_dialog::OnTrigger() {
  const bool trigger = trigger_.GetValue();
  const bool released = !trigger && previous_trigger_;
  // Recorded before the early returns, so a release that comes while a dialog is open is used up
  // and does not open another one later.
  previous_trigger_ = trigger;
  if (!released || waiting_ != nullptr) return;
  IPanelDocument* document = GetPanelDocument();
  if (document == nullptr) return;
  waiting_ = std::make_shared<bool>(true);
  // The callback holds a weak reference: a strong one would keep the flag alive after the object,
  // and the expiry test would let a dangling this through.
  std::weak_ptr<bool> alive = waiting_;
  document->ShowFileDialog(!save_mode_.GetValue(), file_extension_.GetValue(),
                           file_name_.GetValue(),
                           [this, alive](bool chosen, const std::u16string& path) {
                             if (alive.expired()) return;
                             waiting_.reset();
                             if (chosen) file_name_ = path;
                           });
}

// ----- "WV Que Monitor" -----

ui_que_monitor::ui_que_monitor() {
  SetFlags(VO_HINT_FROM_PARENT | VO_HAS_TOOLTIP | VO_REDRAW_ON_SELECT | VO_CENTER_H, true);
}

ui_que_monitor::~ui_que_monitor() {
  if (idle_document_ != nullptr) idle_document_->RemoveIdleClient(this);
}

void ui_que_monitor::Show() {
  // Show can run again; the kept pointer prevents a second registration and tells the destructor
  // which list to leave.
  if (idle_document_ == nullptr) {
    idle_document_ = GetDocument();
    if (idle_document_ != nullptr) idle_document_->AddIdleClient(this);
  }
  CPaintObject::Show();
}

bool ui_que_monitor::OnIdle() {
  InvalidateAll(false);
  return true;
}

wv::gfx::SIZE ui_que_monitor::Measure(int, int) {
  measured_ = {kWidth, kHeight};
  return measured_;
}

void ui_que_monitor::PaintQueue(wv::gfx::DeviceContext& dc, const wv::gfx::RECT& area,
                                const QueueFillState& state) {
  const int h = area.bottom - area.top;
  const int q = h >> 2;
  if (state.overflowing)
    dc.FillRect(wv::gfx::RECT{area.left, area.top, area.right, area.top + q},
                wv::gfx::Brush(0x0000FF));
  if (state.capacity <= 0) return;
  const std::int64_t free = state.free_bytes < 0 ? 0 : state.free_bytes;
  // With h 80, q 20, capacity 1000 and 250 free, top is 20 + 60 * 250 / 1000 = 35, so the bar
  // fills rows 35 to 79. The product is taken in 64 bits because it may pass the int range.
  int top = q + static_cast<int>(static_cast<std::int64_t>(h - q) * free / state.capacity);
  // An empty queue would give top = h and no bar at all; one row is kept for it.
  if (top >= h && free > 0) top = h - 1;
  dc.FillRect(wv::gfx::RECT{area.left, area.top + top, area.right, area.top + h},
              wv::gfx::Brush(0xFFFF00));
}

void ui_que_monitor::Paint(wv::gfx::DeviceContext& dc) {
  const wv::gfx::RECT client = GetClientArea();
  dc.FillRect(client, wv::gfx::Brush(0));
  IPanelDocument* document = GetPanelDocument();
  if (document == nullptr) return;
  QueueFillState state;
  if (document->GetGuiToDspQueueState(&state))
    PaintQueue(dc, wv::gfx::RECT{client.left, client.top, client.right / 2, client.bottom}, state);
  state = {};
  if (document->GetDspToGuiQueueState(&state))
    PaintQueue(dc, wv::gfx::RECT{client.right / 2, client.top, client.right, client.bottom}, state);
}

// ----- Registrations -----

const kit::ControlType ui_file_dialog::kType{
    .id = u"WV FileDialog",
    .display_text = u"Sub-Controls/File Dialog",
    .flags = CF_NO_PANEL_OBJECT | CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
    .gui_pins = {kit::TextIn(u"File Name", nullptr), kit::TextIn(u"File Extension", nullptr),
                 kit::BoolOut(u"Trigger", nullptr), kit::BoolIn(u"Save Mode", nullptr)},
};

const kit::ControlType ui_que_monitor::kType{
    .id = u"WV Que Monitor",
    .display_text = u"Special/Que Monitor",
    .flags = CF_PANEL_VIEW | CF_STRUCTURE_VIEW,
};
