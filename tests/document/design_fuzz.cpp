// libFuzzer target for loading a design (built by scripts/fuzz, not by CMake): the bytes are read
// as a design in the test layout (file version, child objects, module records), the links are
// checked, and the loaded tree is walked child by child and along every wire. Every input must
// end in a loaded design or a clear load failure: never a crash, a hang or a leak.
//
// The same bytes are then read as a stored design tree (file version, the top container, module
// records): containers, their child lists and program memories, as the document reads them.
//
// Each input starts from a registry holding the built-in module types (with the document's
// container and design objects, as the document tests register them, and "VST Plugin" with its
// design object, which reads its stored state without loading any plug-in) and the test types:
// the designs the tests load, which seed this target, name both. Module records that one input
// registers never reach the next, so a finding replays alone: a registry an input added records
// to (or left records set aside in) is made afresh for the next one; the others are kept, since
// registering every type again cost half of each input's time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "document/container.h"
#include "document/design_tree.h"
#include "document/file_version.h"
#include "document/iterators.h"
#include "hosting/register_hosting_modules.h"
#include "hosting/vst/ctl_vst_plugin.h"
#include "modules/built_in_modules.h"
#include "patch/persistent_types.h"
#include "platform/archive/archive.h"
#include "platform/archive/archive_error.h"
#include "platform/system/message_box.h"
#include "tests/document/design_fixture.h"

namespace {

// The types every input's registry starts with.
void RegisterTypes(ModuleDatabase& registry) {
  RegisterBuiltInModulesInto(registry, {.hosting = &RegisterHostingModules,
                                        .container_design_factory = &CreateContainerDesignObject});
  RegisterDesignObjects(registry);
  RegisterHostingDesignFactories(registry);
  wvtest::RegisterTestTypes(registry);
}

// Loading reports what it skips in message boxes; the fuzzer does not read them.
class Quiet final : public wv::MessageNotifier {
 public:
  int Show(std::u16string_view, std::u16string_view, unsigned) override { return wv::kIdOk; }
};

// A registry holding the types above and nothing an earlier input registered.
class FreshRegistry {
 public:
  ModuleDatabase& Get() {
    if (registry_ == nullptr || registry_->ModuleCount() != count_ ||
        registry_->SetAsideCount() != 0) {
      registry_.reset();
      registry_ = std::make_unique<ModuleDatabase>();
      RegisterTypes(*registry_);
      count_ = registry_->ModuleCount();
    }
    return *registry_;
  }

 private:
  std::unique_ptr<ModuleDatabase> registry_;
  std::size_t count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Quiet quiet;
  static const bool ready =
      (wv::SetMessageNotifier(&quiet), Ctl_VST_Plugin::SetLoadsPlugins(false), true);
  (void)ready;
  static FreshRegistry test_layout;
  static FreshRegistry stored_tree;
  ModuleDatabase& registry = test_layout.Get();
  std::string error;
  wv::GuardLoad(
      [&] {
        auto root = wvtest::LoadTestDesign(std::span<const std::uint8_t>(data, size), registry);
        for (CDocOb* child : root->GetChildList()) {
          auto* module = dynamic_cast<CUG*>(child);
          if (module == nullptr) continue;
          for (int i = 0; i < module->GetPlugCount(); ++i) {
            IPlug* plug = module->GetPlug(i);
            if (plug == nullptr) continue;
            it_plug_destinations walk(plug);
            for (walk.First(); !walk.IsDone(); walk.Next()) (void)walk.CurrentItem();
          }
        }
      },
      &error);
  static wv::ClassRegistry classes;
  static const bool tree_classes =
      (RegisterDesignTreeClasses(classes), RegisterHostingDesignClasses(classes),
       RegisterPatchParameterTypes(), true);
  (void)tree_classes;
  ModuleDatabase& tree_registry = stored_tree.Get();
  wv::GuardLoad(
      [&] {
        wv::Archive archive(std::span<const std::uint8_t>(data, size), classes);
        const int version = archive.ReadInt();
        FileVersionScope scope(version);
        DesignTree tree = LoadDesignTree(archive, version, tree_registry, nullptr);
        it_doc_ob_recursive walk(tree.root.get());
        for (walk.First(); !walk.IsDone(); walk.Next()) (void)walk.CurrentItem();
      },
      &error);
  return 0;
}
