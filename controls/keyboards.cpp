/*
 * Turns mouse, drag and computer-key input on a painted piano into note-on and note-off
 * notifications for the run-time module. The handlers map a point or key code to a note, then go
 * through Press and Release, which send the notification, update down_ and repaint; Paint reads
 * the same array. mouse_note_ and from_keys_ remember which input started a note, so losing one
 * input ends just its own notes. While latch_ is on, Release does nothing and a second press ends
 * a note instead.
 */
#include "controls/keyboards.h"

#include <algorithm>

#include "engine/ug_base.h"
#include "panel/skin.h"
#include "panel/visual_ob.h"
#include "platform/archive/archive.h"
#include "platform/gfx/device_context.h"
#include "platform/window/input.h"

namespace keyboards_cpp {
namespace {

constexpr unsigned kKeysRepeatFlag = 0x4000;  // the key was down already (auto-repeat)
constexpr int kKeysLatchCorner = 10;
constexpr wv::gfx::COLORREF kKeysWhite = 0xFFFFFF;
constexpr wv::gfx::COLORREF kKeysBlack = 0x000000;
constexpr wv::gfx::COLORREF kKeysHeld = 0x0000FF;  // red
constexpr wv::gfx::COLORREF kKeysLatchOn = 0x00F000;
constexpr wv::gfx::COLORREF kKeysLatchOff = 0x646464;

}  // namespace
}  // namespace keyboards_cpp

// Ctl_Keyboard2

Ctl_Keyboard2::Ctl_Keyboard2(Module_Info* type)
    : CUG(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_Keyboard2::~Ctl_Keyboard2() { CDocOb::NotifyRelease(kDocObGoingAway); }

const wv::ClassRecord& Ctl_Keyboard2::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Keyboard2", 1, false, &CUG::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Keyboard2>};
  return record;
}

void Ctl_Keyboard2::Serialize(wv::Archive& archive) {
  CUG::Serialize(archive);
  panel_rect_ = ReadViewRect(archive);
}

ViewRect Ctl_Keyboard2::GetRect(int view_kind) { return GetRectWithPanel(panel_rect_, view_kind); }

void Ctl_Keyboard2::SetRect(int view_kind, const ViewRect& rect) {
  SetRectWithPanel(panel_rect_, view_kind, rect);
}

void Ctl_Keyboard2::CreatePanelGui(CVisualOb* view, std::map<int, HasGuiPins*>*) {
  if (view == nullptr) return;
  view->SetFlags(VO_KEEP_WIDTH | VO_KEEP_HEIGHT, true);
  hasOwnerDrawn::CreatePanelGui(view, view->GetViewFlags());
}

void Ctl_Keyboard2::ClearDspObject() {
  down_.fill(0);
  from_keys_.reset();
  mouse_note_ = -1;
  Repaint();
  CUG::ClearDspObject();
}

int Ctl_Keyboard2::NoteAt(int x, int y, int w, int h) {
  // b counts half steps of the white-key grid: even for a white key, odd for the black key on
  // boundary k, the one nearest x. An octave is 14 of them, and past r = 4 one is taken off
  // because boundary 3 has no black key. With w = 120 and h = 19, kw is 6: point (7, 3) gives k =
  // 1, b = 1 and note 37, while (7, 12) gives b = 2 and note 38.
  const int kw = KeyWidth(w);
  const int k = (x + kw / 2) / kw;
  int b = 2 * (x / kw);
  if (y < h / 2 && HasBlackKey(k)) b = 2 * k - 1;
  const int g = b / 14;
  const int r = b - 14 * g;
  const int s = r <= 4 ? r : r - 1;
  // A captured drag can leave the window, so x may be negative or past the right edge; the clamp
  // keeps the result a valid index for down_.
  return std::clamp(kLowestNote + 12 * g + s, 0, 127);
}

int Ctl_Keyboard2::NoteOfKey(unsigned key) {
  static constexpr char kLower[] = "zsxdcvgbhnjm";
  static constexpr char kUpper[] = "q2w3er5t6y7ui9o0p";
  // Both sides are compared in upper case, and the position in the string is the semitone offset:
  // Z gives 48, S 49, Q 60 and 2 gives 61.
  if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
  for (int i = 0; kLower[i] != 0; ++i) {
    const char c = kLower[i];
    if (key == static_cast<unsigned>(c >= 'a' ? c - 'a' + 'A' : c)) return 48 + i;
  }
  for (int i = 0; kUpper[i] != 0; ++i) {
    const char c = kUpper[i];
    if (key == static_cast<unsigned>(c >= 'a' ? c - 'a' + 'A' : c)) return 60 + i;
  }
  return -1;
}

void Ctl_Keyboard2::Press(int note) {
  ug_base* module = GetDspObject();
  if (module == nullptr || note < 0 || note > 127) return;
  auto& down = down_[static_cast<std::size_t>(note)];
  current_ = note;
  // Latched, a press on a note that is down switches it off. Unlatched, note-on is sent even if
  // the note was down already, as when a key and the mouse hit the same note.
  if (latch_ && down != 0) {
    module->PostNotify(kNoteOff, note);
    down = 0;
  } else {
    down = 1;
    module->PostNotify(kNoteOn, note);
  }
  Repaint();
}

void Ctl_Keyboard2::Release(int note) {
  ug_base* module = GetDspObject();
  if (module == nullptr || latch_ || note < 0 || note > 127) return;
  auto& down = down_[static_cast<std::size_t>(note)];
  if (down == 0) return;
  module->PostNotify(kNoteOff, note);
  down = 0;
  Repaint();
}

void Ctl_Keyboard2::OnLButtonDown(CVisualOb* visual, unsigned, int x, int y) {
  if (x <= keyboards_cpp::kKeysLatchCorner && y <= keyboards_cpp::kKeysLatchCorner) {
    latch_ = !latch_;
    // Switching latch off ends what is still down, whichever input started it, because the
    // releases that came meanwhile were ignored.
    if (!latch_) {
      if (ug_base* module = GetDspObject()) {
        for (int note = 0; note < 128; ++note) {
          if (down_[static_cast<std::size_t>(note)] == 0) continue;
          module->PostNotify(kNoteOff, note);
          down_[static_cast<std::size_t>(note)] = 0;
          Repaint();
        }
      }
    }
    Repaint();
    return;
  }
  if (visual != nullptr) visual->SetMouseCapture();
  // A press whose release never came (the capture went without telling) ends first.
  EndMouseNote();
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int note = NoteAt(x, y, size.cx, size.cy);
  Press(note);
  mouse_note_ = note;
}

void Ctl_Keyboard2::OnMouseMove(CVisualOb* visual, unsigned, int x, int y) {
  if (visual == nullptr || CVisualOb::GetMouseCapture() != visual || mouse_note_ < 0) return;
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int note = NoteAt(x, y, size.cx, size.cy);
  const int previous = mouse_note_;
  if (note == previous) return;
  // The new note starts before the old one ends, so the two overlap briefly in a drag. Latched,
  // the drag toggles each note it moves onto.
  Press(note);
  if (!latch_) Release(previous);
  mouse_note_ = note;
  current_ = note;
}

void Ctl_Keyboard2::OnLButtonUp(CVisualOb*, unsigned, int, int) {
  EndMouseNote();
  current_ = -1;
}

// A note's key is this keyboard's, its auto-repeats too (which play nothing more); with Shift or
// Control held it is not (a shortcut of the host's).
void Ctl_Keyboard2::OnKeyDown(CVisualOb*, unsigned key, unsigned, unsigned flags) {
  if (ShiftOrCtrlHeld()) return;
  const int note = NoteOfKey(key);
  if (note < 0) return;
  CVisualOb::MarkKeyUsed();
  if ((flags & keyboards_cpp::kKeysRepeatFlag) != 0) return;
  Press(note);
  // Press may have switched a latched note off, or done nothing for want of a module, so the bit
  // copies the real state.
  from_keys_.set(static_cast<std::size_t>(note), IsDown(note));
}

// Whatever modifiers are held now: one pressed while the key was down must not keep its note.
void Ctl_Keyboard2::OnKeyUp(CVisualOb*, unsigned key, unsigned, unsigned) {
  const int note = NoteOfKey(key);
  if (note < 0) return;
  Release(note);
  if (!IsDown(note)) from_keys_.reset(static_cast<std::size_t>(note));
}

void Ctl_Keyboard2::OnKeyboardLost(CVisualOb*) { EndKeyNotes(); }

void Ctl_Keyboard2::OnCaptureLost(CVisualOb*) {
  EndMouseNote();
  current_ = -1;
}

// The panel object hidden (the host closes the editor, a skin change) or gone: neither the
// mouse's release nor the keys' key-ups reach this keyboard any more.
void Ctl_Keyboard2::OnHide(CVisualOb*) {
  EndMouseNote();
  EndKeyNotes();
  current_ = -1;
}

void Ctl_Keyboard2::OnPanelDestroyed(CVisualOb* visual) { OnHide(visual); }

void Ctl_Keyboard2::EndMouseNote() {
  const int note = mouse_note_;
  // Cleared before Release sends its notifications, so a nested call finds nothing left to end.
  mouse_note_ = -1;
  if (note >= 0) Release(note);
}

void Ctl_Keyboard2::EndKeyNotes() {
  for (int note = 0; note < 128; ++note) {
    // Latched notes stay down, as Release ignores them, yet their bits are cleared below;
    // switching latch off ends them later.
    if (from_keys_.test(static_cast<std::size_t>(note))) Release(note);
  }
  from_keys_.reset();
}

void Ctl_Keyboard2::OnPanelCreated(CVisualOb* visual) { CVisualOb::s_keyboardListener = visual; }

void Ctl_Keyboard2::Paint(CVisualOb* visual, wv::gfx::DeviceContext& dc) {
  const wv::gfx::SIZE size = ClientSizeOf(visual);
  const int w = size.cx;
  const int h = size.cy;
  const int kw = KeyWidth(w);
  dc.FillRect(wv::gfx::RECT{0, 0, w, h}, wv::gfx::Brush(keyboards_cpp::kKeysWhite));
  const wv::gfx::Pen old_pen = dc.SelectObject(wv::gfx::Pen(1, keyboards_cpp::kKeysBlack));
  const wv::gfx::Brush held(keyboards_cpp::kKeysHeld);
  int note = kLowestNote;
  for (int x = 0; x < w; x += kw) {
    dc.MoveTo(x, 0);
    dc.LineTo(x, h);
    if (IsDown(note)) dc.FillRect(wv::gfx::RECT{x, 0, x + kw, h}, held);
    // One semitone up from E and B, which have no black key above them, else two: 36, 38, 40, 41.
    // With kw = w / 50 + 4 at most 50 white keys fit, so the top one is note 120.
    note += ((note + 2) % 12 == 1 || (note + 2) % 12 == 6) ? 1 : 2;
  }
  const int bw = 2 * kw / 3;
  note = kLowestNote + 1;
  for (int d = 1; bw + (d - 1) * kw < w; ++d) {
    if (!HasBlackKey(d)) continue;
    // Centres the key on boundary d: kw = 6 gives bw = 4 and, for d = 1, x from 4 to 8 around 6.
    const int left = bw + (d - 1) * kw;
    dc.FillRect(wv::gfx::RECT{left, 0, left + bw, h / 2},
                IsDown(note) ? held : wv::gfx::Brush(keyboards_cpp::kKeysBlack));
    // Three semitones cross a boundary without a black key: 37, 39, 42, 44, 46, 49.
    note += ((note + 2) % 12 == 0 || (note + 2) % 12 == 5) ? 3 : 2;
  }
  dc.SelectObject(old_pen);
  SkinFontSelector style(visual != nullptr ? visual->GetSkin() : nullptr, dc, u"tty", -1);
  dc.SetTextColor(latch_ ? keyboards_cpp::kKeysLatchOn : keyboards_cpp::kKeysLatchOff);
  dc.SetBkMode(wv::gfx::OPAQUE);
  dc.TextOut(0, 0, u"T");
  style.Restore(dc);
}

void Ctl_Keyboard2::GetPanelSize(wv::gfx::SIZE* size) {
  if (size != nullptr) *size = wv::gfx::SIZE{120, 19};
}

// Ctl_Keyboard

const wv::ClassRecord& Ctl_Keyboard::RuntimeClass() {
  static const wv::ClassRecord record{"Ctl_Keyboard", 1, false, &CControl::RuntimeClass(),
                                      &MakeDesignObject<Ctl_Keyboard>};
  return record;
}
