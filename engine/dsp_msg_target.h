// dsp_msg_target: an object on the engine's side that receives messages from the panel. The engine
// keeps each one under a handle (the design object's handle, or one it hands out) and delivers
// the messages addressed to that handle on the audio thread.
#pragma once

class my_input_stream;

class dsp_msg_target {
 public:
  virtual ~dsp_msg_target() = default;
  // Audio thread. `payload` holds exactly this message's bytes; what is not read is skipped.
  // The base ignores the message.
  virtual void ReceiveUiMessage(int id, my_input_stream& payload) {}

  int handle = 0;  // the handle the engine registered the object under; 0 until registered
};
