// CUGWndTitle: the title label of a module: the module's title in a text label (CMyTextLabel),
// with an optional 16 x 16 icon at the right end. In the structure view its colours follow the
// module's selection like a window caption; in the panel view they stay.
//
// The module's visual builder subscribes the title to the module's notifier and sets its text
// and style. Notifications: 8 the module goes (the title forgets it, so nothing later reaches a
// freed module), 9 selection (caption colours, structure view only), 10 the title (the label),
// 19 and 44 the icon bits 0x2 and 0x20 from the byte `data` points at.
//
// Under the UI lock, like every panel object.
#pragma once

#include "panel/text_label.h"

class CUG;

class CUGWndTitle : public CMyTextLabel {
 public:
  enum IconStyle : std::uint32_t {
    kIconMark = 0x2,      // draws icon 139
    kIconMissing = 0x20,  // asks for icon 141, which the library does not hold
  };
  static constexpr int kMarkIconId = 139;
  static constexpr int kMissingIconId = 141;

  // Empty text, no own icon; VO_MENU_TO_PARENT and VO_FLEX_WIDTH added.
  explicit CUGWndTitle(CUG* module);
  // Leaves the module's notifier while the module lives.
  ~CUGWndTitle() override;

  // Sets or clears style bit 0x2 and repaints.
  void SetIconStyle(bool on) { SetStyleBit(kIconMark, on); }
  // An icon id of the title's own, drawn when no style bit asks for one (0: none).
  void SetOwnIcon(int id) { own_icon_ = id; }
  CUG* GetModule() const { return module_; }

  // The label's show, then the caption colours as for notification 9.
  void Show() override;
  // The label's size, at least 6 wide, plus the small-icon width when an icon may show.
  wv::gfx::SIZE Measure(int available_width, int available_height) override;
  // The label, then the icon (139 with bit 0x2, else 141 with bit 0x20, else the own icon) at
  // the parent's client width less the small-icon width, at the top.
  void Paint(wv::gfx::DeviceContext& dc) override;
  void OnNotify(Notifier* sender, int code, void* data) override;

 private:
  // In the structure view: caption text and background colours, active when the module is
  // selected.
  void ApplyCaptionColours();

  int own_icon_ = 0;
  CUG* module_;
  Notifier* module_notifier_;  // the module as the sender of its notifications
};
