// libFuzzer target for the module XML of newer-interface module libraries (built by scripts/fuzz,
// not by CMake): the bytes are UTF-8 XML, read as the design tool reads a module library's
// description (Module_Info3::ReadModuleXml: a parse that keeps only what the reading needs, then
// every module element, "Plugin" or "Module", the root or a child of the root, through
// Module_Info3::FromXml: the module's attributes, its parameters, its pin sections and the groups
// inside them, with their caps, repeated ids left out). The same text is also parsed whole and
// read from the whole tree (Module_Info3::ReadModuleElements): both must give the same records and
// the same messages, so the parse drops nothing that the reading uses and counts the repeats it
// drops as the reading does. Each record is then written as a design stores it and read back as the
// plug-in reads it, and must read back with the same id, pins and parameters. Every input must
// end so: never a crash, a hang, a leak or a cap passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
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

// Reading reports every mistake in a message box: kept, to compare the two roads.
class Recording final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view, unsigned) override {
    messages.emplace_back(text);
    return wv::kIdOk;
  }
  std::vector<std::u16string> messages;
};

bool SameRecords(const Module_Info3& a, const Module_Info3& b) {
  if (a.GetId() != b.GetId() || a.GetName() != b.GetName() ||
      a.GetGroupName() != b.GetGroupName() || a.GetHelpUrl() != b.GetHelpUrl() ||
      a.GetFlags() != b.GetFlags() || a.GetDspFlags() != b.GetDspFlags() ||
      a.GetGraphicsApi() != b.GetGraphicsApi() || a.HasGui() != b.HasGui() ||
      a.HasDsp() != b.HasDsp()) {
    return false;
  }
  const auto same_pins = [](const auto& x, const auto& y) {
    if (x.size() != y.size()) return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
      const InterfaceObject& p = *i->second;
      const InterfaceObject& q = *j->second;
      if (i->first != j->first || p.GetNameRef() != q.GetNameRef() ||
          p.GetDefaultRef() != q.GetDefaultRef() || p.GetMetadataRef() != q.GetMetadataRef() ||
          p.GetFlags() != q.GetFlags() || p.GetDatatype() != q.GetDatatype() ||
          p.GetDirection() != q.GetDirection() || p.GetParameterId() != q.GetParameterId() ||
          p.GetParameterFieldId() != q.GetParameterFieldId() ||
          p.GetHostConnect() != q.GetHostConnect()) {
        return false;
      }
    }
    return true;
  };
  if (!same_pins(a.dsp_pins(), b.dsp_pins()) || !same_pins(a.gui_pins(), b.gui_pins()))
    return false;
  if (a.parameters().size() != b.parameters().size()) return false;
  for (auto i = a.parameters().begin(), j = b.parameters().begin(); i != a.parameters().end();
       ++i, ++j) {
    const parameter_description& p = *i->second;
    const parameter_description& q = *j->second;
    if (i->first != j->first || p.flags != q.flags || p.automation != q.automation ||
        p.name != q.name || p.default_text != q.default_text || p.metadata != q.metadata ||
        p.datatype != q.datatype) {
      return false;
    }
  }
  return true;
}

void Check(const Module_Info3& written, const wv::ClassRegistry& classes) {
  if (written.dsp_pins().size() > static_cast<std::size_t>(sdk3::kMaxPins) ||
      written.gui_pins().size() > static_cast<std::size_t>(sdk3::kMaxPins) ||
      written.parameters().size() > static_cast<std::size_t>(sdk3::kMaxParameters)) {
    std::abort();
  }
  constexpr auto kName = static_cast<std::size_t>(sdk3::kMaxNameLength);
  if (written.GetId().size() > kName || written.GetName().size() > kName ||
      written.GetGroupName().size() > kName) {
    std::abort();
  }
  for (const auto* pins : {&written.dsp_pins(), &written.gui_pins()}) {
    for (const auto& [id, pin] : *pins) {
      if (pin->GetNameRef().size() > kName || pin->GetHostConnect().size() > kName) std::abort();
    }
  }
  for (const auto& [id, parameter] : written.parameters()) {
    if (parameter->name.size() > kName) std::abort();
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
  static Recording recording;
  static wv::ClassRegistry classes;
  static const bool ready = (wv::SetMessageNotifier(&recording), RegisterEngineClasses(classes),
                             RegisterSdk3Classes(classes), true);
  (void)ready;
  const std::u16string text =
      wv::Widen(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::u16string path = u"/modules/fuzz.wvm";

  // The design tool's road. Each road starts with nothing said: a message said within a second
  // of one alike is held back, and the second road says what the first did.
  recording.messages.clear();
  wv::ForgetSaidMessages();
  XmlParseSettings settings;
  const std::vector<std::unique_ptr<Module_Info3>> modules =
      Module_Info3::ReadModuleXml(text, path, settings);
  const std::vector<std::u16string> messages = std::move(recording.messages);

  // The whole tree, read by the same walk.
  recording.messages.clear();
  wv::ForgetSaidMessages();
  XmlParseSettings whole_settings;
  XmlDocument document;
  std::vector<std::unique_ptr<Module_Info3>> whole;
  const XmlElement* root = nullptr;
  if (document.Parse(text, &whole_settings) != kXmlNoPosition) root = document.GetRoot();
  if (root != nullptr) whole = Module_Info3::ReadModuleElements(path, *root);
  if (settings.error != whole_settings.error ||
      settings.error_position != whole_settings.error_position ||
      settings.error_code != whole_settings.error_code || modules.size() != whole.size() ||
      modules.size() > static_cast<std::size_t>(sdk3::kMaxModules) ||
      messages != recording.messages) {
    std::abort();
  }
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (!SameRecords(*modules[i], *whole[i])) std::abort();
    try {
      Check(*modules[i], classes);
    } catch (const wv::ArchiveError&) {
      std::abort();  // what the writer wrote must read back
    }
  }
  return 0;
}
