// What the hosts of external modules say when a module throws.
#pragma once

#include <string_view>

class ug_base;

// Says that the module type `id` threw and is switched off: through the engine's "mbox" when
// `module` runs in an engine (the audio thread shows no box itself), else by message box. The
// callers say it once per module type.
void ReportSwitchedOff(ug_base& module, std::u16string_view id) noexcept;
