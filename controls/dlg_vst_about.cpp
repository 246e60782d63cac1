/*
 * Builds the about dialog's template and fills its edit field: Show stores the text before it
 * calls Open, so that OnInitDialog finds it in text_ when the dialog initialises.
 */
#include "controls/dlg_vst_about.h"

wv::win::DialogTemplate dlg_vst_about::Template() {
  wv::win::DialogTemplate t;
  t.cx = 186;
  t.cy = 167;
  t.face = u"MS Sans Serif";
  using K = wv::win::DialogControl;
  t.items = {
      {kTextId, K::kEdit, u"", 7, 7, 172, 139,
       wv::win::ES_MULTILINE | wv::win::ES_READONLY | wv::win::ES_CENTER},
      {wv::win::IDOK, K::kDefaultButton, u"OK", 160, 151, 23, 14},
      {-1, K::kStatic, u"VST Plugin Technology by Steinberg", 0, 159, 156, 8},
  };
  return t;
}

bool dlg_vst_about::Show(wv::win::TopLevel& editor, std::u16string text) {
  text_ = std::move(text);
  return Open(editor, Template());
}

void dlg_vst_about::OnInitDialog() {
  // Line ends as the edit breaks them.
  std::u16string shown;
  // Carriage returns are dropped, so a CR LF pair leaves a single line feed.
  for (char16_t c : text_)
    if (c != u'\r') shown += c;
  GetDlgItem(kTextId)->SetWindowText(shown);
  GetDlgItem(wv::win::IDOK)->SetFocus();
}
