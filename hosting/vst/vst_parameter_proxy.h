// What the "VST Plugin" run-time module reads and writes of the hosted plug-in's parameter
// proxies. The design object's parameter proxies implement it (hosting/'s parameter_vst); tests
// give a fake.
//
// Threads: the module calls these on the audio thread only, while the design object keeps the
// list unchanged (it changes the list with the engine stopped, and tells the module of a changed
// controller assignment with notification 8). Implementations never block or allocate here.
#pragma once

class IVstParameterProxy {
 public:
  // Controller assignment kinds, in the top byte of the controller id.
  static constexpr int kKindCc = 2;
  static constexpr int kKindRpn = 3;
  static constexpr int kKindNrpn = 4;

  virtual ~IVstParameterProxy() = default;
  // The assignment: the kind in the top byte, the CC number (low byte) or the RPN / NRPN number
  // (low 16 bits); -1 when the parameter has none.
  virtual int GetControllerId() const = 0;
  // The plug-in parameter the proxy stands for.
  virtual int GetParameterIndex() const = 0;
  // The 14-bit MIDI value (0 to 16383) that controllers write 7 bits at a time.
  virtual int GetMidiValue() const = 0;
  virtual void SetMidiValue(int value) = 0;
  // Marks the value changed by MIDI: the design object refreshes the panel from it later.
  virtual void MarkChanged() = 0;
};

// The design object's parameter proxies, in its order.
class IVstParameterList {
 public:
  virtual ~IVstParameterList() = default;
  virtual int Count() const = 0;
  virtual IVstParameterProxy* At(int index) = 0;  // null outside 0..Count()-1
};
