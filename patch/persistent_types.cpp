/*
 * Keeps the table of factories that turns a type id into a new parameter object. Set-up code
 * enters a factory under each id, and a later Create looks the id up and lets that factory build
 * the object. Inserts and lookups share one mutex, so they may come from different threads.
 */
#include "patch/persistent_types.h"

#include "engine/interface_object.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_parameter_typed.h"

bool PersistentTypeRegistry::Register(int id, std::unique_ptr<PersistanceRegister_base> factory) {
  if (factory == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return factories_.emplace(id, std::move(factory)).second;
}

std::unique_ptr<PersistentParameter> PersistentTypeRegistry::Create(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = factories_.find(id);
  // The factory runs while the lock is held, so a parameter constructor must not call back into
  // this registry: std::mutex cannot be locked twice by one thread.
  return it != factories_.end() ? it->second->Create() : nullptr;
}

bool PersistentTypeRegistry::IsRegistered(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return factories_.count(id) != 0;
}

PersistentTypeRegistry& GetPersistentTypes() {
  static PersistentTypeRegistry registry;
  return registry;
}

int DspTypeIdForDatatype(int datatype) {
  switch (datatype) {
    case DT_ENUM:
      return kDspTypeEnum;
    case DT_TEXT:
      return kDspTypeText;
    case DT_BOOL:
      return kDspTypeBool;
    case DT_FLOAT:
      return kDspTypeFloat;
    case DT_INT:
      return kDspTypeInt;
    case DT_BLOB:
      return kDspTypeBlob;
    default:
      return -1;
  }
}

void RegisterDspPatchParameterTypes(PersistentTypeRegistry& registry) {
  registry.Register<DspParameterText, kDspTypeText>();
  registry.Register<DspParameterEnum, kDspTypeEnum>();
  registry.Register<DspParameterFloat, kDspTypeFloat>();
  registry.Register<DspParameterBool, kDspTypeBool>();
  registry.Register<DspParameterInt, kDspTypeInt>();
  registry.Register<DspParameterBlob, kDspTypeBlob>();
}

void RegisterPatchParameterTypes() {
  static std::once_flag once;
  // A second caller waits here until the first has finished, so neither returns while the registry
  // is half filled.
  std::call_once(once, [] {
    RegisterPanelPatchParameterTypes(GetPersistentTypes());
    RegisterDspPatchParameterTypes(GetPersistentTypes());
  });
}
