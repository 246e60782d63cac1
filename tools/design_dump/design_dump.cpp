#include "tools/design_dump/design_dump.h"

#include <unordered_map>
#include <vector>

#include "engine/module_registry.h"
#include "platform/archive/archive.h"
#include "platform/text/wide_string.h"

namespace wvtools {

namespace {

// What each class shows after its name. Later classes add their entries here.
std::string Describe(const wv::Serializable& object) {
  if (object.IsKindOf(Module_Info::RuntimeClass())) {
    const auto& info = static_cast<const Module_Info&>(object);
    return " id=\"" + wv::Narrow(info.GetId()) + "\"";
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
    if (it != lines_by_object_.end()) lines_[it->second] += Describe(object);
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
  static const bool registered = (RegisterEngineClasses(classes), true);
  (void)registered;
  return classes;
}

}  // namespace

DumpResult DumpDesign(std::span<const std::uint8_t> bytes) {
  DumpResult result;
  Lister lister;
  wv::Archive archive(bytes, DumpClasses());
  archive.SetObserver(&lister);
  try {
    while (archive.Remaining() > 0) {
      if (archive.ReadObject(nullptr) == nullptr) break;
    }
  } catch (const wv::ArchiveError& error) {
    result.ok = false;
    result.cause = error.cause();
  }
  result.offset = archive.Position();
  result.listing = lister.Listing();
  return result;
}

}  // namespace wvtools
