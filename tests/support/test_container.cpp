/*
 * Makes registered modules by type name and keeps two records of them: `modules` owns each one,
 * while `created_` pairs the requested name with a raw pointer that stays good as long as
 * `modules` holds the module.
 */
#include "tests/support/test_container.h"

namespace wvtest {

ug_base* TestContainer::CreateModule(std::u16string_view type_id) {
  Module_Info* info = registry_ != nullptr ? registry_->FindModule(type_id) : nullptr;
  if (info == nullptr) return nullptr;
  std::unique_ptr<ug_base> module(info->CreateDspObject());
  if (module == nullptr) return nullptr;
  ug_base* raw = Add(std::move(module));
  // Comes after Add, so the module already has its parent and engine.
  raw->SetupFromModuleInfo(info);
  created_.emplace_back(std::u16string(type_id), raw);
  return raw;
}

std::vector<ug_base*> TestContainer::List() const {
  std::vector<ug_base*> list;
  for (const auto& m : modules) list.push_back(m.get());
  return list;
}

std::vector<ug_base*> TestContainer::Created(std::u16string_view type_id) const {
  std::vector<ug_base*> list;
  for (const auto& [id, m] : created_) {
    if (id == type_id) list.push_back(m);
  }
  return list;
}

void TestContainer::OpenAll() {
  for (const auto& m : modules) m->Open();
}

}  // namespace wvtest
