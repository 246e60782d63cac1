/*
 * Draws a small folder button from character pictures and lets the user pick a file with it. Show
 * creates the window and gives it the picture; releasing the mouse button asks the panel's
 * document for a file dialog, whose answer arrives later through a callback. The busy flag spans
 * the time between the two, and a weak pointer tells the callback whether the button still exists.
 * The chosen path goes out through the same pin that supplied the starting path.
 */
#include "controls/browse_button.h"

#include "engine/interface_object.h"
#include "panel/panel_document.h"
#include "platform/gfx/system_tables.h"

namespace browse_button_cpp {
namespace {

// One character a pixel: '.' the button face, 'd' the folder's edge, 'y' the folder, 'k' black.
constexpr const char* kBrowseUp[CMyBrowseButton2::kImageSize] = {
    ".....................", ".....................", ".....................",
    ".....................", "...ddddd.............", "...dyyyyd............",
    "...dyyyyyddddddddd...", "...dyyyyyyyyyyyyyd...", "...dyyyyyyyyyyyyyd...",
    "...dyyyyyyyyyyyyyd...", "...dyyyyyyyyyyyyyd...", "...dyyyyyyyyyyyyyd...",
    "...dyyyyyyyyyyyyyd...", "...dyyyyyyyyyyyyyd...", "...ddddddddddddddd...",
    ".....................", ".....kk...kk...kk....", ".....kk...kk...kk....",
    ".....................", ".....................", ".....................",
};
// The raised picture moved one pixel right and down. Rows must keep kImageSize characters, since
// Image reads that many from each.
constexpr const char* kBrowseDown[CMyBrowseButton2::kImageSize] = {
    ".....................", ".....................", ".....................",
    ".....................", ".....................", "....ddddd............",
    "....dyyyyd...........", "....dyyyyyddddddddd..", "....dyyyyyyyyyyyyyd..",
    "....dyyyyyyyyyyyyyd..", "....dyyyyyyyyyyyyyd..", "....dyyyyyyyyyyyyyd..",
    "....dyyyyyyyyyyyyyd..", "....dyyyyyyyyyyyyyd..", "....dyyyyyyyyyyyyyd..",
    "....ddddddddddddddd..", ".....................", "......kk...kk...kk...",
    "......kk...kk...kk...", ".....................", ".....................",
};

// The folder colours are fixed pixel values, while the face colour is looked up on each call and
// so follows the system colours at the time the image is built.
wv::gfx::Pixel PixelOf(char c) {
  switch (c) {
    case 'd':
      return 0x00A07820;
    case 'y':
      return 0x00F0C850;
    case 'k':
      return 0x00000000;
    default:
      return wv::gfx::ToPixel(wv::gfx::GetSysColor(wv::gfx::COLOR_BTNFACE));
  }
}

}  // namespace
}  // namespace browse_button_cpp

// The pin numbers follow the order of the pins in kType: file name 0, extension 1.
CMyBrowseButton2::CMyBrowseButton2() {
  file_name_.Attach(this, kFileName, nullptr);
  extension_.Attach(this, kExtension, nullptr);
}

CMyBrowseButton2::~CMyBrowseButton2() = default;

// Builds a new surface on each call; a number other than 1 gives the raised picture.
wv::gfx::Surface CMyBrowseButton2::Image(int which) {
  const char* const* rows =
      which == 1 ? browse_button_cpp::kBrowseDown : browse_button_cpp::kBrowseUp;
  wv::gfx::Surface image(kImageSize, kImageSize);
  for (int y = 0; y < kImageSize; ++y)
    for (int x = 0; x < kImageSize; ++x) image.Row(y)[x] = browse_button_cpp::PixelOf(rows[y][x]);
  return image;
}

void CMyBrowseButton2::Show() {
  CreateControl(wv::win::WS_CHILD | wv::win::WS_VISIBLE | wv::win::WS_CLIPSIBLINGS |
                wv::win::WS_TABSTOP | wv::win::BS_OWNERDRAW);
  LoadBitmaps(Image(0));
  CVisualOb::Show();
}

wv::gfx::SIZE CMyBrowseButton2::Measure(int, int) {
  measured_ = {20, 20};
  return measured_;
}

void CMyBrowseButton2::OnLButtonDown(unsigned flags, wv::gfx::POINT point) {
  BitmapButton::OnLButtonDown(flags, point);
  NotifyParentClicked();
}

void CMyBrowseButton2::OnLButtonUp(unsigned flags, wv::gfx::POINT point) {
  // A busy button is treated like one without a document: no dialog opens, but the release still
  // reaches the base class below.
  IPanelDocument* document = busy_ ? nullptr : GetPanelDocument();
  if (document != nullptr) {
    // Set before the dialog is asked for, so that an answer given during the call itself would not
    // be overwritten and leave the button busy for good.
    busy_ = true;
    std::weak_ptr<bool> alive = alive_;
    document->ShowFileDialog(true, extension_.GetValue(), file_name_.GetValue(),
                             [this, alive](bool chosen, const std::u16string& path) {
                               // Has to come before any use of this, which dangles once the button
                               // is gone; the weak pointer is the callback's own copy and can
                               // still be asked.
                               if (alive.expired()) return;
                               busy_ = false;
                               // A cancelled dialog leaves the path as it was but has already
                               // cleared the busy flag.
                               if (chosen) file_name_.SetValue(path);
                             });
  }
  BitmapButton::OnLButtonUp(flags, point);
}

const kit::ControlType CMyBrowseButton2::kType{
    .id = nullptr,
    .display_text = u"Controls/Browse Button",
    .gui_pins = {kit::TextIn(u"File Name", nullptr), kit::TextIn(u"File Extension", nullptr)},
};
