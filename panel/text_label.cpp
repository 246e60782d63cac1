/*
 * Keeps a label's text, colours and style bits, and invalidates the label when a setter here
 * changes one. New text goes through SetText, whether it comes from a caller, a title notification
 * or the watched parameter. Show settles a text colour left to the style, and Measure and Paint
 * select the same skin font, so that the measured size fits the drawn text.
 */
#include "panel/text_label.h"

#include "document/generic_parameter.h"
#include "panel/skin.h"
#include "platform/gfx/device_context.h"

CMyTextLabel::CMyTextLabel(std::u16string text, const wv::gfx::RECT& rect, bool transparent)
    : text_(std::move(text)) {
  SetRect(rect);
  if (transparent) label_style_ |= kTransparent;
}

void CMyTextLabel::SetText(const std::u16string& text) {
  text_ = text;
  InvalidateAll(false);
}

void CMyTextLabel::SetStyleBit(std::uint32_t bit, bool on) {
  label_style_ = on ? (label_style_ | bit) : (label_style_ & ~bit);
  InvalidateAll(false);
}

void CMyTextLabel::SetTransparent(bool transparent) { SetStyleBit(kTransparent, transparent); }

void CMyTextLabel::SetCentered(bool centred) { SetStyleBit(kCentred, centred); }

void CMyTextLabel::SetTextColour(wv::gfx::COLORREF colour) {
  text_colour_ = colour;
  InvalidateAll(false);
}

void CMyTextLabel::SetBackgroundColour(wv::gfx::COLORREF colour) {
  background_ = colour;
  InvalidateAll(false);
}

void CMyTextLabel::OnNotify(Notifier* sender, int code, void* data) {
  CPaintObject::OnNotify(sender, code, data);
  // The sender must pass a pointer to a UTF-16 string with this code; null is ignored.
  if (code == 10 && data != nullptr) SetText(*static_cast<const std::u16string*>(data));
}

void CMyTextLabel::Show() {
  if (text_colour_ == kColourFromStyle) {
    // The found colour replaces the marker, so the lookup is not repeated at later shows; without
    // a skin the marker stays for the next one.
    if (SkinInfo* skin = GetSkin())
      text_colour_ = static_cast<wv::gfx::COLORREF>(skin->GetFontInfo(style_)->colour);
  }
  CPaintObject::Show();
}

wv::gfx::SIZE CMyTextLabel::Measure(int, int) {
  wv::gfx::DeviceContext screen;
  SkinFontSelector selector(GetSkin(), screen, style_, -1);
  // The blank keeps an empty label one text line high.
  measured_ = screen.GetTextExtentPoint32(text_.empty() ? std::u16string_view(u" ") : text_);
  selector.Restore(screen);
  return measured_;
}

void CMyTextLabel::Paint(wv::gfx::DeviceContext& dc) {
  SkinFontSelector selector(GetSkin(), dc, style_, -1);
  const wv::gfx::COLORREF previous_background = dc.SetBkColor(background_);
  dc.SetTextColor(text_colour_);
  const wv::gfx::RECT client = GetClientArea();
  int x = 0;
  if ((label_style_ & kCentred) != 0) {
    dc.SetTextAlign(wv::gfx::TA_CENTER);
    // x is the anchor that the alignment refers to: in a client area 100 wide, centred text is
    // anchored at 50 and right-aligned text at 100.
    x = client.Width() / 2;
  } else if ((label_style_ & kRightAligned) != 0) {
    dc.SetTextAlign(wv::gfx::TA_RIGHT);
    x = client.Width();
  } else {
    dc.SetTextAlign(wv::gfx::TA_LEFT);
  }
  unsigned options = wv::gfx::ETO_CLIPPED;
  if ((label_style_ & kTransparent) == 0) options |= wv::gfx::ETO_OPAQUE;
  dc.ExtTextOut(x, 0, options, &client, text_);
  dc.SetBkColor(previous_background);
  selector.Restore(dc);
}

void CMyTextLabel::OnParameterChanged() {
  if (generic_parameter* parameter = GetParameter()) SetText(parameter->GetDisplayText());
}
