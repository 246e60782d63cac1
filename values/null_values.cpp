/*
 * Makes the first NullVariable call for ten pairs of value type and metadata, which constructs
 * each function-local static; the references are discarded, and calling again builds nothing new.
 */
#include "values/null_values.h"

#include "values/variable.h"

void BuildNullValues() {
  (void)NullVariable<bool, MetaData_none>();
  (void)NullVariable<int, MetaData_none>();
  (void)NullVariable<short, MetaData_none>();
  (void)NullVariable<float, MetaData_none>();
  (void)NullVariable<float, MetaData_ranged<float>>();
  (void)NullVariable<short, MetaData_enum>();
  (void)NullVariable<double, MetaData_none>();
  (void)NullVariable<std::u16string, MetaData_none>();
  (void)NullVariable<std::u16string, MetaData_filename>();
  (void)NullVariable<MpBlob, MetaData_none>();
}
