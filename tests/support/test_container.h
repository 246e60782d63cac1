// A stand-in for a run-time container: owns its modules, makes registered types by name (the
// adders and voice mutes that wiring inserts) and names a note receiver. Enough of a container
// for wiring, cloning and sorting tests until the real containers exist.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "engine/module_registry.h"
#include "engine/module_setup.h"
#include "engine/ug_base.h"

namespace wvtest {

class TestContainer : public ug_base, public IModuleContainer {
 public:
  TestContainer(IWvAudioMaster* engine, ModuleDatabase* registry)
      : ug_base(engine), registry_(registry) {}

  ug_base* CreateModule(std::u16string_view type_id) override;
  ug_base* GetFirstNoteReceiver() override { return note_receiver; }

  // Takes a module into the container (parent and engine set).
  template <typename T>
  T* Add(std::unique_ptr<T> module) {
    T* raw = module.get();
    raw->parent = this;
    if (raw->master == nullptr) raw->master = master;
    modules.push_back(std::move(module));
    return raw;
  }
  std::vector<ug_base*> List() const;
  // Modules made by name, in order.
  std::vector<ug_base*> Created(std::u16string_view type_id) const;
  // Opens every module (as the engine does after sorting).
  void OpenAll();

  std::vector<std::unique_ptr<ug_base>> modules;
  ug_base* note_receiver = nullptr;

 private:
  ModuleDatabase* registry_;
  std::vector<std::pair<std::u16string, ug_base*>> created_;
};

}  // namespace wvtest
