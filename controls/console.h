// Ctl_tty: the design object of "Monitor" and "MIDI Monitor". It shows on the panel the last
// lines of text its run-time module prints ("prnt" messages through the DSP-to-GUI queue), like
// a small console: at most 7 lines, 12 pixels apart, in the skin's "tty" style, on the black of
// the owner-drawn window. The lines are not stored with the design.
//
// A text beginning with '<' is a command, never shown: exactly "<CLS>" clears the lines, any
// other is dropped. Line feeds are removed from a text; an empty text is an empty line.
//
// GUI thread only (the messages arrive from the application's idle pass).
#pragma once

#include <deque>
#include <string>

#include "controls/self_drawing.h"

class Ctl_tty : public Ctl_SelfDrawing {
 public:
  static constexpr int kMaxLines = 7;
  static constexpr int kLineHeight = 12;

  Ctl_tty() : Ctl_tty(nullptr) {}
  explicit Ctl_tty(Module_Info* type);

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }

  // "prnt": one text (int32 count, UTF-16 units) becomes a pending line, shown at once; other
  // ids go to CUG. A payload that does not hold its text is dropped.
  void OnMessage(int message_id, my_input_stream& payload) override;
  // The pending lines, oldest first, into the shown ones; then code 28.
  void Refresh() override;

  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  // A shown line, or a command (see above).
  void AddLine(std::u16string text);
  const std::deque<std::u16string>& Lines() const { return lines_; }

 private:
  std::deque<std::u16string> lines_;    // shown, oldest first
  std::deque<std::u16string> pending_;  // received, not yet shown
};
