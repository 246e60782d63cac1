// IPatchEngineLink: the one road from the panel-side patch memory to the engine. Every message
// the patch manager and its parameters send to the DSP side goes through it: "ppc", "CCID",
// "CCSX" and "meta" to a parameter's DSP twin, "setp", "setc" and "mono" to the DSP-side patch
// manager. The application implements it over the engine it owns (CWavoricAppBase,
// shell/wavoric_app.h) and links each patch manager whose container its engine built, from the
// build until the engine goes (CPatchManager::SetEngineLink); a manager without a link sends
// nothing.
//
// GUI role only.
#pragma once

class IPatchEngineLink {
 public:
  virtual ~IPatchEngineLink() = default;
  // A framed message to the object under `handle` on the engine's side, through the GUI-to-DSP
  // queue. False when it was not sent (the engine does not run, or its queue dropped it).
  virtual bool SendToDsp(int handle, const char* id, const void* payload, int bytes) = 0;
};
