// IPatchEngineLink: the one road from the panel-side patch memory to the engine. Every message
// the patch manager and its parameters send to the DSP side goes through it: "ppc", "CCID",
// "CCSX" and "meta" to a parameter's DSP twin, "setp", "setc" and "mono" to the DSP-side patch
// manager. The application implements it over the engine it owns (CWavoricAppBase,
// shell/wavoric_app.h) and links each patch manager whose container its engine built, from the
// build until the engine goes (CPatchManager::SetEngineLink); a manager without a link sends
// nothing.
//
// GUI role only.
//
// Program changes are numbered. A change the panel side or the host makes is given a stamp from
// its panel-side patch manager's one sequence (CPatchManager::NextProgramStamp), on whatever road
// it takes to the engine ("setp", the host's queued program), and each side takes such a change
// only when it is newer than the newest it took: of a host's program and a panel's that cross,
// both sides keep the later one. A change the engine makes itself (MIDI) reaches the panel as
// "pat2" with the newest stamp the engine had taken, so the panel follows it only when no change
// of its own or of the host's is still on its way to the engine after it; the panel never sends
// such a change back, so the engine applies each program change once, at the time it was given.
// Stamp 0 is no number: a change without one is always taken.
#pragma once

#include <cstdint>

// Whether `stamp` is newer than `than` (the stamps wrap: the newer is less than 2^31 ahead).
inline bool ProgramStampIsNewer(std::uint32_t stamp, std::uint32_t than) {
  return static_cast<std::int32_t>(stamp - than) > 0;
}

class IPatchEngineLink {
 public:
  virtual ~IPatchEngineLink() = default;
  // A framed message to the object under `handle` on the engine's side, through the GUI-to-DSP
  // queue. False when it was not sent (the engine does not run, or its queue dropped it).
  virtual bool SendToDsp(int handle, const char* id, const void* payload, int bytes) = 0;
};
