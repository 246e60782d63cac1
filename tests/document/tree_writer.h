// Writes whole design trees for tests in the stored layout of the document's tree (file version
// 114500, the top container, the module type records after it, a null reference): modules of
// registered types with one plug per pin, containers and wires. The module types are looked up in
// the process-wide registry, so register them first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/module_registry.h"
#include "tools/design_writer/design_writer.h"

namespace wvtest {

using wvtools::DesignWriter;
using wvtools::Writes;

// Each module is written with one plug per pin of its registered type.
class TreeWriter {
 public:
  static constexpr int kVersion = 114500;
  // The file version alone in front of the tree (LoadDesignTree's layout).
  TreeWriter() { w.out().WriteInt(kVersion); }
  // `head` writes what stands in front of the tree (a document header, version first).
  explicit TreeWriter(const std::function<void(DesignWriter&)>& head) { head(w); }

  Writes TypeRef(const std::u16string& id) {
    return [this, id] {
      auto found = types_.find(id);
      if (found != types_.end()) {
        w.WriteReference(found->second);
        return;
      }
      wvtools::ModuleInfoRecord record;
      record.id = id;
      types_[id] = wvtools::WriteModuleInfo(w, record);
    };
  }
  // An empty id: no module type (wires).
  Writes DocOb(const std::u16string& id, int handle) {
    return [this, id, handle] {
      wvtools::WriteDocObPart(w, kVersion, id.empty() ? Writes() : TypeRef(id), handle);
    };
  }
  // A module of `id`; `plug_wires[i]` are written into the plug list of pin i.
  Writes Module(const std::u16string& id, const std::u16string& title,
                std::map<int, std::vector<Writes>> plug_wires = {}, int excluded = 0,
                std::vector<std::uint32_t>* plug_indexes = nullptr,
                std::map<int, Writes> written_elsewhere = {}, std::string class_name = "CUG") {
    return [=, this] {
      Module_Info* type = GetModuleDatabase().FindModule(id);
      std::vector<Writes> plugs;
      if (type != nullptr) {
        int i = 0;
        for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
          for (const auto& [pin_id, pin] : *pins) {
            const InterfaceObject* description = pin.get();
            auto wires = plug_wires.count(i) ? plug_wires.at(i) : std::vector<Writes>{};
            if (written_elsewhere.count(i) != 0) {
              plugs.push_back(written_elsewhere.at(i));
              ++i;
              continue;
            }
            plugs.push_back([this, description, wires, plug_indexes] {
              if (plug_indexes != nullptr) plug_indexes->push_back(w.IndexOfNext("CPlug4"));
              wvtools::WritePlug4(
                  w, [this, description] { wvtools::WriteInterfaceObject(w, *description); },
                  wires);
            });
            ++i;
          }
        }
      }
      wvtools::ModuleFields fields;
      fields.title = title;
      fields.excluded = excluded;
      wvtools::WriteModule(w, kVersion, DocOb(id, next_handle_++), plugs, fields, class_name);
    };
  }
  Writes Container(const std::u16string& title, std::vector<Writes> children, int excluded = 0) {
    return [=, this] {
      wvtools::ContainerFields fields;
      fields.module.title = title;
      fields.module.excluded = excluded;
      fields.children = children;
      wvtools::WriteContainer(w, kVersion, DocOb(u"Container", next_handle_++), {}, fields);
    };
  }
  std::vector<std::uint8_t> Finish(const Writes& top) {
    top();
    // Records of ids starting "Nowhere" are not listed: the registry never learns them.
    for (const auto& [id, index] : types_) {
      if (id.rfind(u"Nowhere", 0) != 0) w.WriteReference(index);
    }
    w.WriteNull();
    return w.TakeBytes();
  }

  DesignWriter w;

 private:
  std::map<std::u16string, std::uint32_t> types_;
  int next_handle_ = 1;
};

// The position of a pin among the plugs TreeWriter::Module writes for its type.
inline int PlugPosition(const std::u16string& id, std::u16string_view name) {
  Module_Info* type = GetModuleDatabase().FindModule(id);
  int i = 0;
  for (const auto* pins : {&type->gui_pins(), &type->dsp_pins()}) {
    for (const auto& [pin_id, pin] : *pins) {
      if (pin->GetNameRef() == name) return i;
      ++i;
    }
  }
  return -1;
}

}  // namespace wvtest
