#include "tools/design_dump/design_dump.h"

#include <unordered_map>
#include <utility>
#include <vector>

#include "document/design_load.h"
#include "document/line.h"
#include "document/plug.h"
#include "document/plug_layers.h"
#include "document/ug.h"
#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "platform/text/wide_string.h"

namespace wvtools {

namespace {

// Longer texts are cut: many objects may name one long text, and the listing must not multiply
// it.
constexpr std::size_t kMaxQuotedChars = 200;

std::string Quoted(const std::u16string& text) {
  std::string quoted = "\"";
  quoted += wv::Narrow(std::u16string_view(text).substr(0, kMaxQuotedChars));
  quoted += text.size() > kMaxQuotedChars ? "\"..." : "\"";
  return quoted;
}

std::string PlugText(IPlug& plug) {
  return " name=" + Quoted(plug.GetName()) + (plug.GetDirection() == DR_OUT ? " out" : " in") +
         " type=" + std::to_string(plug.GetDatatype()) +
         " lines=" + std::to_string(plug.GetLineCount());
}

// What each class shows after its name. Later classes add their entries here.
std::string Describe(wv::Serializable& object) {
  if (object.IsKindOf(Module_Info::RuntimeClass())) {
    const auto& info = static_cast<const Module_Info&>(object);
    return " id=\"" + wv::Narrow(info.GetId()) + "\"";
  }
  if (auto* module = dynamic_cast<CUG*>(&object)) {
    std::string text;
    if (Module_Info* type = module->GetModuleInfo()) text += " type=" + Quoted(type->GetId());
    text +=
        " title=" + Quoted(module->GetTitle()) + " plugs=" + std::to_string(module->GetPlugCount());
    if (module->GetExcludedFlag()) text += " excluded";
    return text;
  }
  if (auto* line = dynamic_cast<CLine2*>(&object)) {
    std::string text;
    text +=
        line->GetFrom() != nullptr ? " from=" + Quoted(line->GetFrom()->GetName()) : " from=none";
    text += line->GetTo() != nullptr ? " to=" + Quoted(line->GetTo()->GetName()) : " to=none";
    return text;
  }
  if (auto* io = dynamic_cast<CPlugIO4*>(&object)) {
    return PlugText(*io) + (io->GetIoPartner() != nullptr ? " paired" : " unpaired");
  }
  if (auto* plug = dynamic_cast<IPlug*>(&object)) {
    if (dynamic_cast<CPlug2*>(plug) != nullptr) {
      return " position=" + std::to_string(plug->GetId()) +
             " value=" + Quoted(plug->GetDefaultValue()) +
             " lines=" + std::to_string(plug->GetLineCount());
    }
    return PlugText(*plug);
  }
  if (auto* layer = dynamic_cast<PlugDescriptionSelfContained*>(&object)) {
    CPlug4 probe;
    return " id=" + std::to_string(layer->GetId(probe)) + " name=" + Quoted(layer->GetName(probe)) +
           " type=" + std::to_string(layer->GetDatatype(probe));
  }
  CPlug4 probe;  // layers answer their own fields without asking the plug
  if (auto* layer = dynamic_cast<Plug_decorator_namable*>(&object)) {
    return " name=" + Quoted(layer->GetName(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_default*>(&object)) {
    return " value=" + Quoted(layer->GetDefaultValue(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_autoduplicate*>(&object)) {
    return " id=" + std::to_string(layer->GetId(probe));
  }
  if (auto* layer = dynamic_cast<Plug_decorator_sdk2*>(&object)) {
    return " parameter=" + std::to_string(layer->GetOwnParameterId());
  }
  return {};
}

class Lister final : public wv::ArchiveObserver {
 public:
  void OnObjectBegin(const wv::ClassRecord& cls, const wv::Serializable& object,
                     int depth) override {
    lines_by_object_[&object] = lines_.size();
    lines_.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + cls.name);
  }
  void OnObjectEnd(const wv::Serializable& object, int) override {
    auto it = lines_by_object_.find(&object);
    if (it != lines_by_object_.end()) {
      lines_[it->second] += Describe(const_cast<wv::Serializable&>(object));
    }
  }
  std::string Listing() const {
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text;
  }

 private:
  std::vector<std::string> lines_;
  std::unordered_map<const wv::Serializable*, std::size_t> lines_by_object_;
};

const wv::ClassRegistry& DumpClasses() {
  static wv::ClassRegistry classes;
  static const bool registered = (RegisterDocumentClasses(classes), true);
  (void)registered;
  return classes;
}

}  // namespace

namespace {

void Dump(std::span<const std::uint8_t> bytes, DumpResult& result) {
  if (bytes.empty()) {
    result.ok = false;
    result.error = "empty file";
    return;
  }
  Lister lister;
  std::size_t stopped_at = 0;
  std::string failure;
  int cause = 0;
  const bool read = wv::GuardLoad(
      [&] {
        wv::Archive archive(bytes, DumpClasses());
        archive.SetObserver(&lister);
        try {
          while (archive.Remaining() > 0) {
            if (archive.ReadObject(nullptr) == nullptr) break;
          }
        } catch (const wv::ArchiveError& error) {
          cause = error.cause();
          stopped_at = archive.Position();
          throw;
        }
        stopped_at = archive.Position();
      },
      &failure);
  result.offset = stopped_at;
  if (!read) {
    result.ok = false;
    result.cause = cause;
    result.error = failure + (cause != 0 ? " at byte " + std::to_string(stopped_at) : "");
  } else if (stopped_at < bytes.size()) {
    result.ok = false;
    result.error = std::to_string(bytes.size() - stopped_at) +
                   " bytes left after the objects (at byte " + std::to_string(stopped_at) + ")";
  }
  result.listing = lister.Listing();
}

}  // namespace

DumpResult DumpDesign(std::span<const std::uint8_t> bytes) {
  DumpResult result;
  std::string failure;
  // Memory running out while the listing is made ends like any other failure.
  if (!wv::GuardLoad([&] { Dump(bytes, result); }, &failure)) {
    result.ok = false;
    result.error = std::move(failure);
  }
  return result;
}

}  // namespace wvtools
