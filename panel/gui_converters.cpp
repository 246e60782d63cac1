/*
 * Translates panel values through pin delegates that the constructors attach: an input's delegate
 * publishes the converted value on the output, and an output's delegate, where there is one,
 * assigns the reverse conversion to the input pin. The texts come from shared formatting helpers,
 * and typed texts must parse before they move a value.
 */
#include "panel/gui_converters.h"

#include "engine/conversions.h"
#include "engine/enum_list.h"
#include "engine/shared_values.h"
#include "platform/text/numbers.h"
#include "values/value_from_text.h"

// ui_conv_bool_int -------------------------------------------------------------------------------

ui_conv_bool_int::ui_conv_bool_int() {
  // Going back, any number but 0 counts as true, so both 7 and -1 switch the bool on.
  in_.Attach(this, 0, new GuiPinUpdateDelegate_A([this] {
               out_.SetValueAndNotifyAll(in_.GetValue() ? 1 : 0);
             }));
  // Something wrote into the int output: the bool takes it.
  out_.Attach(this, 1, new GuiPinUpdateDelegate_A([this] { in_ = out_.GetValue() != 0; }));
}

// ui_conv_int_text -------------------------------------------------------------------------------

ui_conv_int_text::ui_conv_int_text() {
  in_.Attach(this, 0, new GuiPinUpdateDelegate_A([this] {
               out_.SetValueAndNotifyAll(IntToText(in_.GetValue()));
             }));
  // A text that no number starts changes nothing (a typing slip is no value).
  out_.Attach(this, 1, new GuiPinUpdateDelegate_A([this] {
                int typed = 0;
                if (TypedInteger(out_.GetValue(), &typed)) in_ = typed;
              }));
}

// ui_conv_float_text -----------------------------------------------------------------------------

ui_conv_float_text::ui_conv_float_text() {
  value_.Attach(this, 0, new GuiPinUpdateDelegate_A(this, &ui_conv_float_text::ShowValue));
  text_.Attach(this, 1, new GuiPinUpdateDelegate_A(this, &ui_conv_float_text::OnTextChanged));
  decimals_.Attach(this, 2, new GuiPinUpdateDelegate_A(this, &ui_conv_float_text::ShowValue));
}

// Runs for a new value and for a new number of decimals, so last_parsed_ follows both.
void ui_conv_float_text::ShowValue() {
  text_.SetValueAndNotifyAll(FloatToText(value_.GetValue(), decimals_.GetValue()));
  // What the shown text reads back as: typing it again must not move the value.
  last_parsed_ = static_cast<float>(StringToDouble(text_.GetValue()));
}

void ui_conv_float_text::OnTextChanged() {
  // A text that no number starts changes nothing (a typing slip is no value).
  float v = 0.0f;
  if (!TypedFloat(text_.GetValue(), &v)) return;
  // The comparison is between numbers, not texts: with 1.23456 shown as "1.23", typing "1.230" is
  // also recognised as no change.
  if (v == last_parsed_) return;
  value_ = v;
}

// ui_conv_automation_text ------------------------------------------------------------------------

ui_conv_automation_text::ui_conv_automation_text() {
  // One way: text_ gets no delegate, so writing to it does not alter the id.
  id_.Attach(this, 0, new GuiPinUpdateDelegate_A([this] {
               text_.SetValueAndNotifyAll(TextOf(id_.GetValue()));
             }));
}

std::u16string ui_conv_automation_text::TextOf(int automation_id) {
  const int kind = automation_id >> 24;  // with sign
  const int number = automation_id & 0xFFFF;
  switch (kind) {
    case -2:
      return u"<waiting...>";
    case -1:
      return u"<none>";
    case 2:
      return EnumValueToText(kControllerEnumList, number);
    case 3:
      return wv::FormatWide("RPN %d", number);
    case 4:
      return wv::FormatWide("NRPN %d", number);
    case 5:
      return u"SYSEX";
    case 6:
      return u"Bender";
    case 7:
      return u"Pitch";
    case 20:
      return u"Key Gate (On/Off)";
    case 21:
      return u"Velocity-KeyOn";
    case 22:
      return u"Velocity-KeyOff";
    case 23:
      return u"Poly Aftertouch";
    case 24:
      return u"Key Trigger";
    case 25:
      return u"Poly Voice Active";
    case 27:
      return u"Poly Virtual VoiceId";
    default:
      // Kinds without a case, such as 0 or 26, show their number: "ERROR: CT26".
      return wv::FormatWide("ERROR: CT%d", kind);
  }
}
