// InterfaceObject as the innermost layer of a plug's description chain, and the pin range record.
#include <vector>

#include "engine/conversions.h"
#include "engine/interface_object.h"

// Writes to `range` only when the text has exactly four pieces; otherwise the values it came with
// remain. A blank before a comma makes an extra empty piece: "5 ,0,10,0" has five pieces and is
// ignored. A separator at the very end adds none, so "1,2,3,4," still counts as four.
void ParsePinRange(PinRange& range, std::u16string_view text) {
  auto is_space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  std::vector<std::u16string_view> items;
  std::size_t position = 0;
  // Each piece ends at a blank or a comma; white space after the separator is skipped, so
  // "100, 0, 10, 0" has four pieces, while a text that starts with a blank or a comma starts
  // with an empty piece (which reads as 0).
  while (position < text.size()) {
    const std::size_t start = position;
    while (position < text.size() && text[position] != u' ' && text[position] != u',') ++position;
    items.push_back(text.substr(start, position - start));
    if (items.size() > 4) return;            // more than four: the defaults stay
    if (position < text.size()) ++position;  // the separator
    while (position < text.size() && is_space(text[position])) ++position;
  }
  if (items.size() != 4) return;
  for (std::size_t i = 0; i < 4; ++i) range.values[i] = StringToDouble(items[i]);
}

// The reference is shared and not const, so calling a plain setter such as SetFlags on it would
// change what every user of the empty description sees.
InterfaceObject& InterfaceObject::Empty() {
  static InterfaceObject* const empty = new InterfaceObject();  // never destroyed: plugs may
  return *empty;                                                // outlive static destruction
}

bool InterfaceObject::IsValueEditable(IPlug& plug) {
  if (datatype_ == DT_MIDI) return false;
  if (plug.IsHidden() || plug.IsSpare()) return false;
  const bool output = plug.GetDirection() == DR_OUT;
  const bool sdk2 = plug.IsSdk2Pin();
  // Older-SDK pins work the other way round: their outputs are editable and their inputs are not.
  // IO_EDITABLE_OUTPUT overrides this, but not the MIDI, hidden and spare tests above.
  return (sdk2 && output) || (!sdk2 && !output) || Has(IO_EDITABLE_OUTPUT);
}

bool InterfaceObject::CanAutoRename(IPlug& plug) { return plug.IsAutoRename() && !plug.IsSpare(); }

// What is refused is a further line into an occupied input that is neither audio nor MIDI: a float
// input with one line says no, an audio input with one line says yes.
bool InterfaceObject::AcceptsMoreLines(IPlug& plug) {
  if (plug.GetLineCount() == 0) return true;
  const int datatype = plug.GetDatatype();
  if (datatype == DT_AUDIO || datatype == DT_MIDI) return true;
  return plug.GetDirection() == DR_OUT;
}

bool InterfaceObject::IsDisposable(IPlug& plug) {
  return plug.IsAutoDuplicate() && plug.GetLineCount() == 0;
}

// An auto-duplicate pin stops being spare with its first line and becomes spare again when the
// last one goes. IsDisposable uses the same test.
bool InterfaceObject::IsSpare(IPlug& plug) {
  return plug.IsAutoDuplicate() && plug.GetLineCount() == 0;
}

bool InterfaceObject::UsesOwnValue(IPlug& plug) {
  return (plug.GetDirection() == DR_IN && !plug.HasActiveLine()) || plug.IsGuiParameter() ||
         Has(IO_EDITABLE_OUTPUT);
}

bool InterfaceObject::IsShown(IPlug& plug) {
  // Must come first: a pin with a line is shown even if it is minimised, private or hidden.
  if (plug.GetLineCount() > 0) return true;
  if (Has(IO_CONTAINER_SHOWN) && plug.IsHiddenByContainer()) return false;
  return !plug.IsMinimised() && !plug.IsHidden() && !plug.IsPrivate() && !Has(IO_HIDE_PIN);
}

// A GUI pin is judged by its flag alone and its metadata is not looked at; for other enum pins the
// metadata must be exactly "{AUTO}".
bool InterfaceObject::IsAutoEnum(IPlug& plug) {
  if (plug.GetDatatype() != DT_ENUM) return false;
  if (plug.IsGuiPlug()) return Has(IO_AUTO_ENUM_LIST);
  return metadata_ == u"{AUTO}";
}

std::u16string InterfaceObject::GetValueText(IPlug& plug) { return plug.GetDefaultValue(); }

std::u16string InterfaceObject::GetFileExtension(IPlug& plug) {
  return plug.IsFilename() ? plug.GetEnumList() : std::u16string();
}

UPlug* InterfaceObject::GetDspPlug(IPlug& plug) { return plug.GetModuleDspPlug(); }

// Parsed anew on each call. Metadata that is not a range, such as an enum list "a,b", gives two
// pieces and so PinRange's own defaults.
PinRange InterfaceObject::GetRange(IPlug&) {
  PinRange range;
  ParsePinRange(range, metadata_);
  return range;
}

std::u16string InterfaceObject::GetUnits(IPlug& plug) {
  return plug.GetDatatype() == DT_AUDIO ? u"Volts" : u"";
}

// This object may serve many plugs, so the text goes to a new layer on the one plug, which
// receives the same call. Text equal to the default adds no layer, and if AddNewLayer returns null
// the text is dropped without a message.
void InterfaceObject::SetValueText(IPlug& plug, const std::u16string& text) {
  if (text == default_text_) return;
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Default)) {
    layer->SetValueText(plug, text);
  }
}

void InterfaceObject::SetDefaultValue(IPlug& plug, const std::u16string& text) {
  if (text == default_text_) return;
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Default)) {
    layer->SetDefaultValue(plug, text);
  }
}

void InterfaceObject::SetName(IPlug& plug, const std::u16string& text) {
  if (text == name_) return;
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Namable)) {
    layer->SetName(plug, text);
  }
}

// Same pattern as the setters above, but with the Autoduplicate layer kind. The one-argument SetId
// in the header differs: it changes this description itself.
void InterfaceObject::SetId(IPlug& plug, int id) {
  if (id == id_) return;
  if (IPlugDescriptionDecorator* layer = plug.AddNewLayer(PlugLayerKind::Autoduplicate)) {
    layer->SetId(plug, id);
  }
}
