// The about box: the design's about text in a read-only, centred, multi-line edit, with OK, as a
// dialog window over the editor (platform/window/dialog.h). It lives on the editor's thread and
// goes with the editor (or with its holder, the document).
#pragma once

#include <string>

#include "platform/window/dialog.h"

class dlg_vst_about final : public wv::win::Dialog {
 public:
  static constexpr int kTextId = 1055;
  static wv::win::DialogTemplate Template();

  // Opens over `editor` showing `text`; false when the window cannot be made.
  bool Show(wv::win::TopLevel& editor, std::u16string text);

 protected:
  void OnInitDialog() override;

 private:
  std::u16string text_;
};
