// "MIDI Adder2": merges MIDI from any number of wires. Every message arriving at "In" is sent on
// "Out" at its own time, so the receiving module sees the streams merged in time order. The
// engine never inserts it (MIDI inputs take any number of wires themselves); it exists so that a
// stored design naming it can be built.
//
// Audio thread once open; sleeps between messages; never allocates.
#pragma once

#include <memory>
#include <vector>

#include "engine/midi_buffer.h"
#include "engine/ug_base.h"

class ug_adder_midi : public ug_base {
 public:
  enum PinId { kOut = 0, kIn = 1 };

  ug_adder_midi() = default;
  std::unique_ptr<ug_base> Create() const override { return std::make_unique<ug_adder_midi>(); }
  void ListInterface(std::vector<std::unique_ptr<InterfaceObject>>& pins) override;
  int Open() override;
  void HandleEvent(WavoricEvent* event) override;
  std::u16string GetTypeName() const override { return u"ug_adder_midi"; }

 private:
  midi_output midi_out_;
};
