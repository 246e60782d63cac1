/*
 * Gives the module database the descriptions of five panel-side types as pairs of functions: one
 * fills in the type's id, display text and flags, the other answers one pin by index. Pins live in
 * constant tables and are copied out through FromList; the three image types go through ImagePin,
 * which puts a shared table before the type's own. A pin's index is its place in that sequence, so
 * the order of the rows matters.
 */
#include "document/gui_module_types.h"

#include <span>

#include "engine/module_registry.h"

namespace gui_module_types_cpp {
namespace {

constexpr int kFileNamePin = IO_FILENAME;
constexpr int kHostPin = IO_HOST_CONTROL | IO_PRIVATE;

// Pins 0..8, shared by the three image types; pin 1's default is the type's own image.
constexpr PinDescriptionEntry kImagePins[] = {
    {u"Animation Position", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Filename", DR_IN, DT_TEXT, u"knob_sm", u"bmp", kFileNamePin, u""},
    {u"Hint", DR_IN, DT_TEXT, u"", u"", 0, u""},
    {u"Menu Items", DR_IN, DT_TEXT, u"", u"", 0, u""},
    {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Mouse Down", DR_OUT, DT_BOOL, u"", u"", IO_PRIVATE, u""},
    {u"Mouse Down", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Frame Count", DR_IN, DT_INT, u"", u"", IO_PRIVATE, u""},
    {u"Frame Count", DR_OUT, DT_INT, u"", u"", 0, u""},
};
// Taken from the table, so a shared pin added there moves the joystick and tinted types' own pins
// up by one.
constexpr int kImagePinCount = static_cast<int>(std::size(kImagePins));

// These become pins 9 and 10 of the joystick type.
constexpr PinDescriptionEntry kJoystickPins[] = {
    {u"Position X", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Position Y", DR_IN, DT_FLOAT, u"", u"", 0, u""},
};

// These become pins 9..14, outputs first, then inputs under the same names. A name alone therefore
// does not identify a pin; its direction is needed too.
constexpr PinDescriptionEntry kTintedPins[] = {
    {u"Hue", DR_OUT, DT_FLOAT, u"", u"", IO_PRIVATE, u""},
    {u"Saturation", DR_OUT, DT_FLOAT, u"", u"", IO_PRIVATE, u""},
    {u"Brightness", DR_OUT, DT_FLOAT, u"", u"", IO_PRIVATE, u""},
    {u"Hue", DR_IN, DT_FLOAT, u"", u"", 0, u""},
    {u"Saturation", DR_IN, DT_FLOAT, u"1", u"", 0, u""},
    {u"Brightness", DR_IN, DT_FLOAT, u"1", u"", 0, u""},
};

constexpr PinDescriptionEntry kPanelGroupPins[] = {
    {u"Text", DR_IN, DT_TEXT, u"Group", u"", 0, u""},
};

// The host-connected pins reach the patch manager's host controls; the others are plain pins
// for panel widgets.
constexpr PinDescriptionEntry kPatchAutomatorPins[] = {
    {u"Program", DR_IN, DT_INT, u"", u"", kHostPin, u""},
    {u"ProgramName", DR_IN, DT_TEXT, u"", u"", kHostPin, u""},
    {u"Program", DR_OUT, DT_INT, u"", u"", IO_PRIVATE, u""},
    {u"Program Name", DR_OUT, DT_TEXT, u"", u"", IO_PRIVATE, u""},
    {u"I", DR_IN, DT_BOOL, u"", u"", IO_PRIVATE, u""},
    {u"D", DR_IN, DT_BOOL, u"", u"", IO_PRIVATE, u""},
    {u"ProgramNamesList", DR_IN, DT_TEXT, u"", u"", kHostPin, u""},
    {u"Program Names List", DR_OUT, DT_TEXT, u"", u"", IO_PRIVATE, u""},
    {u"Channel", DR_OUT, DT_INT, u"", u"", 0, u""},
    {u"Channel Item List", DR_OUT, DT_TEXT, u"", u"", 0, u""},
    {u"MidiChannelIn", DR_IN, DT_INT, u"", u"", kHostPin, u""},
    {u"Copy Button", DR_OUT, DT_BOOL, u"", u"", IO_PRIVATE, u""},
    {u"File Dropdown", DR_OUT, DT_INT, u"", u"", IO_PRIVATE, u""},
    {u"PatchCommands", DR_IN, DT_TEXT, u"", u"", kHostPin, u"{FT_ENUM_LIST}"},
    {u"PatchCommands", DR_IN, DT_INT, u"", u"", kHostPin, u""},
    {u"PatchCommands", DR_OUT, DT_TEXT, u"", u"", IO_PRIVATE, u""},
};

// Indices run without gaps from 0, so the first false after them marks the end of the list, and
// `entry` is then left as it was. The entry is a copy, which can be changed without touching the
// table.
bool FromList(std::span<const PinDescriptionEntry> pins, int index, PinDescriptionEntry* entry) {
  if (index < 0 || static_cast<std::size_t>(index) >= pins.size()) return false;
  *entry = pins[static_cast<std::size_t>(index)];
  return true;
}

// An image type's pin: the shared pins 0..8 with its own default image, then its own pins.
bool ImagePin(int index, PinDescriptionEntry* entry, const char16_t* image,
              std::span<const PinDescriptionEntry> own) {
  // Index 12 of the tinted type becomes 12 - 9 = 3 in its own table, the "Hue" input. A negative
  // index takes the shared path and is refused by FromList.
  if (index >= kImagePinCount) return FromList(own, index - kImagePinCount, entry);
  if (!FromList(kImagePins, index, entry)) return false;
  // The number must follow the "Filename" row if rows are put before it. Only the copy changes, so
  // the shared table keeps "knob_sm" for the next type.
  if (index == 1) entry->default_text = image;
  return true;
}

// The empty span gives this type no pins of its own, so index 9 is already refused.
bool Image2Pin(int index, PinDescriptionEntry* entry) {
  return ImagePin(index, entry, u"knob_sm", {});
}
bool JoystickPin(int index, PinDescriptionEntry* entry) {
  return ImagePin(index, entry, u"joystick_knob", kJoystickPins);
}
bool TintedPin(int index, PinDescriptionEntry* entry) {
  return ImagePin(index, entry, u"knob_sm", kTintedPins);
}
bool PanelGroupPin(int index, PinDescriptionEntry* entry) {
  return FromList(kPanelGroupPins, index, entry);
}
bool PatchAutomatorPin(int index, PinDescriptionEntry* entry) {
  return FromList(kPatchAutomatorPins, index, entry);
}

void Image2Info(GuiModuleInfo* info) {
  *info = {"Image2", u"Sub-Controls/Image2", CF_PANEL_VIEW | CF_STRUCTURE_VIEW};
}
void JoystickInfo(GuiModuleInfo* info) {
  *info = {"ImageJoystick", u"Sub-Controls/Joystick Image2", CF_PANEL_VIEW | CF_STRUCTURE_VIEW};
}
void TintedInfo(GuiModuleInfo* info) {
  *info = {"ImageTinted", u"Sub-Controls/Tinted Image2", CF_PANEL_VIEW | CF_STRUCTURE_VIEW};
}
// Unlike the other types here, this one does not set CF_STRUCTURE_VIEW.
void PanelGroupInfo(GuiModuleInfo* info) {
  *info = {"Panel Group2", u"Controls/Panel Group2", CF_PANEL_VIEW};
}
void PatchAutomatorInfo(GuiModuleInfo* info) {
  *info = {"WV Patch Automator", u"MIDI/Patch Automator",
           CF_NO_PANEL_OBJECT | CF_STRUCTURE_VIEW | CF_PANEL_VIEW};
}

}  // namespace
}  // namespace gui_module_types_cpp

// Each call pairs an info function with the pin function of the same type; a mismatched pair would
// still compile, since the signatures agree. The null third argument leaves the factory to the
// layers above.
void RegisterGuiModuleTypes(ModuleDatabase& registry) {
  // clang-format off
  registry.RegisterGuiModule(&gui_module_types_cpp::Image2Info, &gui_module_types_cpp::Image2Pin, nullptr);
  registry.RegisterGuiModule(&gui_module_types_cpp::JoystickInfo, &gui_module_types_cpp::JoystickPin, nullptr);
  registry.RegisterGuiModule(&gui_module_types_cpp::TintedInfo, &gui_module_types_cpp::TintedPin, nullptr);
  registry.RegisterGuiModule(&gui_module_types_cpp::PanelGroupInfo, &gui_module_types_cpp::PanelGroupPin, nullptr);
  registry.RegisterGuiModule(&gui_module_types_cpp::PatchAutomatorInfo, &gui_module_types_cpp::PatchAutomatorPin, nullptr);
  // clang-format on
}
