// The panel keyboards.
//
// - Ctl_Keyboard2: the design object of "KeyBoard", a piano keyboard in an owner-drawn window
//   that plays into the design. The mouse, drags and the computer keyboard press and release
//   keys; each press goes to the run-time module (ug_midi_keyboard) as notification 3 with the
//   note, each release as 4. The top-left 10 x 10 corner switches latch, which keeps keys down
//   until clicked again. The panel object becomes the key listener, so computer keys reach the
//   keyboard from wherever the focus is while the panel holds the keys; a click on its keys plays
//   the note and leaves the keys with the host (the keyboard types nothing). Every note the panel
//   starts ends unless latched: a computer key's at its key-up whatever modifiers are held then
//   (the key code is the physical key's), the mouse's at the button's release, and both when their
//   release can no longer come: the editor loses the keyboard (the keys'), the mouse capture is
//   taken away, the panel object is hidden (the host closes the editor) or goes. Without a run-time
//   module nothing changes and nothing is sent. Stored form: the CUG part, then the panel
//   rectangle.
// - Ctl_Keyboard: an older keyboard object kept so that designs naming it load; it draws nothing
//   and reacts to nothing.
//
// Geometry on a window w x h: white keys kw = w / 50 + 4 wide from note 36, black keys 2 kw / 3
// wide in the upper half, centred on the white-key boundaries d >= 1 with d mod 7 not 0 or 3.
//
// GUI thread only (the notifications travel through the GUI-to-DSP queue).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "controls/self_drawing.h"

class Ctl_Keyboard2 : public CUG, public hasOwnerDrawn {
 public:
  static constexpr int kNoteOn = 3;
  static constexpr int kNoteOff = 4;
  static constexpr int kLowestNote = 36;

  Ctl_Keyboard2() : Ctl_Keyboard2(nullptr) {}
  explicit Ctl_Keyboard2(Module_Info* type);
  ~Ctl_Keyboard2() override;

  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void Serialize(wv::Archive& archive) override;
  ViewRect GetRect(int view_kind) override;
  void SetRect(int view_kind, const ViewRect& rect) override;
  void CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>* pin_owners) override;
  using hasOwnerDrawn::CreatePanelGui;
  // Forgets every key (no note-offs are sent), repaints, forgets the module.
  void ClearDspObject() override;

  void OnLButtonDown(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnLButtonUp(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnMouseMove(CVisualOb* visual, unsigned flags, int x, int y) override;
  void OnKeyDown(CVisualOb* visual, unsigned key, unsigned repeat, unsigned flags) override;
  void OnKeyUp(CVisualOb* visual, unsigned key, unsigned repeat, unsigned flags) override;
  void Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) override;
  void OnPanelCreated(CVisualOb* visual) override;
  void OnKeyboardLost(CVisualOb* visual) override;
  void OnCaptureLost(CVisualOb* visual) override;
  void OnHide(CVisualOb* visual) override;
  void OnPanelDestroyed(CVisualOb* visual) override;
  void GetPanelSize(wv::gfx::SIZE* size) override;

  // The white-key width on a window `w` wide.
  static int KeyWidth(int w) { return w / 50 + 4; }
  // Whether boundary `d` between white keys carries a black key.
  static bool HasBlackKey(int d) { return d >= 1 && d % 7 != 0 && d % 7 != 3; }
  // The note under a point of a window w x h (black zones a full key wide), within 0..127.
  static int NoteAt(int x, int y, int w, int h);
  // The note of a computer key (either case), -1 for none.
  static int NoteOfKey(unsigned key);

  bool IsLatched() const { return latch_; }
  bool IsDown(int note) const {
    return note >= 0 && note < 128 && down_[static_cast<std::size_t>(note)];
  }
  int CurrentNote() const { return current_; }

 private:
  void Press(int note);
  void Release(int note);
  // Releases the note the mouse holds, and forgets it.
  void EndMouseNote();
  // Releases the notes computer keys hold, and forgets them.
  void EndKeyNotes();
  void Repaint() { CDocOb::Notify(kDocObProgramsChanged, nullptr); }

  ViewRect panel_rect_;
  bool latch_ = false;
  int current_ = -1;
  // The note the mouse pressed and holds, -1 for none: kept apart from the current note, which a
  // computer key's press also sets.
  int mouse_note_ = -1;
  std::array<std::uint8_t, 128> down_{};
  std::bitset<128> from_keys_;  // notes pressed by computer keys and still down
};

class Ctl_Keyboard : public Ctl_SelfDrawing {
 public:
  Ctl_Keyboard() : Ctl_Keyboard(nullptr) {}
  explicit Ctl_Keyboard(Module_Info* type) : Ctl_SelfDrawing(type) { SetDatatype(0); }
  static const wv::ClassRecord& RuntimeClass();
  const wv::ClassRecord& GetRuntimeClass() const override { return RuntimeClass(); }
  void OnContainerBroadcast(int) override {}
};
