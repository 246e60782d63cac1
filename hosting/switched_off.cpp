/*
 * Builds the message and picks its route by module.master; exceptions on the way are swallowed, as
 * leaving a noexcept function would end the program.
 */
#include "hosting/switched_off.h"

#include <string>

#include "engine/ug_base.h"
#include "platform/system/message_box.h"

void ReportSwitchedOff(ug_base& module, std::u16string_view id) noexcept {
  try {
    const std::u16string text =
        u"Module " + std::u16string(id) + u" failed with an exception and is switched off.";
    if (module.master != nullptr) {
      module.ShowMessage(text);
    } else {
      wv::ShowMessage(text);
    }
  } catch (...) {
  }
}
