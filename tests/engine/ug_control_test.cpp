/*
 * Checks the pins ug_control declares through ListInterface: their order, names, types, defaults
 * and flags, and the members some of them are bound to.
 */
#include "engine/ug_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/interface_object.h"
#include "engine/shared_values.h"

namespace {

TEST(UgControlTest, DeclaresTheSixBindingPinsInOrder) {
  ug_control control;
  std::vector<std::unique_ptr<InterfaceObject>> pins;
  control.ListInterface(pins);
  struct Want {
    const char16_t* name;
    int direction;
    int datatype;
    const char16_t* default_text;
    int flags;
    // Null means the address is not compared; it does not say that the pin has no variable.
    void* variable;
  };
  const std::vector<Want> want = {
      {u"Channel", DR_IN, DT_ENUM, u"-1", 0x103, nullptr},
      {u"MIDI In", DR_IN, DT_MIDI, u"0", 0x100, nullptr},
      {u"MIDI Out", DR_OUT, DT_MIDI, u"", 0x100, nullptr},
      {u"MIDI Controller ID", DR_IN, DT_ENUM, u"-1", 0x101, &control.controllerId},
      {u"Ignore Program Change", DR_IN, DT_BOOL, u"0", 0x100, &control.ignoreProgramChange},
      {u"MIDI NRPN", DR_IN, DT_ENUM, u"0", 0x100, &control.nrpn},
  };
  // Stops here on a mismatch, because the loop below indexes pins by the positions in want.
  ASSERT_EQ(pins.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pins[i]->GetNameRef(), want[i].name);
    EXPECT_EQ(pins[i]->GetDirection(), want[i].direction);
    EXPECT_EQ(pins[i]->GetDatatype(), want[i].datatype);
    EXPECT_EQ(pins[i]->GetDefaultRef(), want[i].default_text);
    EXPECT_EQ(pins[i]->GetFlags(), want[i].flags);
    if (want[i].variable != nullptr) {
      EXPECT_EQ(pins[i]->GetVariableAddress(), want[i].variable);
    }
  }
  // Positions 0, 3 and 5 are the DT_ENUM rows of the table, whose choices are given as metadata: a
  // named list or a numeric range.
  EXPECT_EQ(pins[0]->GetMetadataRef(), u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  EXPECT_EQ(pins[3]->GetMetadataRef(), kControllerEnumList);
  EXPECT_EQ(pins[5]->GetMetadataRef(), u"range 0,16255");
  EXPECT_EQ(control.controllerId, -1);
  EXPECT_EQ(control.GetProcess(), &ug_base::SleepProcess);
}

}  // namespace
