// Host controls: parameters that stand for what the system itself provides (program selection,
// program names, the MIDI channel, the voice allocator's per-voice values, bender, hold pedal).
// Module pin descriptions and module XML name them by these texts; LookupHostControl turns a
// name into its row (exact, case-sensitive), and the patch manager makes the row's parameter.
//
//   id name                    parameter made             own name          automation id  range
//    0 "PatchCommands"         PatchParameter_host_PatchCommands
//    1 "MidiChannelIn"         PatchParameter_host_MidiChannelIn
//    2 "ProgramNamesList"      PatchParameter_host_ProgramNamesList
//    3 "Program"               PatchParameter_host_Program
//    4 "ProgramName"           PatchParameter_host_ProgramName
//    5 "Voice/Trigger"         float, polyphonic         "Voice/Trigger"   0x18000000  0..10
//    6 "Voice/Gate"            float, polyphonic gate    "Voice/Gate"      0x14000000  0..10
//    7 "Voice/Pitch"           float, polyphonic         "Voice/Pitch"     0x07000000  0..10
//    8 "Voice/VelocityKeyOn"   float, polyphonic         "Voice/VelOn"     0x15000000  0..10
//    9 "Voice/VelocityKeyOff"  float, polyphonic         "Voice/VelOff"    0x16000000  0..10
//   10 "Voice/Aftertouch"      float, polyphonic         "Voice/Aftertouch" 0x17000000 0..10
//   11 "Voice/VirtualVoiceId"  int, polyphonic gate      "Voice/VirtualVoiceId" 0x1b000000 0..10
//   12 "Voice/Active"          float, polyphonic         "Voice/Active"    0x19000000  0..10
//   13 "XXXXXXXXXX"            none (the row only fills the number)
//   14 "VoiceAllocationMode"   PatchParameter_host_VoiceAllocationMode
//   15 "Bender"                float                     "Bender"          0x06000000  -1..1
//   16 "HoldPedal"             float                     "Hold Pedal"      0x02000040  0..10
//
// Any thread (the table is constant); the message box goes through the process-wide notifier.
#pragma once

#include <string_view>

enum HostControlId : int {
  kHostControlNone = -1,
  kHostPatchCommands = 0,
  kHostMidiChannelIn = 1,
  kHostProgramNamesList = 2,
  kHostProgram = 3,
  kHostProgramName = 4,
  kHostVoiceTrigger = 5,
  kHostVoiceGate = 6,
  kHostVoicePitch = 7,
  kHostVoiceVelocityKeyOn = 8,
  kHostVoiceVelocityKeyOff = 9,
  kHostVoiceAftertouch = 10,
  kHostVoiceVirtualVoiceId = 11,
  kHostVoiceActive = 12,
  kHostPlaceholder = 13,
  kHostVoiceAllocationMode = 14,
  kHostBender = 15,
  kHostHoldPedal = 16,
  kHostControlCount = 17,
};

// What the manager gives the value-holding rows (5..12, 15, 16).
struct HostControlValueRow {
  const char16_t* own_name;
  int automation_id;
  float minimum;
  float maximum;
  bool polyphonic;
  bool polyphonic_gate;
  bool is_int;  // an int ranged parameter, else a float ranged one
};

// The row of `name`: an empty name gives -1 silently; a name outside the table gives -1 and the
// error message "ERROR. module XML: parameter id '<name>' unknown HOST CONTROL.".
int LookupHostControl(std::u16string_view name);
// The table's name of a row; empty outside it.
std::u16string_view HostControlName(int id);
// The value row of a float or int host control; null for the other rows.
const HostControlValueRow* HostControlValue(int id);
