// libFuzzer target for the module XML of newer-interface module libraries (built by scripts/fuzz,
// not by CMake): the bytes are UTF-8 XML, parsed as the design tool parses a module library's
// description, and every module element ("Plugin" or "Module": children of the root, or the root
// itself) is read into a module record (Module_Info3::FromXml: the module's attributes, its
// parameters, its pin sections and the groups inside them, with their caps). Each record is then
// written as a design stores it and read back as the plug-in reads it, and must read back with
// the same id, pins and parameters. Every input must end so: never a crash, a hang, a leak or a
// cap passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "hosting/sdk3/module_info3.h"
#include "hosting/xml/xml_tree.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/system/message_box.h"
#include "platform/text/wide_string.h"
#include "tools/design_writer/module_info3_record.h"

namespace {

// Reading reports every mistake in a message box; the fuzzer does not read them.
class Quiet final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view, std::u16string_view, unsigned) override { return wv::kIdOk; }
};

void Check(const Module_Info3& written, const wv::ClassRegistry& classes) {
  if (written.dsp_pins().size() > static_cast<std::size_t>(sdk3::kMaxPins) ||
      written.gui_pins().size() > static_cast<std::size_t>(sdk3::kMaxPins) ||
      written.parameters().size() > static_cast<std::size_t>(sdk3::kMaxParameters)) {
    std::abort();
  }
  wvtools::DesignWriter writer;
  wvtools::WriteModuleInfo3(writer, written);
  writer.WriteNull();
  const std::vector<std::uint8_t> bytes = writer.TakeBytes();
  wv::Archive archive(bytes, classes);
  const auto* back = dynamic_cast<const Module_Info3*>(archive.ReadObjectOf<Module_Info>());
  if (back == nullptr || back->GetId() != written.GetId() ||
      back->dsp_pins().size() != written.dsp_pins().size() ||
      back->gui_pins().size() != written.gui_pins().size() ||
      back->parameters().size() != written.parameters().size() ||
      back->GetDspFlags() != written.GetDspFlags() ||
      back->GetGraphicsApi() != written.GetGraphicsApi()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Quiet quiet;
  static wv::ClassRegistry classes;
  static const bool ready = (wv::SetMessageNotifier(&quiet), RegisterEngineClasses(classes),
                             RegisterSdk3Classes(classes), true);
  (void)ready;
  const std::u16string text =
      wv::Widen(std::string_view(reinterpret_cast<const char*>(data), size));
  XmlParseSettings settings;
  XmlDocument document;
  if (document.Parse(text, &settings) == kXmlNoPosition) return 0;
  const XmlElement* root = document.GetRoot();
  if (root == nullptr) return 0;
  // A module element is a "Plugin" (in a list, as libraries describe theirs) or a "Module" (as
  // the SDK's README shows one alone).
  std::vector<const XmlElement*> modules;
  for (const char16_t* name : {u"Plugin", u"Module"}) {
    if (root->name == name) modules.push_back(root);
    for (const XmlElement* module : root->GetChildren(name)) modules.push_back(module);
  }
  for (const XmlElement* module : modules) {
    const std::unique_ptr<Module_Info3> info = Module_Info3::FromXml(u"/modules/fuzz.wvm", *module);
    try {
      Check(*info, classes);
    } catch (const wv::ArchiveError&) {
      std::abort();  // what the writer wrote must read back
    }
  }
  return 0;
}
