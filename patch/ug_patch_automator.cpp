/*
 * Turns incoming MIDI into calls on a patch manager. OnPlugsCreated makes the decoder and Open
 * looks up the manager; after that HandleEvent filters the events, the base class takes those that
 * remain, and OnMidiData gives their bytes to the decoder. Without a decoder or a manager nothing
 * is decoded. One pin table feeds both the static record and ListInterface, so the two
 * descriptions agree.
 */
#include "patch/ug_patch_automator.h"

#include <cstring>
#include <iterator>

#include "engine/module_registry.h"
#include "engine/plugin_program_state.h"
#include "patch/dsp_patch_manager.h"
#include "patch/patch_automator_decoder.h"
#include "patch/patch_storage.h"

namespace ug_patch_automator_cpp {
namespace {

// The type's pins, as its static record registers them.
constexpr PinDescriptionEntry kPins[] = {
    {u"Channel", DR_IN, DT_ENUM, u"", ug_midi_device::kChannelList,
     IO_PRIVATE | IO_IGNORE_PATCH_CHANGE | IO_NON_LINEAR_AUDIO_IN, u""},
    {u"MIDI In", DR_IN, DT_MIDI, u"0", u"", 0, u""},
    {u"MIDI Out", DR_OUT, DT_MIDI, u"", u"", 0, u""},
    {u"Hidden Output", DR_OUT, DT_MIDI, u"0", u"", IO_PRIVATE, u""},
    {u"Send All On Patch Change", DR_IN, DT_BOOL, u"0", u"", IO_MINIMISED, u""},
};

}  // namespace
}  // namespace ug_patch_automator_cpp

ug_patch_automator::ug_patch_automator() { flags |= UGF_AUTOMATOR; }

// Defaulted here and not in the header, where PatchAutomatorDecoder is only declared: the
// unique_ptr needs the complete type to delete it.
ug_patch_automator::~ug_patch_automator() = default;

void ug_patch_automator::ListInterface(kit::PinList& pins) {
  // The table is indexed by PinId, so its rows must stay in the order of that enum.
  const PinDescriptionEntry& channel = ug_patch_automator_cpp::kPins[kChannel];
  const PinDescriptionEntry& send_all = ug_patch_automator_cpp::kPins[kSendAll];
  kit::Declare(
      pins,
      {
          kit::EnumIn(channel.name, nullptr, channel.metadata, channel.flags),
          kit::MidiIn(ug_patch_automator_cpp::kPins[kMidiIn].name)
              .Default(ug_patch_automator_cpp::kPins[kMidiIn].default_text),
          kit::MidiOut(ug_patch_automator_cpp::kPins[kMidiOut].name, &midiOut_),
          kit::MidiOut(ug_patch_automator_cpp::kPins[kHiddenOutput].name, &hiddenOut_,
                       ug_patch_automator_cpp::kPins[kHiddenOutput].flags)
              .Default(ug_patch_automator_cpp::kPins[kHiddenOutput].default_text),
          kit::BoolIn(send_all.name, &sendAll_, send_all.flags).Default(send_all.default_text),
      });
}

// The datatype tests keep a plug from being pointed at storage of another type. Channel and MIDI
// In are left as they came.
void ug_patch_automator::BindPlugVariable(int pin_id, UPlug* plug) {
  if (plug == nullptr) return;
  if (pin_id == kMidiOut && plug->datatype == DT_MIDI) plug->variable = &midiOut_;
  if (pin_id == kHiddenOutput && plug->datatype == DT_MIDI) plug->variable = &hiddenOut_;
  if (pin_id == kSendAll && plug->datatype == DT_BOOL) plug->variable = &sendAll_;
}

void ug_patch_automator::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  IPluginProgramState* programs = master != nullptr ? master->GetProgramState() : nullptr;
  const int count =
      programs != nullptr ? programs->GetProgramCount() : PatchStorageBase::kMaxPatches;
  decoder_ = std::make_unique<PatchAutomatorDecoder>(count);
}

// Follows the pin's first wire back to the output that drives it; a pin without a wire is its own
// source. The member's present value is the answer when the pin is absent, is not a bool, or its
// source has no storage.
bool ug_patch_automator::StartingSendAll() const {
  const UPlug* in = FindPlugById(kSendAll);
  if (in == nullptr || in->datatype != DT_BOOL) return sendAll_;
  const UPlug* source = in->IsConnected() ? in->connectors.front()->from : in;
  return source->variable != nullptr ? *source->VariableAs<bool>() : sendAll_;
}

int ug_patch_automator::Open() {
  ug_midi_device::Open();
  manager_ = FindDspPatchManager(this);
  // This must be set before ApplyCurrentPatch: ug_patch_automator_out asks SendAllOnPatchChange()
  // about each value that a patch change re-sends, and drops the value while the answer is false.
  sendAll_ = StartingSendAll();
  if (sendAll_ && manager_ != nullptr) manager_->ApplyCurrentPatch();
  return 0;
}

bool ug_patch_automator::SelectsProgram(const WavoricEvent& event) const {
  if (decoder_ == nullptr || event.eventType != UET_EVENT_MIDI) return false;
  const int length = event.parm2;
  // One byte cannot hold both the status and the program number, and more than four do not fit in
  // parm3.
  if (length < 2 || length > 4) return false;  // a program change travels inside its event
  std::uint8_t bytes[4];
  static_assert(sizeof bytes == sizeof event.parm3);
  // The message bytes lie in parm3 itself, so they are copied out of the field and not through a
  // pointer. For the message C0 05 the length is 2 and only the first two bytes count.
  std::memcpy(bytes, &event.parm3, sizeof bytes);
  return decoder_->SelectsProgram(bytes, length);
}

void ug_patch_automator::HandleEvent(WavoricEvent* event) {
  if (event != nullptr && manager_ != nullptr && SelectsProgram(*event)) {
    // The next event: the rest of this instant's, else the queue's first (a later sample's).
    const WavoricEvent* next = NextInChain(event);
    if (next == nullptr) next = PeekFirstEvent();
    // With program changes at samples 100, 100 and 250 and nothing between them, the first gives
    // way to the second and the second to the third, so only the last reaches the base class. A
    // note at sample 200 would end the run, and the second would then be handled too.
    if (next != nullptr && SelectsProgram(*next)) return;
  }
  ug_midi_device::HandleEvent(event);
}

void ug_patch_automator::OnMidiData(int length, const std::uint8_t* bytes) {
  // The decoder takes the manager by reference, so a null one has to be stopped here.
  if (decoder_ != nullptr && manager_ != nullptr) decoder_->Decode(clock, bytes, length, *manager_);
}

bool ug_patch_automator::Register(ModuleDatabase& registry) {
  // Names and flags come from kType, so they cannot drift apart. The id is the exception: it is
  // spelled out here as a narrow string and in kType as a wide one, and a change must be made in
  // both.
  const StaticModuleInfo2 record{
      .id = "WV Patch Automator",
      .name_string_id = kType.name_string_id,
      .group_string_id = kType.group_string_id,
      .dsp_factory = []() -> ug_base* { return new ug_patch_automator(); },
      .flags = kType.flags,
      .pins = ug_patch_automator_cpp::kPins,
      .pin_count = static_cast<int>(std::size(ug_patch_automator_cpp::kPins)),
  };
  return registry.RegisterStaticModule2(record);
}

// Registration.
const kit::ModuleType ug_patch_automator::kType{
    .id = u"WV Patch Automator",
    .class_name = u"ug_patch_automator",
    .name_string_id = 415,
    .group_string_id = 292,
    .flags = CF_STRUCTURE_VIEW | CF_OWN_RUNTIME_CONTAINER,
};
