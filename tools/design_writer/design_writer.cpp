/*
 * Writes the records of a design archive as bytes, in the layout of a chosen file version.
 * DesignWriter numbers classes and objects from one shared counter and puts out class tags and
 * references; the object writers open a record with BeginObject, append its fields to writer.out()
 * and return its index for later references. Nested objects arrive as Writes callbacks, run at the
 * exact place where their bytes belong. One DesignWriter has to serve a whole archive, header
 * included, because embedded files and skins in the header take numbers too. Field order and
 * version bounds are the format itself, so moving either changes what a reader sees.
 */
#include "tools/design_writer/design_writer.h"

#include <string>

#include "platform/gfx/png.h"

namespace wvtools {

namespace design_writer_cpp {
namespace {
// Announces a class not yet written to this archive; its schema, name length and name follow.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// Escape that says a 32-bit index follows. Indices written in 16 bits must stay below it.
constexpr std::uint16_t kBigTag = 0x7FFF;
// Tells a class index from an object reference in the 32-bit form, as bit 0x8000 does in the
// 16-bit form.
constexpr std::uint32_t kBigClassBit = 0x80000000u;
}  // namespace
}  // namespace design_writer_cpp

// Opens an object record and returns the object's index. The number is taken before the body is
// written, so objects nested in the body get higher ones and can already refer back to this
// object. The schema goes out only with the first object of a class; on later calls for the same
// class it has no effect.
std::uint32_t DesignWriter::BeginObject(std::string_view class_name, std::uint16_t schema) {
  auto it = class_indices_.find(class_name);
  if (it == class_indices_.end()) {
    out_.WriteU16(design_writer_cpp::kNewClassTag);
    out_.WriteU16(schema);
    out_.WriteU16(static_cast<std::uint16_t>(class_name.size()));
    out_.WriteRaw(class_name.data(), class_name.size());
    // The class takes a number of its own ahead of its first object. With the counter at 1, the
    // first object of a class uses 1 for the class and 2 for itself; a second one writes tag
    // 0x8001 and becomes 3.
    class_indices_.emplace(std::string(class_name), next_index_++);
  } else {
    WriteClassIndex(it->second);
  }
  return next_index_++;
}

// Names a class already written: index 5 becomes 0x8005. The bound is strict because 0x7FFF with
// the high bit set would be 0xFFFF, the new-class tag; that index goes out as 0x7FFF followed by
// 0x80007FFF instead. With always_big_ set, small indices take the long form too.
void DesignWriter::WriteClassIndex(std::uint32_t class_index) {
  if (!always_big_ && class_index < design_writer_cpp::kBigTag) {
    out_.WriteU16(static_cast<std::uint16_t>(0x8000 | class_index));
  } else {
    out_.WriteU16(design_writer_cpp::kBigTag);
    out_.WriteU32(design_writer_cpp::kBigClassBit | class_index);
  }
}

void DesignWriter::WriteNull() { out_.WriteU16(0); }

// Points back to an object by the index BeginObject returned. Index 0x7FFF needs the long form,
// since as a plain 16-bit value it would be the escape itself. Index 0 in the short form is the
// same two bytes as WriteNull.
void DesignWriter::WriteReference(std::uint32_t object_index) {
  if (!always_big_ && object_index < design_writer_cpp::kBigTag) {
    out_.WriteU16(static_cast<std::uint16_t>(object_index));
  } else {
    out_.WriteU16(design_writer_cpp::kBigTag);
    out_.WriteU32(object_index);
  }
}

// Stores one pin as an object of its own, so it takes an object index even when the caller ignores
// the returned value.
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

// Stores a module type's description: its own fields, then two counted pin lists, then the counted
// parameters. The class name is the caller's choice and does not alter the layout.
std::uint32_t WriteModuleInfo(DesignWriter& writer, const ModuleInfoRecord& record,
                              std::string_view class_name) {
  const std::uint32_t index = writer.BeginObject(class_name);
  wv::ByteWriter& out = writer.out();
  out.WriteString(record.id);
  out.WriteInt(record.name_string_id);
  out.WriteInt(record.group_string_id);
  out.WriteInt(record.flags);
  // The DSP pins come before the GUI pins, and each list has its own count, so an empty list still
  // writes a 0.
  for (const auto* pins : {&record.dsp_pins, &record.gui_pins}) {
    out.WriteInt(static_cast<std::int32_t>(pins->size()));
    for (const InterfaceObject& pin : *pins) WriteInterfaceObject(writer, pin);
  }
  out.WriteInt(static_cast<std::int32_t>(record.parameters.size()));
  // Parameters are three bare integers with no class tag, so unlike the pins they take no object
  // index.
  for (const auto& parameter : record.parameters) {
    out.WriteInt(parameter.id);
    out.WriteInt(parameter.datatype);
    out.WriteInt(parameter.flags);
  }
  return index;
}

// Wraps an index as a callback, for places that expect a nested object but should refer to one
// already written. The index is copied now, so the target must have been numbered before this
// call. The writer is held by reference and must outlive the callback.
Writes Ref(DesignWriter& writer, std::uint32_t index) {
  return [&writer, index] {
    // 0 stands for no object. It goes through WriteNull because WriteReference would put it in the
    // long form when always_big_ is set.
    if (index == 0) {
      writer.WriteNull();
    } else {
      writer.WriteReference(index);
    }
  };
}

// Writes the part that the doc_ob callbacks of lines and modules stand for. Versions above 110000
// store the module type and the handle, versions below 59 store one null reference, and versions
// 59 to 110000 store nothing here.
void WriteDocObPart(DesignWriter& writer, int version, const Writes& module_type, int handle) {
  if (version > 110000) {
    if (module_type) {
      module_type();
    } else {
      writer.WriteNull();
    }
    writer.out().WriteInt(handle);
  }
  if (version < 59) writer.WriteNull();
}

namespace design_writer_cpp {
namespace {
// Runs the callback, or writes a null reference if it is empty, so the slot is filled either way
// and the fields after it keep their place.
void WriteNext(DesignWriter& writer, const Writes& next) {
  if (next) {
    next();
  } else {
    writer.WriteNull();
  }
}
}  // namespace
}  // namespace design_writer_cpp

// A chain layer with no field of its own. The layer writers put the next layer inside their record
// before their own fields: class tags run from the outermost layer inwards, the fields from the
// innermost outwards.
std::uint32_t WritePlugDescriptionDecorator(DesignWriter& writer, const Writes& next) {
  const std::uint32_t index = writer.BeginObject("PlugDescriptionDecorator");
  design_writer_cpp::WriteNext(writer, next);
  return index;
}

// The name follows the complete inner chain, not the class tag.
std::uint32_t WriteNamableLayer(DesignWriter& writer, const Writes& next,
                                std::u16string_view name) {
  const std::uint32_t index = writer.BeginObject("Plug_decorator_namable");
  design_writer_cpp::WriteNext(writer, next);
  writer.out().WriteString(name);
  return index;
}

std::uint32_t WriteDefaultLayer(DesignWriter& writer, const Writes& next,
                                std::u16string_view text) {
  const std::uint32_t index = writer.BeginObject("Plug_decorator_default");
  design_writer_cpp::WriteNext(writer, next);
  writer.out().WriteString(text);
  return index;
}

std::uint32_t WriteAutoduplicateLayer(DesignWriter& writer, const Writes& next, int id) {
  const std::uint32_t index = writer.BeginObject("Plug_decorator_autoduplicate");
  design_writer_cpp::WriteNext(writer, next);
  writer.out().WriteInt(id);
  return index;
}

// The parameter id exists from version 111380 on; before that the layer holds only the rest of the
// chain.
std::uint32_t WriteSdk2Layer(DesignWriter& writer, int version, const Writes& next,
                             int parameter_id) {
  const std::uint32_t index = writer.BeginObject("Plug_decorator_sdk2");
  design_writer_cpp::WriteNext(writer, next);
  if (version >= 111380) writer.out().WriteInt(parameter_id);
  return index;
}

// Has no slot for a further layer, so it can only end a chain. Direction and datatype are full
// integers here, while WritePlugIO4 stores them in 16 bits and in the opposite order.
std::uint32_t WriteSelfContained(DesignWriter& writer, int id, bool minimised,
                                 std::u16string_view name, int datatype, int direction) {
  const std::uint32_t index = writer.BeginObject("PlugDescriptionSelfContained");
  wv::ByteWriter& out = writer.out();
  out.WriteInt(id);
  out.WriteByte(minimised ? 1 : 0);
  out.WriteString(name);
  out.WriteInt(datatype);
  out.WriteInt(direction);
  return index;
}

namespace design_writer_cpp {
namespace {
// Writes the count, then the lines. The callbacks run without a test for empty ones, so each entry
// must be set; use Ref with index 0 for a null entry.
void WriteLineList(DesignWriter& writer, const std::vector<Writes>& lines) {
  writer.out().WriteCount(static_cast<std::uint32_t>(lines.size()));
  for (const Writes& line : lines) line();
}
}  // namespace
}  // namespace design_writer_cpp

// The decorator chain comes first and may be empty, then the line list.
std::uint32_t WritePlug4(DesignWriter& writer, const Writes& chain,
                         const std::vector<Writes>& lines, std::string_view class_name) {
  const std::uint32_t index = writer.BeginObject(class_name);
  design_writer_cpp::WriteNext(writer, chain);
  design_writer_cpp::WriteLineList(writer, lines);
  return index;
}

// Same start as WritePlug4, then direction and datatype in 16 bits and the partner plug, which
// becomes a null reference when the callback is empty.
std::uint32_t WritePlugIO4(DesignWriter& writer, const Writes& chain,
                           const std::vector<Writes>& lines, int direction, int datatype,
                           const Writes& partner) {
  const std::uint32_t index = writer.BeginObject("CPlugIO4");
  design_writer_cpp::WriteNext(writer, chain);
  design_writer_cpp::WriteLineList(writer, lines);
  writer.out().WriteU16(static_cast<std::uint16_t>(direction));
  writer.out().WriteU16(static_cast<std::uint16_t>(datatype));
  design_writer_cpp::WriteNext(writer, partner);
  return index;
}

// Uses schema 2. The position is cut to 16 bits, and the line list is stored from version 36 on.
std::uint32_t WritePlug2(DesignWriter& writer, int version, int position,
                         std::u16string_view value_text, const std::vector<Writes>& lines) {
  const std::uint32_t index = writer.BeginObject("CPlug2", 2);
  writer.out().WriteI16(static_cast<std::int16_t>(position));
  writer.out().WriteString(value_text);
  if (version >= 36) design_writer_cpp::WriteLineList(writer, lines);
  return index;
}

// The doc_ob callback is run untested above version 36, so it must be set there; the two ends may
// be empty and then become null references.
std::uint32_t WriteLine2(DesignWriter& writer, int version, const Writes& doc_ob,
                         const Writes& from, const Writes& to) {
  const std::uint32_t index = writer.BeginObject("CLine2");
  if (version > 36) doc_ob();
  design_writer_cpp::WriteNext(writer, from);
  design_writer_cpp::WriteNext(writer, to);
  return index;
}

namespace design_writer_cpp {
namespace {

// The CUG part of a module's stored form.
void WriteModulePart(DesignWriter& writer, int version, const Writes& doc_ob,
                     const std::vector<Writes>& plugs, const ModuleFields& fields) {
  wv::ByteWriter& out = writer.out();
  if (version > 36) doc_ob();
  // The plug count changes its encoding after version 110000, from WriteCount to a plain integer.
  // The plugs themselves follow it the same way in both forms.
  if (version > 110000) {
    out.WriteInt(static_cast<std::int32_t>(plugs.size()));
  } else {
    out.WriteCount(static_cast<std::uint32_t>(plugs.size()));
  }
  for (const Writes& plug : plugs) plug();
  out.WriteString(fields.title);
  out.WriteU16(static_cast<std::uint16_t>(fields.excluded));
  // The structure rectangle shares its bound with the doc_ob part: version 36 has neither, version
  // 37 has both.
  if (version > 36) {
    for (std::int32_t v : fields.structure_rect) out.WriteInt(v);
  }
}

}  // namespace
}  // namespace design_writer_cpp

// Writes the common module part and, for classes that store one, the panel rectangle behind it.
// The class name decides the layout here, so a new class with a stored rectangle must be added to
// the lists below.
std::uint32_t WriteModule(DesignWriter& writer, int version, const Writes& doc_ob,
                          const std::vector<Writes>& plugs, const ModuleFields& fields,
                          std::string_view class_name) {
  const std::uint32_t index = writer.BeginObject(class_name);
  design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, fields);
  // The self-drawn design objects on CControl hold the rectangle from version 111000 on; those
  // on CUG (and the keyboard) always.
  const bool self_drawing = class_name == "Ctl_SelfDrawing" || class_name == "Ctl_tty" ||
                            class_name == "Ctl_FreqAn" || class_name == "Ctl_Keyboard" ||
                            class_name == "Ctl_Env_Edit" || class_name == "Ctl_Soundfont_base" ||
                            class_name == "Cosc_sf" || class_name == "Ctl_SamplePlay2";
  // The control modules' design objects hold it always.
  const bool control_module = class_name == "Ctl_Slider" || class_name == "Ctl_Combo" ||
                              class_name == "Ctl_LED" || class_name == "Ctl_PeakMeter" ||
                              class_name == "Ctl_PushButton" || class_name == "Ctl_VoltMeter" ||
                              class_name == "Ctl_Text";
  // The wave-shape editors hold it from version 95271 on.
  const bool wave_shape = class_name == "Ctl_WaveShape" || class_name == "Ctl_WaveShape2";
  // A class that matches no list ends after the module part. Ctl_WaveShape, for example, has four
  // more integers at version 95271 but not at 95270.
  if (class_name == "CUG2" || class_name == "CControl" || class_name == "Ctl_SelfDrawing2" ||
      class_name == "Ctl_Keyboard2" || control_module || (self_drawing && version >= 111000) ||
      (wave_shape && version >= 95271)) {
    for (std::int32_t v : fields.panel_rect) writer.out().WriteInt(v);
  }
  return index;
}

// Writes a container with its children nested inside. The child list has had three forms: up to
// version 9 a WriteCount count, up to 95320 an integer count, and from 95321 no count but a null
// reference at the end.
std::uint32_t WriteContainer(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const ContainerFields& fields) {
  const std::uint32_t index = writer.BeginObject("CContainer", 95);
  design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, fields.module);
  wv::ByteWriter& out = writer.out();
  if (version <= 9) {
    out.WriteCount(static_cast<std::uint32_t>(fields.children.size()));
    for (const Writes& child : fields.children) child();
  } else {
    if (version > 95269) {
      // The auto-size byte sits before the patch manager, so it shifts everything after it when
      // present.
      if (version > 111340) out.WriteByte(fields.auto_size_panel ? 1 : 0);
      design_writer_cpp::WriteNext(writer, fields.patch_manager);
    }
    if (version < 95321) out.WriteInt(static_cast<std::int32_t>(fields.children.size()));
    for (const Writes& child : fields.children) child();
    // This null ends the list, so from version 95321 on a child callback that writes a null would
    // cut the list short.
    if (version >= 95321) writer.WriteNull();
    if (version > 94950) {
      for (std::int32_t v : fields.module.panel_rect) out.WriteInt(v);
    }
  }
  // Both window rectangles are stored at any version, after whichever child list form was used.
  for (std::int32_t v : fields.panel_window_rect) out.WriteInt(v);
  for (std::int32_t v : fields.structure_window_rect) out.WriteInt(v);
  if (version > 27) {
    for (std::int32_t v : fields.panel_scroll) out.WriteInt(v);
    for (std::int32_t v : fields.structure_scroll) out.WriteInt(v);
  }
  // Version 9 is the one version with both the oldest child list and the view flags.
  if (version > 8) out.WriteInt(fields.view_flags);
  if (version > 47) out.WriteString(fields.skin);
  // Program names and the patch manager exclude each other: version 95269 stores the names here,
  // version 95270 stores the manager ahead of the children.
  if (version > 49 && version < 95270) {
    out.WriteCount(static_cast<std::uint32_t>(fields.program_names.size()));
    for (const std::u16string& name : fields.program_names) out.WriteString(name);
    out.WriteInt(fields.current_program);
  }
  if (version > 94950) {
    out.WriteByte(fields.hide_spare_plugs ? 1 : 0);
    if (version > 110000) {
      for (std::int32_t v : fields.panel_position) out.WriteInt(v);
    }
  }
  return index;
}

// The triples pointer picks the class: null gives control_ob_base with no list, while a pointer to
// an empty vector gives control_ob with just the end mark.
std::uint32_t WriteControlOb(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const ModuleFields& fields,
                             const Writes& object,
                             const std::vector<std::array<std::int32_t, 3>>* triples) {
  const std::uint32_t index =
      writer.BeginObject(triples != nullptr ? "control_ob" : "control_ob_base");
  design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, fields);
  design_writer_cpp::WriteNext(writer, object);
  for (std::int32_t v : fields.panel_rect) writer.out().WriteInt(v);
  if (triples != nullptr) {
    for (const auto& triple : *triples) {
      for (std::int32_t v : triple) writer.out().WriteInt(v);
    }
    // Ends the triples, which have no count. A triple whose first value is -1 would look like this
    // mark.
    writer.out().WriteInt(-1);
  }
  return index;
}

// Writes one parameter, stopping at the point where the given version's layout ends. Version
// 95400, for example, stores handle, plug and name; 95401 adds the patch-change byte and the
// automation id. The type id is not written here: WritePatchManager puts it out just before the
// call.
void WritePatchParameter(DesignWriter& writer, int version, const PatchParameterRecord& record) {
  wv::ByteWriter& out = writer.out();
  out.WriteInt(record.handle);
  if (version <= 95310) return;
  design_writer_cpp::WriteNext(writer, record.plug);
  if (version <= 95390) return;
  out.WriteString(record.name);
  if (version <= 95400) return;
  out.WriteByte(record.ignore_patch_change ? 1 : 0);
  out.WriteInt(record.automation_id);
  // Added in the middle of the older layout, ahead of the private flag, so it cannot move down to
  // the other fields from version 111000.
  if (version >= 111000) out.WriteString(record.sysex);
  if (version <= 95600) return;
  out.WriteByte(record.is_private ? 1 : 0);
  if (version < 111000) return;
  if (version >= 111360) out.WriteByte(static_cast<std::uint8_t>(record.legacy_kind));
  out.WriteString(record.host_control);
  out.WriteInt(record.legacy_id);
  design_writer_cpp::WriteNext(writer, record.owner);
  out.WriteInt(record.parameter_id);
  out.WriteByte(record.polyphonic ? 1 : 0);
  out.WriteByte(record.polyphonic_gate ? 1 : 0);
  out.WriteInt(record.voice_count);
  out.WriteInt(record.patch_count);
  // Each value is preceded by its length in bytes. The number of values is not written.
  for (const auto& value : record.values) {
    out.WriteInt(static_cast<std::int32_t>(value.size()));
    out.WriteBytes(value);
  }
  // The form of the metadata depends on the type id: the same two limits go out as floats for type
  // 6 and as integers for type 8, while types 0 and 1 store a text.
  switch (record.type_id) {
    case 6:
      out.WriteFloat(static_cast<float>(record.minimum));
      out.WriteFloat(static_cast<float>(record.maximum));
      break;
    case 8:
      out.WriteInt(static_cast<std::int32_t>(record.minimum));
      out.WriteInt(static_cast<std::int32_t>(record.maximum));
      break;
    case 0:
    case 1:
      out.WriteString(record.metadata_text);
      break;
    default:
      break;  // bool, blob and the host controls store no metadata
  }
}

// Writes the current patch, the named patches and then the parameters. Versions below 95311 end
// after the names.
std::uint32_t WritePatchManager(DesignWriter& writer, int version,
                                const PatchManagerRecord& record) {
  const std::uint32_t index = writer.BeginObject("CPatchManager");
  wv::ByteWriter& out = writer.out();
  out.WriteInt(record.current_patch);
  if (version >= 111000) {
    out.WriteInt(record.midi_channel);
    // Version 111000 alone has a single byte at the place where later versions store the voice
    // mode as an integer.
    if (version == 111000) out.WriteByte(0);
    if (version >= 111001) out.WriteInt(record.voice_mode);
  }
  out.WriteInt(static_cast<std::int32_t>(record.names.size()));
  for (const auto& [patch, name] : record.names) {
    out.WriteInt(patch);
    out.WriteString(name);
  }
  if (version < 95311) return index;
  if (version < 95321) out.WriteInt(static_cast<std::int32_t>(record.parameters.size()));
  for (const auto& parameter : record.parameters) {
    out.WriteInt(parameter.type_id);
    WritePatchParameter(writer, version, parameter);
  }
  // From version 95321 on the list has no count. The -1 stands where the next type id would be, so
  // no parameter may use -1 as its type.
  if (version >= 95321) out.WriteInt(-1);
  return index;
}

// Background and style are stored from version 95130 on.
std::uint32_t WriteSkinFont(DesignWriter& writer, int version, const SkinFontRecord& style) {
  const std::uint32_t index = writer.BeginObject("SkinFontInfo");
  wv::ByteWriter& out = writer.out();
  out.WriteString(style.category);
  out.WriteString(style.family);
  out.WriteInt(style.size);
  out.WriteInt(style.colour);
  if (version > 95129) {
    out.WriteInt(style.background);
    out.WriteU32(style.style);
  }
  return index;
}

namespace design_writer_cpp {
namespace {

// Encodes the image from its pixel arrays. The rows only point into the image's own buffers, which
// must cover width times height pixels. Kind 1 takes one byte per pixel, other kinds four, so a 10
// pixel wide image has a stride of 10 or 40 bytes.
std::vector<std::uint8_t> EncodeSkinPng(const SkinImageRecord& image) {
  wv::gfx::PngRows rows;
  rows.width = image.width;
  rows.height = image.height;
  std::vector<std::uint8_t> bytes;
  if (image.kind == 1) {
    rows.format = wv::gfx::PngRows::Format::kGrey;
    rows.pixels = image.grey.data();
    rows.stride = static_cast<std::size_t>(image.width);
    wv::gfx::EncodePng(rows, 0, &bytes);
  } else {
    rows.pixels = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    rows.stride = static_cast<std::size_t>(image.width) * 4;
    // The flags tell the encoder that the pixels are in BGR order with their alpha inverted.
    wv::gfx::EncodePng(rows, wv::gfx::kPngBgr | wv::gfx::kPngInvertAlpha, &bytes);
  }
  return bytes;
}

}  // namespace
}  // namespace design_writer_cpp

// Writes one image with its frame and range data. The pixel data is a PNG from version 94961 on
// and raw pixels before that. Note the stored order: height before width, and the second range
// value before the first.
std::uint32_t WriteSkinImage(DesignWriter& writer, int version, const SkinImageRecord& image) {
  const std::uint32_t index = writer.BeginObject("CAnimBitmap");
  wv::ByteWriter& out = writer.out();
  out.WriteInt(image.height);
  out.WriteInt(image.width);
  out.WriteString(image.name);
  if (version >= 95163) out.WriteInt(image.kind);
  if (version >= 94961) {
    // Stored bytes win over the pixel arrays, so an image that has them is written back byte for
    // byte and not encoded again.
    const std::vector<std::uint8_t> png =
        image.stored.empty() ? design_writer_cpp::EncodeSkinPng(image) : image.stored;
    out.WriteInt(static_cast<std::int32_t>(png.size()));
    out.WriteBytes(png);
  } else if (!image.stored.empty()) {
    // The count comes from the record, not from the size of the stored bytes.
    out.WriteInt(image.raw_count);
    out.WriteInt(0);
    out.WriteBytes(image.stored);
  } else {
    // Counts pixels, not bytes: 100 pixels give 100 here and four times as many bytes after the
    // zero.
    out.WriteInt(static_cast<std::int32_t>(image.pixels.size()));
    out.WriteInt(0);
    for (std::uint32_t pixel : image.pixels) out.WriteU32(pixel);
  }
  out.WriteInt(image.segment_count);
  out.WriteInt(image.response_mode);
  out.WriteInt(image.range_second);
  out.WriteInt(image.range_first);
  for (std::int32_t v : image.handle) out.WriteInt(v);
  out.WriteInt(image.frame_width);
  out.WriteInt(image.frame_height);
  out.WriteInt(image.last_frame);
  out.WriteInt(image.type);
  if (version >= 95061) {
    for (std::int32_t v : image.padding) out.WriteInt(v);
  }
  return index;
}

// A skin is not an object: it has no class tag and takes no index, though its images and styles
// do. Images end with a null reference, while styles have a count in front.
void WriteSkin(DesignWriter& writer, int version, const SkinRecord& skin) {
  writer.out().WriteString(skin.name);
  for (const SkinImageRecord& image : skin.images) WriteSkinImage(writer, version, image);
  writer.WriteNull();
  writer.out().WriteCount(static_cast<std::uint32_t>(skin.styles.size()));
  for (const SkinFontRecord& style : skin.styles) WriteSkinFont(writer, version, style);
}

// Up to version 58 no count is written, so the block itself does not say how many skins it holds.
void WriteSkinsBlock(DesignWriter& writer, int version, const std::vector<SkinRecord>& skins) {
  if (version > 58) writer.out().WriteInt(static_cast<std::int32_t>(skins.size()));
  for (const SkinRecord& skin : skins) WriteSkin(writer, version, skin);
}

// The value is stored from version 8 on. The container is a null reference when its callback is
// empty, and the rectangle's type fixes its length at four edges.
std::uint32_t WriteGraphicObject(DesignWriter& writer, int version, std::int32_t value,
                                 const Writes& container, const std::int32_t (&rect)[4]) {
  const std::uint32_t index = writer.BeginObject("CGraphicObject");
  if (version >= 8) writer.out().WriteInt(value);
  if (container) {
    container();
  } else {
    writer.WriteNull();
  }
  for (const std::int32_t edge : rect) writer.out().WriteInt(edge);
  return index;
}

namespace design_writer_cpp {
namespace {

// Pattern `p`'s step `i` as the fields give it (a default step beyond them).
SequencerStep StepOf(const SequencerFields& fields, std::size_t p, std::size_t i) {
  if (p < fields.steps.size() && i < fields.steps[p].size()) return fields.steps[p][i];
  return SequencerStep{};
}

void WriteSong(wv::ByteWriter& out, const SequencerFields& fields) {
  out.WriteInt(static_cast<std::int32_t>(fields.song.size()));
  for (std::int32_t entry : fields.song) out.WriteInt(entry);
}

// The CPattSeq part of a pattern sequencer of class `name`.
std::uint32_t WritePattSeqPart(DesignWriter& writer, const char* name, int version,
                               const Writes& doc_ob, const std::vector<Writes>& plugs,
                               const SequencerFields& fields) {
  const std::uint32_t index = writer.BeginObject(name);
  WriteModulePart(writer, version, doc_ob, plugs, fields.module);
  wv::ByteWriter& out = writer.out();
  // Versions below 18 have four more integers before the sequencer's own fields; they are filled
  // with zeros.
  if (version < 18) {
    for (int i = 0; i < 4; ++i) out.WriteInt(0);
  }
  out.WriteInt(fields.dropped);
  out.WriteFloat(fields.tempo);
  out.WriteInt(fields.song_mode ? 1 : 0);
  WriteSong(out, fields);
  if (version > 24) out.WriteInt(fields.current_pattern);
  if (version >= 111000) {
    for (std::int32_t v : fields.module.panel_rect) out.WriteInt(v);
  }
  return index;
}

}  // namespace
}  // namespace design_writer_cpp

// Writes the shared sequencer part, then each pattern as a length and that many step masks. The
// number of patterns is not written.
std::uint32_t WriteDrumSeq(DesignWriter& writer, int version, const Writes& doc_ob,
                           const std::vector<Writes>& plugs, const SequencerFields& fields,
                           const std::vector<std::vector<std::int32_t>>& masks) {
  const std::uint32_t index =
      design_writer_cpp::WritePattSeqPart(writer, "CDrumSeq", version, doc_ob, plugs, fields);
  wv::ByteWriter& out = writer.out();
  for (std::size_t p = 0; p < fields.lengths.size(); ++p) {
    out.WriteInt(fields.lengths[p]);
    for (std::int32_t i = 0; i < fields.lengths[p]; ++i) {
      const auto step = static_cast<std::size_t>(i);
      // Steps without a mask become 0, so the length stays true to the data: length 16 with 4
      // masks gives 16, the four masks and twelve zeros.
      out.WriteInt(p < masks.size() && step < masks[p].size() ? masks[p][step] : 0);
    }
  }
  return index;
}

// Like WriteDrumSeq, but a step holds several values; steps missing from the fields are written as
// default steps.
std::uint32_t WriteStepSeq2(DesignWriter& writer, int version, const Writes& doc_ob,
                            const std::vector<Writes>& plugs, const SequencerFields& fields) {
  const std::uint32_t index =
      design_writer_cpp::WritePattSeqPart(writer, "CStepSeq2", version, doc_ob, plugs, fields);
  wv::ByteWriter& out = writer.out();
  for (std::size_t p = 0; p < fields.lengths.size(); ++p) {
    out.WriteInt(fields.lengths[p]);
    for (std::int32_t i = 0; i < fields.lengths[p]; ++i) {
      const SequencerStep step = design_writer_cpp::StepOf(fields, p, static_cast<std::size_t>(i));
      out.WriteInt(step.note);
      out.WriteInt(step.velocity);
      out.WriteInt(step.modulation);
      out.WriteInt(step.step_value);
      // A step takes four integers, or five from version 23 on with the tie. Version 14 alone also
      // has five, the last one a zero.
      if (version >= 23) out.WriteInt(step.tie ? 1 : 0);
      if (version == 14) out.WriteInt(0);
    }
  }
  return index;
}

// Has its own layout instead of the shared sequencer part: the panel rectangle is stored at any
// version, the pattern count is written, and song mode and song come after the patterns.
std::uint32_t WriteStepSeq(DesignWriter& writer, int version, const Writes& doc_ob,
                           const std::vector<Writes>& plugs, const SequencerFields& fields) {
  const std::uint32_t index = writer.BeginObject("CStepSeq");
  design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, fields.module);
  wv::ByteWriter& out = writer.out();
  for (std::int32_t v : fields.module.panel_rect) out.WriteInt(v);
  out.WriteInt(fields.stored_patterns);
  out.WriteFloat(fields.tempo);
  for (std::int32_t p = 0; p < fields.stored_patterns; ++p) {
    const auto pattern = static_cast<std::size_t>(p);
    // The stored count rules the loop. With 8 stored patterns and 3 lengths, the last five are
    // written with length 0; lengths beyond the count are left out.
    const std::int32_t length = pattern < fields.lengths.size() ? fields.lengths[pattern] : 0;
    out.WriteInt(length);
    for (std::int32_t i = 0; i < length; ++i) {
      const SequencerStep step =
          design_writer_cpp::StepOf(fields, pattern, static_cast<std::size_t>(i));
      out.WriteInt(step.note);
      out.WriteInt(step.velocity);
      out.WriteInt(step.modulation);
      out.WriteInt(step.step_value);
      if (version == 14) out.WriteInt(0);
    }
  }
  out.WriteInt(fields.song_mode ? 1 : 0);
  design_writer_cpp::WriteSong(out, fields);
  return index;
}

std::uint32_t WriteEmbeddedFile(DesignWriter& writer, std::u16string_view name,
                                const std::vector<std::uint8_t>& bytes) {
  // The class name goes into the archive as spelled here, so the spelling must stay.
  const std::uint32_t index = writer.BeginObject("imbedded_file");
  wv::ByteWriter& out = writer.out();
  out.WriteString(name);
  out.WriteInt(static_cast<std::int32_t>(bytes.size()));
  out.WriteBytes(bytes);
  return index;
}

// Writes the header, which starts with the bare version number and has no class tag of its own.
// Fields without a record member are filled with zeros or empty texts to keep later fields in
// place. Version 50, for example, gives the version, the title, tool_flag_a and two zeros.
void WriteDocumentHeader(DesignWriter& writer, const DocumentHeaderRecord& header) {
  const int v = header.version;
  wv::ByteWriter& out = writer.out();
  out.WriteInt(v);
  if (v > 82) {
    out.WriteCount(static_cast<std::uint32_t>(header.embedded_files.size()));
    for (const auto& [name, bytes] : header.embedded_files) WriteEmbeddedFile(writer, name, bytes);
  }
  if (v > 15 && v < 49) out.WriteString(u"");
  // A block of 180 zero bytes, present in versions 21 to 47.
  if (v > 20 && v < 48) out.WriteBytes(std::vector<std::uint8_t>(3 * 60));
  out.WriteString(header.title);
  if (v > 8) out.WriteInt(header.tool_flag_a);
  if (v >= 111000) out.WriteInt(header.tool_flag_b);
  // This zero and the next have separate ranges: versions 20 to 44 write one, 45 to 94959 write
  // two, and later ones write one again.
  if (v > 19 && v < 94960) out.WriteInt(0);
  if (v > 44) out.WriteInt(0);
  // Versions up to 55 have none of the fields in this block, so skins in the record are not
  // written for them.
  if (v > 55) {
    out.WriteString(header.unique_id);
    if (v > 61) out.WriteString(header.tool_text_a);
    if (v > 57) {
      out.WriteInt(header.header_flag);
      out.WriteString(header.header_text);
    }
    if (v > 63) out.WriteInt(header.can_mono);
    if (v > 56) {
      out.WriteInt(header.panel_width);
      out.WriteInt(header.panel_height);
    }
    if (v > 68) {
      out.WriteU32(header.plugin_flags);
      out.WriteInt(header.program_count);
      if (v > 70) out.WriteString(header.vendor);
      if (v > 85) out.WriteString(header.tool_text_b);
      // Falls between tool_text_b and the product, for versions 69 to 94399.
      if (v < 94400) out.WriteString(u"");
      out.WriteString(header.product);
    }
    // The flag says whether a skins block follows, so an empty skin list costs one zero and no
    // block.
    out.WriteInt(header.skins.empty() ? 0 : 1);
    if (!header.skins.empty()) WriteSkinsBlock(writer, v, header.skins);
  }
  if (v > 95272) out.WriteByte(0);
}

// Writes a hosted plug-in with its saved state. The parameter and program counts come from record
// fields, while the loops run over the containers, so the caller has to keep the two in step.
std::uint32_t WriteVstPlugin(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const VstPluginRecord& record) {
  const std::uint32_t index = writer.BeginObject("Ctl_VST_Plugin");
  wv::ByteWriter& out = writer.out();
  if (version >= 50)
    design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, record.module);
  out.WriteString(record.file_name);
  if (version > 54) out.WriteInt(record.unique_id);
  out.WriteInt(record.uses_chunks ? 1 : 0);
  out.WriteInt(record.parameter_count);
  out.WriteInt(record.program_count);
  out.WriteInt(record.current_program);
  // With chunks, the state is one block for the whole bank from version 39 on; up to version 38
  // each program carries its own chunk after its name. Without chunks, each program stores its
  // values as floats.
  if (version > 38 && record.uses_chunks) {
    out.WriteInt(static_cast<std::int32_t>(record.bank_chunk.size()));
    out.WriteBytes(record.bank_chunk);
  }
  for (const VstPluginRecord::Program& program : record.programs) {
    out.WriteString(program.name);
    if (!record.uses_chunks) {
      for (float value : program.values) out.WriteFloat(value);
    } else if (version < 39) {
      out.WriteInt(static_cast<std::int32_t>(program.chunk.size()));
      out.WriteBytes(program.chunk);
    }
  }
  if (version > 41) {
    out.WriteInt(static_cast<std::int32_t>(record.controller_ids.size()));
    for (std::int32_t id : record.controller_ids) out.WriteInt(id);
  }
  if (version >= 111000) {
    // Takes the record's own panel rectangle, not the one in its module fields.
    for (std::int32_t side : record.panel_rect) out.WriteInt(side);
  }
  return index;
}

// The panel flag picks the class and, with it, whether the panel rectangle ends the record.
std::uint32_t WritePlugin(DesignWriter& writer, int version, const Writes& doc_ob,
                          const std::vector<Writes>& plugs, const PluginRecord& record) {
  const std::uint32_t index = writer.BeginObject(record.panel ? "CPlugin2" : "CPlugin");
  design_writer_cpp::WriteModulePart(writer, version, doc_ob, plugs, record.module);
  // The module id is stored as text only below version 111000.
  if (version < 111000) writer.out().WriteString(record.module_id);
  if (record.panel) {
    for (std::int32_t side : record.module.panel_rect) writer.out().WriteInt(side);
  }
  return index;
}

}  // namespace wvtools
