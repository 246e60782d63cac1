// A design graph written in the stored format by the design writer: modules of registered types
// (one plug per pin; stored as plain CUG objects, or as a named design-object class with its panel
// rectangle), wires, and the pins of the root container "Synth", each paired with a plug
// of its "IO Mod". Finish writes the document header, a top container "Main" holding "Synth"
// (with a patch manager carrying the program names) and the module type records.
//
// The module types are read from the process-wide registry: register them first.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/module_registry.h"
#include "platform/text/codepage.h"
#include "tools/design_writer/design_writer.h"

namespace wvdesigns {

using wvtools::DesignWriter;
using wvtools::Writes;

inline constexpr int kVersion = 114500;

// A design graph written on demand: a plug or a wire is written in place the first time it is
// reached (from its module, from a wire it lists or from its boundary partner) and by reference
// afterwards, so both ends of every wire list it, as the loader's link check asks.
class GraphWriter {
 public:
  using ModuleId = int;

  ModuleId Add(const std::u16string& type_id, const std::u16string& title) {
    return Add(type_id, title, "CUG", {});
  }
  // A module stored as the design-object class the document makes for its type (`class_name`:
  // "CUG2", "Ctl_Keyboard2", ...) with its panel rectangle (left, top, right, bottom), written
  // where that class stores it.
  ModuleId Add(const std::u16string& type_id, const std::u16string& title, std::string class_name,
               std::array<std::int32_t, 4> panel_rect) {
    Module_Info* type = GetModuleDatabase().FindModule(type_id);
    if (type == nullptr)
      throw std::logic_error("module type not registered: " + wv::Utf16ToUtf8(type_id));
    Module module{type_id, title, std::move(class_name), panel_rect, {}, {}};
    for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
      for (const auto& [pin_id, pin] : *pins) {
        module.by_name[pin->GetNameRef()] = static_cast<int>(plugs_.size());
        module.plugs.push_back(static_cast<int>(plugs_.size()));
        plugs_.push_back(Plug{pin.get()});
        // A container boundary pin is stored as a spare I/O plug.
        if (pin->GetFlags() & IO_IO_PIN) plugs_.back().io = true;
      }
    }
    modules_.push_back(std::move(module));
    return static_cast<ModuleId>(modules_.size() - 1);
  }
  // A pin of the root container "Synth" named `name`, paired with a plug of the same name on its
  // "IO Mod" (the module the inside wires use). `outside` is the direction seen from outside:
  // the host's audio and MIDI are wired to these pins when the plug-in starts.
  void BoundaryPin(const std::u16string& name, int outside, int datatype) {
    if (io_ < 0) {
      io_ = Add(u"IO Mod", u"IO");
      const InterfaceObject* spare = BoundarySpare(u"Container");
      synth_spare_ = static_cast<int>(plugs_.size());
      plugs_.push_back(Plug{spare, {}, {}, 0, false, true});
    }
    const int outer = static_cast<int>(plugs_.size());
    const int inner = outer + 1;
    const InterfaceObject* outer_pin = BoundarySpare(u"Container");
    const InterfaceObject* inner_pin = BoundarySpare(u"IO Mod");
    const int inside = outside == DR_IN ? DR_OUT : DR_IN;
    plugs_.push_back(Plug{outer_pin, {}, {}, 0, false, true, outside, datatype, inner, name});
    plugs_.push_back(Plug{inner_pin, {}, {}, 0, false, true, inside, datatype, outer, name});
    synth_plugs_.push_back(outer);
    Module& io = modules_[io_];
    io.plugs.insert(io.plugs.end() - 1, inner);  // the spare stays last
    io.by_name[name] = inner;
  }
  // A "VST Plugin" module: a Ctl_VST_Plugin storing `record` (the plug-in file's name and the
  // state given to it); its title and panel rectangle are the module's.
  ModuleId AddVstPlugin(const std::u16string& title, wvtools::VstPluginRecord record) {
    const ModuleId id = Add(u"VST Plugin", title, "Ctl_VST_Plugin", {});
    record.module.title = title;
    modules_[id].vst = std::move(record);
    return id;
  }
  // The plug `pin` of `module` stored under the name `name` (a pin that renames, such as the
  // repeated inputs a switch lists by name).
  void NamePlug(ModuleId module, const std::u16string& pin, std::u16string name) {
    plugs_[PlugOf(module, pin)].name = std::move(name);
  }
  // One more plug of `module`'s pin `pin` (a pin whose plugs repeat, such as a hosted plug-in's
  // "Signal in"), after the pin's other plugs; `alias` names it for Connect and Set.
  void AddPlugOf(ModuleId module, const std::u16string& pin, const std::u16string& alias) {
    const int existing = PlugOf(module, pin);
    const int added = static_cast<int>(plugs_.size());
    plugs_.push_back(Plug{plugs_[existing].pin});
    std::vector<int>& plugs = modules_[module].plugs;
    auto last = std::find(plugs.begin(), plugs.end(), existing);
    while (last + 1 != plugs.end() && plugs_[*(last + 1)].pin == plugs_[existing].pin) ++last;
    plugs.insert(last + 1, added);
    modules_[module].by_name[alias] = added;
  }
  ModuleId IoMod() const { return io_; }
  // A module type whose whole record the design carries (an external module's, written by
  // `write`), instead of the record of its id alone that built-in types get.
  void SetTypeRecordWriter(const std::u16string& type_id,
                           std::function<std::uint32_t(DesignWriter&)> write) {
    type_writers_[type_id] = std::move(write);
  }
  // The root container's title, which hosts show as the effect's name ("Synth" unless set).
  void SetRootTitle(std::u16string title) { root_title_ = std::move(title); }
  // The skin the root container's panel draws from ("default" unless set).
  void SetRootSkin(std::u16string skin) { root_skin_ = std::move(skin); }
  // The pin's value as the design stores it (its default text).
  void Set(ModuleId module, const std::u16string& pin, std::u16string value) {
    plugs_[PlugOf(module, pin)].value = std::move(value);
  }
  void Set(ModuleId module, const std::u16string& pin, double value) {
    std::string text = std::to_string(value);
    Set(module, pin, std::u16string(text.begin(), text.end()));
  }
  // A patch parameter stored with the design: the parameter of `module`'s pin `pin` (a
  // patch-memory pin), named `name` as the host lists it, with one value per program (the
  // programs past the list take the last value) and, for a ranged type, its range.
  struct Parameter {
    ModuleId module;
    std::u16string pin;
    std::u16string name;
    std::vector<double> values;
    double minimum = 0.0;
    double maximum = 10.0;
    std::u16string enum_list = {};  // an enum parameter's list
    bool is_private = false;        // kept from the host's list
    int automation_id = -1;         // what drives it from MIDI (patch/automation_ids.h), none
  };
  void AddParameter(Parameter parameter) { parameters_.push_back(std::move(parameter)); }

  void Connect(ModuleId from, const std::u16string& out, ModuleId to, const std::u16string& in) {
    ConnectPlugs(PlugOf(from, out), PlugOf(to, in));
  }
  // As Connect, from the output named `out` where a module has an input of that name too (a
  // control's "patchValue": the stored value in, the panel's value out).
  void ConnectOutput(ModuleId from, const std::u16string& out, ModuleId to,
                     const std::u16string& in) {
    ConnectPlugs(PlugOf(from, out, DR_OUT), PlugOf(to, in));
  }
  void ConnectPlugs(int from, int to) {
    const int line = static_cast<int>(lines_.size());
    lines_.push_back(Line{from, to, 0, false});
    plugs_[lines_.back().from].lines.push_back(line);
    plugs_[lines_.back().to].lines.push_back(line);
  }

  // The whole design: the header, a top container "Main" holding the container "Synth" (with a
  // patch manager carrying `program_names`, unless `patch_manager` is false) that holds the
  // modules and the wires.
  std::vector<std::uint8_t> Finish(const wvtools::DocumentHeaderRecord& header,
                                   const std::vector<std::u16string>& program_names,
                                   bool patch_manager = true) {
    wvtools::WriteDocumentHeader(w_, header);
    wvtools::ContainerFields synth;
    synth.module.title = root_title_;
    synth.skin = root_skin_;
    for (std::size_t m = 0; m < modules_.size(); ++m) {
      synth.children.push_back([this, m] { EmitModule(static_cast<int>(m)); });
    }
    for (std::size_t l = 0; l < lines_.size(); ++l) {
      synth.children.push_back([this, l] { EmitLine(static_cast<int>(l)); });
    }
    if (patch_manager) {
      synth.patch_manager = [this, &program_names, &header] {
        wvtools::PatchManagerRecord record;
        for (std::size_t i = 0; i < program_names.size(); ++i) {
          record.names.emplace_back(static_cast<int>(i), program_names[i]);
        }
        for (const Parameter& p : parameters_) {
          record.parameters.push_back(ParameterRecord(p, header.program_count));
        }
        wvtools::WritePatchManager(w_, kVersion, record);
      };
    }
    wvtools::ContainerFields top;
    top.module.title = u"Main";
    std::vector<int> synth_plugs = synth_plugs_;
    if (synth_spare_ >= 0) synth_plugs.push_back(synth_spare_);
    top.children = {[&] { WriteContainerOb(synth, synth_plugs); }};
    WriteContainerOb(top, {});
    for (const auto& [id, index] : types_) w_.WriteReference(index);
    w_.WriteNull();
    return w_.TakeBytes();
  }

 private:
  struct Plug {
    const InterfaceObject* pin;
    std::u16string value = {};
    std::vector<int> lines = {};
    std::uint32_t index = 0;
    bool written = false;
    // An I/O plug of a container boundary: its direction and datatype, its partner on the other
    // side (-1: a spare) and its name.
    bool io = false;
    int direction = DR_IN;
    int datatype = DT_AUDIO;
    int partner = -1;
    std::u16string name = {};
  };
  struct Line {
    int from;
    int to;
    std::uint32_t index;
    bool written;
  };
  struct Module {
    std::u16string type_id;
    std::u16string title;
    std::string class_name;
    std::array<std::int32_t, 4> panel_rect;
    std::vector<int> plugs;
    std::map<std::u16string, int, std::less<>> by_name;
    std::optional<wvtools::VstPluginRecord> vst = {};
    std::uint32_t index = 0;
    bool written = false;
  };

  static const InterfaceObject* BoundarySpare(const std::u16string& type_id) {
    Module_Info* type = GetModuleDatabase().FindModule(type_id);
    if (type == nullptr)
      throw std::logic_error("module type not registered: " + wv::Utf16ToUtf8(type_id));
    for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
      for (const auto& [pin_id, pin] : *pins) {
        if (pin->GetFlags() & IO_IO_PIN) return pin.get();
      }
    }
    throw std::logic_error("no boundary pin");
  }

  int PlugOf(ModuleId module, const std::u16string& pin, int direction) const {
    for (int p : modules_[module].plugs) {
      const InterfaceObject* o = plugs_[p].pin;
      if (o != nullptr && o->GetNameRef() == pin && o->GetDirection() == direction) return p;
    }
    throw std::logic_error("no such pin");
  }
  int PlugOf(ModuleId module, const std::u16string& pin) const {
    auto found = modules_[module].by_name.find(pin);
    if (found == modules_[module].by_name.end()) throw std::logic_error("no such pin");
    return found->second;
  }

  Writes DocOb(const std::u16string& type_id) {
    return [this, type_id] {
      Writes type;
      if (!type_id.empty()) {
        type = [this, type_id] {
          auto found = types_.find(type_id);
          if (found != types_.end()) {
            w_.WriteReference(found->second);
            return;
          }
          auto writer = type_writers_.find(type_id);
          if (writer != type_writers_.end()) {
            types_[type_id] = writer->second(w_);
            return;
          }
          wvtools::ModuleInfoRecord record;
          record.id = type_id;
          types_[type_id] = wvtools::WriteModuleInfo(w_, record);
        };
      }
      wvtools::WriteDocObPart(w_, kVersion, type, next_handle_++);
    };
  }

  // True when the object was written already (a reference is written now); otherwise marks it
  // written and takes the index its object of `class_name` is about to get.
  bool ReferToWritten(bool& written, std::uint32_t& index, std::string_view class_name) {
    if (written) {
      w_.WriteReference(index);
      return true;
    }
    written = true;
    index = w_.IndexOfNext(class_name);
    return false;
  }

  void EmitPlug(int p) {
    Plug& plug = plugs_[p];
    if (ReferToWritten(plug.written, plug.index, plug.io ? "CPlugIO4" : "CPlug4")) return;
    const InterfaceObject* pin = plug.pin;
    Writes chain = [this, pin] { wvtools::WriteInterfaceObject(w_, *pin); };
    if (plug.io) {
      if (!plug.name.empty()) {
        chain = [this, pin, name = plug.name] {
          wvtools::WriteNamableLayer(
              w_, [this, pin] { wvtools::WriteInterfaceObject(w_, *pin); }, name);
        };
      }
      std::vector<Writes> lines;
      for (int line : plug.lines) lines.push_back([this, line] { EmitLine(line); });
      const int partner = plug.partner;
      wvtools::WritePlugIO4(w_, chain, lines, plug.direction, plug.datatype, [this, partner] {
        if (partner < 0) {
          w_.WriteNull();
        } else {
          EmitPlug(partner);
        }
      });
      return;
    }
    if (!plug.name.empty()) {
      chain = [this, end = chain, name = plug.name] { wvtools::WriteNamableLayer(w_, end, name); };
    }
    // An older-SDK pin carries its layer, as the document stores it: the layer holds the GUI
    // value a design object and the patch memory's panel side work on.
    if (pin->GetFlags() & IO_OLD_STYLE_SDK) {
      chain = [this, end = chain] { wvtools::WriteSdk2Layer(w_, kVersion, end, -1); };
    }
    if (!plug.value.empty()) {
      chain = [this, next = chain, value = plug.value] {
        wvtools::WriteDefaultLayer(w_, next, value);
      };
    }
    std::vector<Writes> lines;
    for (int line : plug.lines) lines.push_back([this, line] { EmitLine(line); });
    wvtools::WritePlug4(w_, chain, lines);
  }

  void EmitLine(int l) {
    Line& line = lines_[l];
    if (ReferToWritten(line.written, line.index, "CLine2")) return;
    const int from = line.from;
    const int to = line.to;
    wvtools::WriteLine2(
        w_, kVersion, DocOb(u""), [this, from] { EmitPlug(from); }, [this, to] { EmitPlug(to); });
  }

  // A module is written in place where it is first reached (its container's children, or a stored
  // parameter naming it as its owner) and by reference afterwards.
  void EmitModule(int m) {
    Module& module = modules_[m];
    if (ReferToWritten(module.written, module.index, module.class_name)) return;
    WriteModule(module);
  }

  // The stored record of `p`: the type and id of its module's patch-memory pin, one value per
  // program of the pin's type (float or enum), the range for a float.
  wvtools::PatchParameterRecord ParameterRecord(const Parameter& p, int programs) {
    const InterfaceObject* pin = plugs_[PlugOf(p.module, p.pin)].pin;
    wvtools::PatchParameterRecord record;
    const int datatype = pin->GetDatatype();
    if (datatype != DT_FLOAT && datatype != DT_ENUM) throw std::logic_error("parameter type");
    record.type_id = datatype == DT_FLOAT ? 6 : 0;
    record.handle = next_handle_++;
    record.name = p.name;
    record.parameter_id = pin->GetParameterId();
    // A pin that ignores program changes keeps one value for all programs.
    record.ignore_patch_change = (pin->GetFlags() & IO_IGNORE_PATCH_CHANGE) != 0;
    if (record.ignore_patch_change) programs = 1;
    record.patch_count = programs;
    for (int program = 0; program < programs; ++program) {
      const double v =
          p.values.empty() ? 0.0 : p.values[std::min<std::size_t>(program, p.values.size() - 1)];
      std::uint8_t bytes[4];
      if (datatype == DT_FLOAT) {
        const float f = static_cast<float>(v);
        std::memcpy(bytes, &f, 4);
      } else {
        const std::int32_t i = static_cast<std::int32_t>(v);
        std::memcpy(bytes, &i, 4);
      }
      record.values.emplace_back(bytes, bytes + 4);
    }
    record.minimum = p.minimum;
    record.maximum = p.maximum;
    record.metadata_text = p.enum_list;
    record.is_private = p.is_private;
    record.automation_id = p.automation_id;
    const ModuleId owner = p.module;
    record.owner = [this, owner] { EmitModule(owner); };
    return record;
  }

  void WriteModule(const Module& module) {
    std::vector<Writes> plugs;
    for (int p : module.plugs) plugs.push_back([this, p] { EmitPlug(p); });
    if (module.vst) {
      wvtools::WriteVstPlugin(w_, kVersion, DocOb(module.type_id), plugs, *module.vst);
      return;
    }
    wvtools::ModuleFields fields;
    fields.title = module.title;
    std::copy(module.panel_rect.begin(), module.panel_rect.end(), fields.panel_rect);
    wvtools::WriteModule(w_, kVersion, DocOb(module.type_id), plugs, fields, module.class_name);
  }

  void WriteContainerOb(const wvtools::ContainerFields& fields, const std::vector<int>& plugs) {
    std::vector<Writes> writes;
    for (int p : plugs) writes.push_back([this, p] { EmitPlug(p); });
    wvtools::WriteContainer(w_, kVersion, DocOb(u"Container"), writes, fields);
  }

  DesignWriter w_;
  std::vector<Plug> plugs_;
  std::vector<Line> lines_;
  std::vector<Module> modules_;
  std::vector<Parameter> parameters_;
  std::map<std::u16string, std::uint32_t> types_;
  std::map<std::u16string, std::function<std::uint32_t(DesignWriter&)>> type_writers_;
  int next_handle_ = 1;
  ModuleId io_ = -1;              // the "IO Mod" of "Synth", once it has a boundary pin
  std::vector<int> synth_plugs_;  // "Synth"'s paired boundary plugs, in order
  int synth_spare_ = -1;          // and its spare one
  std::u16string root_title_ = u"Synth";
  std::u16string root_skin_ = u"default";
};

}  // namespace wvdesigns
