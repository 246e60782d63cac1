/*
 * Turns value changes on watched module outputs into OnPinChanged calls on the parameters bound to
 * them. AddWatchedParameter builds an input for each accepted parameter, Open works out which of
 * those inputs a polyphonic module feeds, and OnPlugStateChange uses that record to pick the voice
 * it reports. The vectors watched_ and polyphonicSource_ and the pins from kFirstWatched on share
 * one order, so they have to grow together. A parameter added after Open counts as monophonic
 * until Open runs again.
 */
#include "patch/ug_patch_param_watcher.h"

#include "engine/module_registry.h"
#include "engine/ug_container.h"
#include "patch/ug_patch_automator_out.h"

ug_patch_param_watcher::ug_patch_param_watcher() { flags |= UGF_NEVER_SLEEP | UGF_PARAM_WATCHER; }

std::unique_ptr<ug_base> ug_patch_param_watcher::Create() const {
  auto clone = std::make_unique<ug_patch_param_watcher>();
  clone->watched_ = watched_;
  // Sized like watched_ but zeroed: the flags depend on the clone's own wires, which its Open
  // examines.
  clone->polyphonicSource_.assign(polyphonicSource_.size(), 0);
  return clone;
}

// Pins.
void ug_patch_param_watcher::ListInterface(kit::PinList& pins) {
  kit::Declare(pins, {
                         kit::MidiIn(u"MIDI In", IO_PRIVATE).Default(u"0"),
                         kit::MidiOut(u"MIDI Out", &midiOut_, IO_PRIVATE),
                         kit::IntIn(u"Voice/VirtualVoiceId", &virtualVoiceId_,
                                    IO_POLYPHONIC | IO_HOST_CONTROL),
                     });
}

void ug_patch_param_watcher::OnPlugsCreated() {
  ug_base::OnPlugsCreated();
  for (auto& plug : plugs) {
    // MIDI plugs get no value storage here, and a plug that already has a variable keeps it.
    if (plug->variable == nullptr && plug->datatype != DT_MIDI) {
      plug->CreateValueStorage(BlockSize());
    }
  }
}

void ug_patch_param_watcher::AddWatchedParameter(dsp_patch_parameter_base* parameter) {
  UPlug* output = parameter != nullptr ? parameter->GetBoundPlug() : nullptr;
  if (output == nullptr || output->direction != DR_OUT) return;
  UPlug* input = AddPlug(std::make_unique<UPlug>(this, DR_IN, output->datatype));
  input->pinFlags |= PF_NON_LINEAR;
  input->CreateValueStorage(BlockSize());
  watched_.push_back(parameter);
  polyphonicSource_.push_back(0);
  ConnectPlugs(output, input);

  UPlug* midi_out = GetPlug(kMidiOut);
  // One wire to the automator serves all parameters, so once it is made, later calls stop here.
  if (midi_out == nullptr || midi_out->IsConnected()) return;
  for (ug_base* c = parent; c != nullptr; c = c->parent) {
    auto* container = dynamic_cast<ug_container*>(c);
    auto* out = container != nullptr
                    ? dynamic_cast<ug_patch_automator_out*>(container->automatorOutput)
                    : nullptr;
    // A container without an automator output is passed over and the search goes on outward.
    if (out == nullptr) continue;
    if (UPlug* hidden = out->GetPlug(ug_patch_automator_out::kHiddenInput)) {
      ConnectPlugs(midi_out, hidden);
    }
    return;
  }
}

int ug_patch_param_watcher::Open() {
  for (std::size_t i = 0; i < polyphonicSource_.size(); ++i) {
    const UPlug* input = GetPlug(kFirstWatched + static_cast<int>(i));
    // Looks at the first wire alone; an input with no wire counts as monophonic.
    const bool polyphonic = input != nullptr && input->IsConnected() &&
                            (input->connectors.front()->from->owner->flags & UGF_POLYPHONIC) != 0;
    polyphonicSource_[i] = polyphonic ? 1 : 0;
  }
  return ug_base::Open();
}

void ug_patch_param_watcher::OnPlugStateChange(SampleTime, connector* wire, state_type) {
  if (wire == nullptr) return;
  const int i = wire->to->index - kFirstWatched;
  // The three declared pins give a negative i and are ignored; pin 5 gives i = 2, the third
  // watched parameter.
  if (i < 0 || i >= static_cast<int>(watched_.size())) return;
  const int voice = polyphonicSource_[static_cast<std::size_t>(i)] != 0 ? virtualVoiceId_ : 0;
  watched_[static_cast<std::size_t>(i)]->OnPinChanged(voice, wire->to);
}

// Registration.
const kit::ModuleType ug_patch_param_watcher::kType{
    .id = kParameterWatcherName,
    .class_name = u"ug_patch_param_watcher",
    .name_string_id = 153,
    .group_string_id = 32829,
    .flags = CF_STRUCTURE_VIEW,
};
