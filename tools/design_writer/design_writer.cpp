#include "tools/design_writer/design_writer.h"

#include <string>

namespace wvtools {

namespace {
constexpr std::uint16_t kNewClassTag = 0xFFFF;
constexpr std::uint16_t kBigTag = 0x7FFF;
constexpr std::uint32_t kBigClassBit = 0x80000000u;
}  // namespace

std::uint32_t DesignWriter::BeginObject(std::string_view class_name, std::uint16_t schema) {
  auto it = class_indices_.find(class_name);
  if (it == class_indices_.end()) {
    out_.WriteU16(kNewClassTag);
    out_.WriteU16(schema);
    out_.WriteU16(static_cast<std::uint16_t>(class_name.size()));
    out_.WriteRaw(class_name.data(), class_name.size());
    class_indices_.emplace(std::string(class_name), next_index_++);
  } else {
    WriteClassIndex(it->second);
  }
  return next_index_++;
}

void DesignWriter::WriteClassIndex(std::uint32_t class_index) {
  if (!always_big_ && class_index < kBigTag) {
    out_.WriteU16(static_cast<std::uint16_t>(0x8000 | class_index));
  } else {
    out_.WriteU16(kBigTag);
    out_.WriteU32(kBigClassBit | class_index);
  }
}

void DesignWriter::WriteNull() { out_.WriteU16(0); }

void DesignWriter::WriteReference(std::uint32_t object_index) {
  if (!always_big_ && object_index < kBigTag) {
    out_.WriteU16(static_cast<std::uint16_t>(object_index));
  } else {
    out_.WriteU16(kBigTag);
    out_.WriteU32(object_index);
  }
}

std::uint32_t WriteInterfaceObject(DesignWriter& writer, const InterfaceObject& pin) {
  const std::uint32_t index = writer.BeginObject("InterfaceObject");
  wv::ByteWriter& out = writer.out();
  out.WriteInt(pin.GetDirection());
  out.WriteString(pin.GetNameRef());
  out.WriteString(pin.GetDefaultRef());
  out.WriteString(pin.GetMetadataRef());
  out.WriteInt(pin.GetFlags());
  out.WriteInt(pin.GetDatatype());
  out.WriteInt(pin.GetId());
  out.WriteInt(pin.GetParameterId());
  out.WriteInt(pin.GetParameterFieldId());
  out.WriteString(pin.GetHostConnect());
  return index;
}

std::uint32_t WriteModuleInfo(DesignWriter& writer, const ModuleInfoRecord& record,
                              std::string_view class_name) {
  const std::uint32_t index = writer.BeginObject(class_name);
  wv::ByteWriter& out = writer.out();
  out.WriteString(record.id);
  out.WriteInt(record.name_string_id);
  out.WriteInt(record.group_string_id);
  out.WriteInt(record.flags);
  for (const auto* pins : {&record.dsp_pins, &record.gui_pins}) {
    out.WriteInt(static_cast<std::int32_t>(pins->size()));
    for (const InterfaceObject& pin : *pins) WriteInterfaceObject(writer, pin);
  }
  out.WriteInt(static_cast<std::int32_t>(record.parameters.size()));
  for (const auto& parameter : record.parameters) {
    out.WriteInt(parameter.id);
    out.WriteInt(parameter.datatype);
    out.WriteInt(parameter.flags);
  }
  return index;
}

}  // namespace wvtools
