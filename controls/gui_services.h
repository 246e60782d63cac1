// Panel-side GUI objects that reach outside the panel:
// - "WV FileDialog" (ui_file_dialog): invisible. "Trigger" released (true, then false) opens the
//   application's file dialog, the save dialog when "Save Mode" is set, for the "File Extension"
//   files, starting at "File Name"; a chosen path is written into "File Name". The dialog answers
//   later: a trigger while one is open opens none, and an answer that arrives after the object
//   went is dropped.
// - "WV Que Monitor" (ui_que_monitor): 20 x 80, repainted on every idle pass: how full the
//   engine's GUI-to-DSP queue (left half, only while an engine runs with no stop requested) and
//   the application's DSP-to-GUI queue (right half) are, as cyan bars rising from the bottom to
//   the quarter line, and a red top quarter for a queue whose writer spills into its overflow
//   list. The queues' numbers are snapshots of atomics the other thread writes.
//
// Under the UI lock, like every panel object.
#pragma once

#include <memory>
#include <string>

#include "document/doc_ob.h"
#include "panel/control_kit.h"
#include "panel/non_visual_ob.h"
#include "panel/panel_document.h"
#include "values/gui_pin_typed.h"

class ui_file_dialog : public kit::Control<ui_file_dialog, GuiObjectNonVisibleBase> {
 public:
  enum PinId { kFileName = 0, kFileExtension = 1, kTrigger = 2, kSaveMode = 3 };
  static const kit::ControlType kType;

  ui_file_dialog();
  ~ui_file_dialog() override;

  bool IsWaiting() const { return waiting_ != nullptr; }

 private:
  void OnTrigger();

  GuiPinIn<std::u16string> file_name_;
  GuiPinIn<std::u16string> file_extension_;
  GuiPinOut<bool> trigger_;
  GuiPinIn<bool> save_mode_;
  bool previous_trigger_ = false;
  // Set while a dialog is open; expires with the object, so a late answer finds it gone.
  std::shared_ptr<bool> waiting_;
};

class ui_que_monitor : public kit::Control<ui_que_monitor>, public HasGuiPins, public IdleClient {
 public:
  static const kit::ControlType kType;
  static constexpr int kWidth = 20;
  static constexpr int kHeight = 80;

  ui_que_monitor();
  ~ui_que_monitor() override;

  std::u16string GetHint() override { return u"cat"; }
  // Joins the application's idle list, then shows.
  void Show() override;
  // Asks for a repaint; stays on the list.
  bool OnIdle() override;
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  void Paint(wv::gfx::DeviceContext& dc) override;

  // One queue's bars into `area` (its left, top, right and bottom).
  static void PaintQueue(wv::gfx::DeviceContext& dc, const wv::gfx::RECT& area,
                         const QueueFillState& state);

 private:
  IDesignDocument* idle_document_ = nullptr;
};
