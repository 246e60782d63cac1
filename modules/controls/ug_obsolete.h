// The retired module types "Button" (an old push button with MIDI controller pins), "Switch_obs"
// (a four-way 1-to-many switch) and "Switch2_obs" (a four-way many-to-1 switch). They stay
// registered with their old pin lists so that designs holding them load with every wire in
// place; their run-time modules compute nothing. Opening one tells the user, through the
// panel's message box, that the design holds an obsolete module which will be disabled (once
// per module: the clone master speaks for its voices). The module then stays on the run list
// doing nothing: its outputs keep their cleared blocks (0), never stream, and nothing is sent on
// "MIDI Out". Values arriving at its inputs land in members nobody reads.
#pragma once

#include <cstdint>

#include "engine/midi_buffer.h"
#include "kit/module_kit.h"

class ug_obsolete : public ug_base {
 public:
  static constexpr char16_t kMessage[] =
      u" This patch contains an obsolete module, it will be disabled";

  std::unique_ptr<ug_base> Create() const override = 0;
  // ug_base::Open, then the message.
  int Open() override;

 protected:
  std::int16_t enum_value_ = 0;  // every enum pin writes here
  bool flag_ = false;            // every boolean pin writes here
  midi_output midi_out_;
};

// "Button".
class ug_obs_UPushButton : public kit::Module<ug_obs_UPushButton, ug_obsolete> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
};

// "Switch_obs".
class ug_obs_USwitch_v1 : public kit::Module<ug_obs_USwitch_v1, ug_obsolete> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
};

// "Switch2_obs".
class ug_obs_USwitch2_v1 : public kit::Module<ug_obs_USwitch2_v1, ug_obsolete> {
 public:
  static const kit::ModuleType kType;
  void ListInterface(kit::PinList& pins) override;
};
