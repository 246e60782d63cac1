// Where a woken voice's note begins, for the modules of the voice that start it from rest.
//
// The engine puts a silent voice to sleep at the end of a sub-block and wakes its modules when
// the voice takes a note; a module woken in the middle of a sub-block runs that whole sub-block.
// What a module carries from before its sleep (a ladder's state, an oscillator's phase), and what
// it does between the sub-block's start and the note, would then depend on where the sub-blocks
// fall. A module that starts afresh at the note's own sample, from state that owes nothing to
// its sleep, plays the same note at every host block.
#pragma once

#include <algorithm>

#include "engine/ug_base.h"
#include "engine/voice_list.h"

// The sample at which the module's voice took its note, not before the module's clock (a module
// outside a voice, or woken for another reason, answers its clock).
inline SampleTime VoiceNoteTime(const ug_base& module) noexcept {
  const Voice* voice = module.GetVoice();
  return voice != nullptr ? std::max(module.clock, voice->noteOnTime) : module.clock;
}
