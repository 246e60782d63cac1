// Writes designs in the stored format, for tests and tools (the plug-in never links it):
// object references with class records, back-references and the 0x7FFF big forms, plus one
// writer function per stored class. Each class's writer lands with that class.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/interface_object.h"
#include "platform/archive/byte_writer.h"

namespace wvtools {

class DesignWriter {
 public:
  wv::ByteWriter& out() { return out_; }
  std::vector<std::uint8_t> TakeBytes() { return out_.TakeBytes(); }
  const std::vector<std::uint8_t>& bytes() const { return out_.bytes(); }

  // Every tag in the 0x7FFF 32-bit form, whatever the index (as writers do past index 0x7FFE).
  void set_always_big_tags(bool big) { always_big_ = big; }

  // Starts a new object of `class_name`: its class record the first time (that record takes the
  // next index), its class index afterwards. Answers the object's index; write its data next.
  std::uint32_t BeginObject(std::string_view class_name, std::uint16_t schema = 1);
  void WriteNull();
  // A reference back to an object already written.
  void WriteReference(std::uint32_t object_index);
  // The next index a class record or object would take.
  std::uint32_t next_index() const { return next_index_; }

 private:
  void WriteClassIndex(std::uint32_t class_index);

  wv::ByteWriter out_;
  std::map<std::string, std::uint32_t, std::less<>> class_indices_;
  std::uint32_t next_index_ = 1;
  bool always_big_ = false;
};

// InterfaceObject's stored form (the fields of an InterfaceObject; the addresses and the notes
// are not stored). Answers the object's index.
std::uint32_t WriteInterfaceObject(DesignWriter& writer, const InterfaceObject& pin);

// The fields of a stored Module_Info record.
struct ModuleInfoRecord {
  std::u16string id;
  int name_string_id = 0;
  int group_string_id = 0;
  int flags = 0;
  std::vector<InterfaceObject> dsp_pins;
  std::vector<InterfaceObject> gui_pins;
  struct Parameter {
    int id;
    int datatype;
    int flags;
  };
  std::vector<Parameter> parameters;
};
std::uint32_t WriteModuleInfo(DesignWriter& writer, const ModuleInfoRecord& record,
                              std::string_view class_name = "Module_Info");

}  // namespace wvtools
