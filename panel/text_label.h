// CMyTextLabel: a painted one-line label with its own text, colours and alignment, drawn in a skin
// text style given by name ("control_label" unless set; module titles use "module_title"). It
// shows module titles, the captions control modules put beside their controls, and is the base of
// the module title (CUGWndTitle, panel/module_title.h). It can follow a design parameter (as a
// ParamWatcher: the parameter's display text) or a design object's title (notification 10).
//
// Under the UI lock, like every panel object.
#pragma once

#include <cstdint>
#include <string>

#include "panel/paint_object.h"
#include "panel/param_watcher.h"
#include "platform/gfx/color.h"

class CMyTextLabel : public CPaintObject, public ParamWatcher {
 public:
  // Bits of the label's style word; CUGWndTitle uses 0x2 and 0x20 for its icons.
  enum LabelStyle : std::uint32_t {
    kTransparent = 0x1,  // the background is not filled
    kCentred = 0x8,      // wins over kRightAligned
    kRightAligned = 0x10,
  };
  // A text colour of this value is taken from the style when the label is shown.
  static constexpr wv::gfx::COLORREF kColourFromStyle = 0xFFFFFF;

  // The rect (left, top, right, bottom) becomes the object's rect; `transparent` sets bit 0x1.
  // Text colour from the style, background blue (0xFF0000).
  explicit CMyTextLabel(std::u16string text = {}, const wv::gfx::RECT& rect = {},
                        bool transparent = false);

  // These redraw, except SetStyle.
  void SetText(const std::u16string& text);
  void SetStyle(const std::u16string& style) { style_ = style; }
  void SetTransparent(bool transparent);
  void SetCentered(bool centred);
  void SetTextColour(wv::gfx::COLORREF colour);
  void SetBackgroundColour(wv::gfx::COLORREF colour);

  const std::u16string& GetText() const { return text_; }
  const std::u16string& GetStyle() const { return style_; }
  std::uint32_t GetLabelStyle() const { return label_style_; }
  wv::gfx::COLORREF GetTextColour() const { return text_colour_; }
  wv::gfx::COLORREF GetBackgroundColour() const { return background_; }

  // Sets or clears bits of the style word (above, and the title's icon bits) and redraws.
  void SetStyleBit(std::uint32_t bit, bool on);

  // The painted object's handling; then code 10 (the observed object's title changed) takes the
  // text `data` points at and redraws.
  void OnNotify(Notifier* sender, int code, void* data) override;
  // A text colour still 0xFFFFFF becomes the style's colour; then the painted object's show.
  void Show() override;
  // The text's extent in the style's font (an empty text as one blank), whatever is available.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The text at the top, left, centred or right, clipped to the client area, which is filled
  // with the background colour first unless the label is transparent.
  void Paint(wv::gfx::DeviceContext& dc) override;
  // The watched parameter's display text becomes the text.
  void OnParameterChanged() override;

 protected:
  std::uint32_t label_style_ = 0;
  std::u16string text_;
  wv::gfx::COLORREF text_colour_ = kColourFromStyle;
  wv::gfx::COLORREF background_ = 0xFF0000;
  std::u16string style_ = u"control_label";
};
