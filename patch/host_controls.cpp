/*
 * Constant tables tie each host control's number to its lookup name and, for those that hold a
 * plain value, to the settings of its parameter. A caller turns a name into a number by linear
 * search, then uses that number to pick the value row, so both tables depend on the order of
 * HostControlId. The one side effect is the message box for an unknown name.
 */
#include "patch/host_controls.h"

#include <string>

#include "platform/system/message_box.h"

namespace host_controls_cpp {
namespace {

// Indexed by id. Raising kHostControlCount without adding a text here still compiles, but leaves a
// null pointer that the search in LookupHostControl would read through.
constexpr const char16_t* kNames[kHostControlCount] = {
    u"PatchCommands",       u"MidiChannelIn",
    u"ProgramNamesList",    u"Program",
    u"ProgramName",         u"Voice/Trigger",
    u"Voice/Gate",          u"Voice/Pitch",
    u"Voice/VelocityKeyOn", u"Voice/VelocityKeyOff",
    u"Voice/Aftertouch",    u"Voice/VirtualVoiceId",
    u"Voice/Active",        u"XXXXXXXXXX",
    u"VoiceAllocationMode", u"Bender",
    u"HoldPedal",
};

constexpr HostControlValueRow kValueRows[] = {
    {u"Voice/Trigger", 0x18000000, 0.0f, 10.0f, true, false, false},       // 5
    {u"Voice/Gate", 0x14000000, 0.0f, 10.0f, true, true, false},           // 6
    {u"Voice/Pitch", 0x07000000, 0.0f, 10.0f, true, false, false},         // 7
    {u"Voice/VelOn", 0x15000000, 0.0f, 10.0f, true, false, false},         // 8
    {u"Voice/VelOff", 0x16000000, 0.0f, 10.0f, true, false, false},        // 9
    {u"Voice/Aftertouch", 0x17000000, 0.0f, 10.0f, true, false, false},    // 10
    {u"Voice/VirtualVoiceId", 0x1b000000, 0.0f, 10.0f, true, true, true},  // 11
    {u"Voice/Active", 0x19000000, 0.0f, 10.0f, true, false, false},        // 12
};
constexpr HostControlValueRow kBender = {u"Bender", 0x06000000, -1.0f, 1.0f, false, false, false};
constexpr HostControlValueRow kHoldPedal = {u"Hold Pedal", 0x02000040, 0.0f, 10.0f,
                                            false,         false,      false};

}  // namespace
}  // namespace host_controls_cpp

int LookupHostControl(std::u16string_view name) {
  if (name.empty()) return kHostControlNone;
  for (int id = 0; id < kHostControlCount; ++id) {
    if (name == host_controls_cpp::kNames[id]) return id;
  }
  wv::ShowMessage(
      u"ERROR. module XML: parameter id '" + std::u16string(name) + u"' unknown HOST CONTROL.",
      wv::kMbIconError);
  return kHostControlNone;
}

std::u16string_view HostControlName(int id) {
  return id >= 0 && id < kHostControlCount ? std::u16string_view(host_controls_cpp::kNames[id])
                                           : std::u16string_view();
}

const HostControlValueRow* HostControlValue(int id) {
  // The rows begin at id 5, so id 8 takes row 3, whose own name Voice/VelOn differs from the
  // lookup name Voice/VelocityKeyOn. An id added within this range needs its row at the matching
  // place.
  if (id >= kHostVoiceTrigger && id <= kHostVoiceActive)
    return &host_controls_cpp::kValueRows[id - kHostVoiceTrigger];
  if (id == kHostBender) return &host_controls_cpp::kBender;
  if (id == kHostHoldPedal) return &host_controls_cpp::kHoldPedal;
  return nullptr;
}
