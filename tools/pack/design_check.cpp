#include "tools/pack/design_check.h"

#include "document/container.h"
#include "document/design_tree.h"
#include "engine/module_registry.h"
#include "modules/built_in_modules.h"
#include "platform/archive/archive_error.h"
#include "platform/system/message_box.h"
#include "platform/text/codepage.h"
#include "shell/wavoric_doc.h"

namespace wvtools {
namespace {

class FirstMessage final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view text, std::u16string_view, unsigned) override {
    if (first.empty()) first = wv::Utf16ToUtf8(text);
    return wv::kIdOk;
  }
  std::string first;
};

}  // namespace

bool CheckDesignLoads(std::span<const std::uint8_t> design, std::string* error) {
  if (design.empty()) {
    if (error != nullptr) *error = "empty";
    return false;
  }
  FirstMessage messages;
  wv::MessageNotifier* previous = wv::SetMessageNotifier(&messages);
  bool loaded = false;
  std::string failure;
  const bool ran = wv::GuardLoad(
      [&] {
        RegisterBuiltInModules({.container_design_factory = &CreateContainerDesignObject});
        static const bool design_objects = (RegisterDesignObjects(GetModuleDatabase()), true);
        (void)design_objects;
        CWavoricDocVST doc;
        loaded = doc.LoadFromBytes(design, true);
        if (!loaded) {
          failure = doc.LastError();
        } else if (doc.LoadedBytes() < design.size()) {
          // As design-dump says it: the plug-in would never read them.
          loaded = false;
          failure = std::to_string(design.size() - doc.LoadedBytes()) +
                    " bytes left after the objects (at byte " + std::to_string(doc.LoadedBytes()) +
                    ")";
        }
      },
      &failure);
  wv::SetMessageNotifier(previous);
  if (ran && loaded) return true;
  if (error != nullptr) *error = failure.empty() ? messages.first : failure;
  return false;
}

}  // namespace wvtools
