/*
 * Flattens a module description into a plain ModuleInfoRecord, lets WriteModuleInfo store it, then
 * appends the remaining fields to the same writer.
 */
#include "tools/design_writer/module_info3_record.h"

#include "hosting/sdk3/module_info3.h"

namespace wvtools {

std::uint32_t WriteModuleInfo3(DesignWriter& writer, const Module_Info3& info) {
  ModuleInfoRecord record;
  record.id = info.GetId();
  record.flags = info.GetFlags();
  // Pins are copied by value in the container's iteration order, without their keys.
  for (const auto& [id, pin] : info.dsp_pins()) record.dsp_pins.push_back(*pin);
  for (const auto& [id, pin] : info.gui_pins()) record.gui_pins.push_back(*pin);
  for (const auto& [id, parameter] : info.parameters()) {
    record.parameters.push_back({parameter->id, parameter->datatype, parameter->flags});
  }
  const std::uint32_t index = WriteModuleInfo(writer, record, "Module_Info3");
  wv::ByteWriter& out = writer.out();
  // These continue the object begun above, so nothing else may be written in between.
  out.WriteInt(info.GetDspFlags());
  out.WriteInt(info.GetGraphicsApi());
  out.WriteString(info.GetModuleFilePath());
  out.WriteByte(info.HasGui() ? 1 : 0);
  out.WriteByte(info.HasDsp() ? 1 : 0);
  return index;
}

}  // namespace wvtools
