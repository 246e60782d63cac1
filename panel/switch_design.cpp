/*
 * Supplies the one class record by which the archive knows CSwitch and makes empty instances.
 */
#include "panel/switch_design.h"

#include <memory>

#include "platform/archive/class_record.h"

const wv::ClassRecord& CSwitch::RuntimeClass() {
  static const wv::ClassRecord record{
      "CSwitch", 1, false, &CUG::RuntimeClass(),
      []() -> std::unique_ptr<wv::Serializable> { return std::make_unique<CSwitch>(); }};
  return record;
}
