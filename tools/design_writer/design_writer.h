// Writes designs in the stored format, for tests and tools (the plug-in never links it):
// object references with class records, back-references and the 0x7FFF big forms, plus one
// writer function per stored class. Each class's writer lands with that class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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
  // The index the next object of `class_name` will take (after its class record, when that is
  // still to be written).
  std::uint32_t IndexOfNext(std::string_view class_name) const {
    return class_indices_.count(class_name) != 0 ? next_index_ : next_index_ + 1;
  }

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

// Writers of the design classes. Nested objects (the next layer of a chain, a plug's wires, a
// wire's ends, a module's plugs) are written by callbacks, in place or as references, exactly
// where the stored form has them. Each answers the object's index. `version` is the design's file
// version, which gates fields as the readers do.
using Writes = std::function<void()>;
// Writes a reference back to an object, or null for index 0.
Writes Ref(DesignWriter& writer, std::uint32_t index);

// The CDocOb part: from version 110001 a Module_Info reference (written by `module_type`, null
// when empty) and the handle; before version 59 a null old parent link.
void WriteDocObPart(DesignWriter& writer, int version, const Writes& module_type, int handle);

std::uint32_t WritePlugDescriptionDecorator(DesignWriter& writer, const Writes& next);
std::uint32_t WriteNamableLayer(DesignWriter& writer, const Writes& next, std::u16string_view name);
std::uint32_t WriteDefaultLayer(DesignWriter& writer, const Writes& next, std::u16string_view text);
std::uint32_t WriteAutoduplicateLayer(DesignWriter& writer, const Writes& next, int id);
std::uint32_t WriteSdk2Layer(DesignWriter& writer, int version, const Writes& next,
                             int parameter_id);
std::uint32_t WriteSelfContained(DesignWriter& writer, int id, bool minimised,
                                 std::u16string_view name, int datatype, int direction);

// CPlug4 (or "CPlugSdk2Dynamic"): the chain, then the wires as an object list.
std::uint32_t WritePlug4(DesignWriter& writer, const Writes& chain,
                         const std::vector<Writes>& lines, std::string_view class_name = "CPlug4");
// CPlugIO4: the CPlug4 part, direction, datatype, then the partner (null when empty).
std::uint32_t WritePlugIO4(DesignWriter& writer, const Writes& chain,
                           const std::vector<Writes>& lines, int direction, int datatype,
                           const Writes& partner);
// CPlug2 (schema 2): position, value text, from version 36 the wires.
std::uint32_t WritePlug2(DesignWriter& writer, int version, int position,
                         std::u16string_view value_text, const std::vector<Writes>& lines);
// CLine2: from version 37 the CDocOb part, then the output end and the input end.
std::uint32_t WriteLine2(DesignWriter& writer, int version, const Writes& doc_ob,
                         const Writes& from, const Writes& to);

struct ModuleFields {
  std::u16string title;
  int excluded = 0;
  std::int32_t structure_rect[4] = {0, 0, 0, 0};
  std::int32_t panel_rect[4] = {0, 0, 0, 0};  // CUG2 only
};
// CUG ("CUG2", "CControl", "Ctl_SelfDrawing2" and "Ctl_Keyboard2" add the panel rectangle;
// "Ctl_SelfDrawing" and the classes on it, "Ctl_tty", "Ctl_FreqAn", "Ctl_Keyboard",
// "Ctl_Env_Edit", "Ctl_Soundfont_base", "Cosc_sf" and "Ctl_SamplePlay2", add it from version
// 111000 on; "Ctl_WaveShape" and "Ctl_WaveShape2" from version 95271 on; "CControlPlugs",
// "CMidiAutomator", "CFeedbackDelay" and "CUG_with_patches" store the CUG part alone): from version
// 37 the CDocOb part; the plugs (from version 110001 an int32 count and the references, before it
// an object list); title; excluded; from version 37 the structure rectangle.
std::uint32_t WriteModule(DesignWriter& writer, int version, const Writes& doc_ob,
                          const std::vector<Writes>& plugs, const ModuleFields& fields,
                          std::string_view class_name = "CUG");

// CContainer (schema 95): the CUG part, then the container's fields as the file version gates
// them (the children end with a null reference from version 95321 on, and are counted before
// it). `module.panel_rect` is the container's panel rectangle.
struct ContainerFields {
  ModuleFields module;
  bool auto_size_panel = false;
  Writes patch_manager;  // null when empty
  std::vector<Writes> children;
  std::int32_t panel_window_rect[4] = {30, 30, 530, 330};
  std::int32_t structure_window_rect[4] = {0, 0, 500, 400};
  std::int32_t panel_scroll[2] = {0, 0};
  std::int32_t structure_scroll[2] = {0, 0};
  std::int32_t view_flags = 0;
  std::u16string skin = u"default";
  std::vector<std::u16string> program_names;  // 49 < version < 95270
  std::int32_t current_program = 0;
  bool hide_spare_plugs = false;
  std::int32_t panel_position[2] = {-99999, -99999};
};
std::uint32_t WriteContainer(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const ContainerFields& fields);
// control_ob_base (`triples` null) or control_ob: the CUG part, an object reference, the panel
// rectangle; control_ob then the triples and -1.
std::uint32_t WriteControlOb(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const ModuleFields& fields,
                             const Writes& object,
                             const std::vector<std::array<std::int32_t, 3>>* triples);

// Ctl_VST_Plugin ("VST Plugin"): from version 50 the CUG part; the plug-in file's name; above
// version 54 the unique id; the uses-chunks flag and the parameter, program and current-program
// counts; above version 38 with chunks the bank chunk; per program its name, then its values
// (without chunks) or, below version 39 with chunks, its chunk; above version 41 the controller
// ids; from version 111000 the panel rectangle. The counts are written as given (they may differ
// from the lists, for hostile fixtures); the lists are written whole.
struct VstPluginRecord {
  ModuleFields module;
  std::u16string file_name;
  std::int32_t unique_id = 0;
  bool uses_chunks = false;
  std::int32_t parameter_count = 0;
  std::int32_t program_count = 0;
  std::int32_t current_program = 0;
  std::vector<std::uint8_t> bank_chunk;
  struct Program {
    std::u16string name;
    std::vector<float> values;
    std::vector<std::uint8_t> chunk;
  };
  std::vector<Program> programs;
  std::vector<std::int32_t> controller_ids;
  std::int32_t panel_rect[4] = {0, 0, 0, 0};
};
std::uint32_t WriteVstPlugin(DesignWriter& writer, int version, const Writes& doc_ob,
                             const std::vector<Writes>& plugs, const VstPluginRecord& record);

// CPlugin (an older-interface module): the CUG part, then below version 111000 the module id.
// CPlugin2 (`panel`) then adds the panel rectangle (`module.panel_rect`), whatever the version.
struct PluginRecord {
  ModuleFields module;
  std::u16string module_id;
  bool panel = false;
};
std::uint32_t WritePlugin(DesignWriter& writer, int version, const Writes& doc_ob,
                          const std::vector<Writes>& plugs, const PluginRecord& record);

// A patch parameter's stored record (written without a class record: the manager writes the
// persistent type id in front of it). Fields are written as the file version gates them.
struct PatchParameterRecord {
  int type_id = 6;  // 0 enum, 1 text, 4 bool, 6 float, 8 int, 10 blob, 25..27 host controls
  int handle = 0;
  Writes plug;  // the design plug (null when empty)
  std::u16string name;
  bool ignore_patch_change = false;
  int automation_id = -1;
  std::u16string sysex;
  bool is_private = false;
  int legacy_kind = 0;
  std::u16string host_control;
  int legacy_id = -1;
  Writes owner;  // the owning module (null when empty)
  int parameter_id = 0;
  bool polyphonic = false;
  bool polyphonic_gate = false;
  int voice_count = 1;
  int patch_count = 1;
  // voice_count x patch_count values, voice-major; each written as an int32 byte count and the
  // bytes.
  std::vector<std::vector<std::uint8_t>> values;
  // From version 111000, after the record: a ranged type's minimum and maximum (4 bytes of its
  // value type each), or the enum list / file extension text.
  double minimum = 0;
  double maximum = 10;
  std::u16string metadata_text;
};
void WritePatchParameter(DesignWriter& writer, int version, const PatchParameterRecord& record);

struct PatchManagerRecord {
  int current_patch = 0;
  int midi_channel = -1;  // from version 111000
  int voice_mode = 768;   // from version 111001
  std::vector<std::pair<int, std::u16string>> names;
  std::vector<PatchParameterRecord> parameters;  // from version 95311
};
// CPatchManager: current patch, channel and voice mode, the names, then the parameters (below
// version 95321 with a count first, from 95321 ended by the type id -1).
std::uint32_t WritePatchManager(DesignWriter& writer, int version,
                                const PatchManagerRecord& record);
// Skins, as the document header's skins block stores them (read by SkinManager::LoadSkins).
struct SkinFontRecord {
  std::u16string category = u"normal";
  std::u16string family = u"Arial";
  std::int32_t size = 12;
  std::int32_t colour = 0;
  std::int32_t background = -1;
  std::uint32_t style = 1;
};
struct SkinImageRecord {
  std::u16string name;
  std::int32_t kind = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;  // kind 0: width x height values 0xTTRRGGBB
  std::vector<std::uint8_t> grey{};   // kind 1: width x height coverages
  // When not empty, written as the PNG data as it stands (or, before version 94961, as the raw
  // pixel bytes with a pixel count of raw_count).
  std::vector<std::uint8_t> stored{};
  std::int32_t raw_count = -1;
  // The layout.
  std::int32_t segment_count = 5;
  std::int32_t response_mode = -1;
  std::int32_t range_second = 50;
  std::int32_t range_first = 0;
  std::int32_t handle[4] = {0, 0, 10, 10};
  std::int32_t frame_width = 10;
  std::int32_t frame_height = 10;
  std::int32_t last_frame = 0;
  std::int32_t type = 1;
  std::int32_t padding[4] = {0, 0, 0, 0};  // left, right, top, bottom
};
struct SkinRecord {
  std::u16string name;
  std::vector<SkinImageRecord> images;
  std::vector<SkinFontRecord> styles;
};

// A SkinFontInfo object: category, family, size, colour; above version 95129 the background and
// the style bits.
std::uint32_t WriteSkinFont(DesignWriter& writer, int version, const SkinFontRecord& style);
// A CAnimBitmap object: height, width, name; from 95163 the kind; from 94961 the pixels as PNG
// bytes (encoded here unless `stored` is given), before it the raw pixels; then the layout
// (padding from 95061).
std::uint32_t WriteSkinImage(DesignWriter& writer, int version, const SkinImageRecord& image);
// One skin as SkinInfo::Serialize reads it: the name, the images up to a null reference, the
// styles as an object list.
void WriteSkin(DesignWriter& writer, int version, const SkinRecord& skin);
// The skins block: above version 58 the count, then the skins (at 58 and below exactly one).
void WriteSkinsBlock(DesignWriter& writer, int version, const std::vector<SkinRecord>& skins);

// A CGraphicObject of an old container's list: from version 8 the value, then the container
// (written by `container`, in place or as a reference), then the rect.
std::uint32_t WriteGraphicObject(DesignWriter& writer, int version, std::int32_t value,
                                 const Writes& container, const std::int32_t (&rect)[4]);

// The pattern sequencers' fields. CStepSeq2 writes `lengths` and the steps of each pattern (as
// many as its length says, from `steps`, default steps beyond them); CStepSeq writes
// `stored_patterns` of them.
struct SequencerStep {
  std::int32_t note = 48;
  std::int32_t velocity = 100;
  std::int32_t modulation = 0;
  std::int32_t step_value = 1;
  bool tie = false;
};
struct SequencerFields {
  ModuleFields module;  // `module.panel_rect` is the sequencer's panel rectangle
  std::int32_t dropped = 0;
  float tempo = 120.0f;
  bool song_mode = false;
  std::vector<std::int32_t> song = {1};
  std::int32_t current_pattern = 1;
  std::vector<std::int32_t> lengths = std::vector<std::int32_t>(32, 16);
  std::vector<std::vector<SequencerStep>> steps;  // per pattern
  std::int32_t stored_patterns = 32;              // CStepSeq
};
// CStepSeq2: the CUG part; below version 18 16 zero bytes; the dropped int32, tempo, song mode,
// the song count and entries; above version 24 the current pattern; from 111000 the panel
// rectangle; then per pattern (as many as `lengths` holds) the length and the steps (from
// version 23 with the tie, at version 14 one more zero int32).
std::uint32_t WriteStepSeq2(DesignWriter& writer, int version, const Writes& doc_ob,
                            const std::vector<Writes>& plugs, const SequencerFields& fields);
// CDrumSeq: the CStepSeq2 head (the CPattSeq part), then per pattern (as many as `lengths` holds)
// the length and that many int32 step masks from `masks` (0 beyond them).
std::uint32_t WriteDrumSeq(DesignWriter& writer, int version, const Writes& doc_ob,
                           const std::vector<Writes>& plugs, const SequencerFields& fields,
                           const std::vector<std::vector<std::int32_t>>& masks);
// CStepSeq: the CUG part, the panel rectangle, the pattern count, the tempo, the patterns (steps of
// four int32, at version 14 five), song mode, the song count and entries.
std::uint32_t WriteStepSeq(DesignWriter& writer, int version, const Writes& doc_ob,
                           const std::vector<Writes>& plugs, const SequencerFields& fields);

// An imbedded_file object: the name, the int32 size, the bytes.
std::uint32_t WriteEmbeddedFile(DesignWriter& writer, std::u16string_view name,
                                const std::vector<std::uint8_t>& bytes);

// The document header, version first, every field as `version` gates it (the document's reader
// in shell/wavoric_doc.h lists the layout). Dropped fields are written as zeros or empty texts.
struct DocumentHeaderRecord {
  int version = 114500;
  std::vector<std::pair<std::u16string, std::vector<std::uint8_t>>> embedded_files;
  std::u16string title = u"Design";
  std::int32_t tool_flag_a = 0;
  std::int32_t tool_flag_b = 1;
  std::u16string unique_id = u"WvTs";
  std::u16string tool_text_a;
  std::int32_t header_flag = 0;
  std::u16string header_text;
  std::int32_t can_mono = 1;
  std::int32_t panel_width = 400;
  std::int32_t panel_height = 300;
  std::uint32_t plugin_flags = 1;
  std::int32_t program_count = 16;
  std::u16string vendor = u"Wavoric";
  std::u16string tool_text_b;
  std::u16string product = u"Test Synth";
  std::vector<SkinRecord> skins;  // the skins flag is set when there are any
};
void WriteDocumentHeader(DesignWriter& writer, const DocumentHeaderRecord& header);

}  // namespace wvtools
