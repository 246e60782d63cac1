// The parameter interface through which panel widgets and editors read and change one
// user-visible value without knowing what holds it: its name, its value as text and as a 0..1
// position, its enum list or range, its controller numbers and hint. Watchers learn of changes
// through the Notifier codes 31 (value changed; data 0 when set, 1 for a refresh), 37 (range or
// enum list changed) and 8 (going away).
//
// Positions outside 0..1 (and NaN) are clamped before they choose an entry; an empty enum list
// selects nothing. Ranges are counted in closed form, never walked.
//
// GUI thread only.
#pragma once

#include <string>

#include "document/notifier.h"

class CVisualOb;

enum GenericParameterNotification : int {
  kParameterGoingAway = 8,
  kParameterValueChanged = 31,
  kParameterRangeChanged = 37,
};

class generic_parameter : public Notifier {
 public:
  // Sends code 8, then the Notifier part goes.
  ~generic_parameter() override;

  virtual bool ReservedQuery1() { return false; }
  virtual bool ReservedQuery2() { return false; }
  virtual int GetControllerNumber() { return -1; }
  virtual int GetNrpnNumber() { return -1; }
  virtual void SetControllerNumber(int) {}
  virtual void SetNrpnNumber(int) {}
  // A panel object for editing the value; none by default.
  virtual CVisualOb* GetListEntry() { return nullptr; }
  // DT_ENUM: the value's place in its list; DT_DOUBLE: the value x 0.1 (10 V gives 1.0);
  // DT_BOOL: 1 when the value text is "1"; any other datatype (DT_FLOAT included): 0.
  virtual float GetNormalised();
  // DT_ENUM: item floor((n - 0.00001) x position); DT_BOOL: "1" above 0.5, else "0"; others:
  // nothing.
  virtual void SetNormalised(float position);
  virtual std::u16string GetReservedText() = 0;
  virtual bool IsStoredPerProgram() = 0;
  virtual bool IsNameEditable() = 0;
  virtual bool IsValueEditable() = 0;
  // The current value as stored text.
  virtual std::u16string GetValueText() = 0;
  // The text the value would show at `position`, without changing it.
  virtual std::u16string GetTextAt(float position);
  // The value as the user reads it.
  virtual std::u16string GetDisplayText();
  virtual void SetValueFromText(const std::u16string& text) = 0;
  virtual std::u16string GetName() = 0;
  virtual void SetName(const std::u16string& name) = 0;
  virtual int GetDatatype() = 0;
  virtual std::u16string GetEnumList() = 0;
  virtual int GetRangeMinimum();
  virtual int GetRangeMaximum();
  virtual std::u16string GetHint() = 0;
  virtual std::u16string GetReservedText2() = 0;
  virtual bool ReservedQuery26() = 0;
  virtual int ReservedValue27() { return 0; }
  // The user took hold of the value's control (a press) or let go of it (the release), so that
  // what stores the value can tell the host where a gesture starts and ends. Nothing by default.
  virtual void SetGrabbed(bool grabbed) {}

  void NotifyValueChanged();  // code 31, data 0
  void NotifyValueRefresh();  // code 31, data 1
  void NotifyRangeChanged();  // code 37
};
