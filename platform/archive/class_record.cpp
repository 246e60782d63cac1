#include "platform/archive/class_record.h"

#include <mutex>

namespace wv {

bool IsKindOf(const ClassRecord* cls, const ClassRecord* base) {
  for (; cls != nullptr; cls = cls->base) {
    if (cls == base) return true;
  }
  return false;
}

bool ClassRegistry::Register(const ClassRecord& record) {
  std::unique_lock lock(mutex_);
  return records_.emplace(record.name, &record).second;
}

const ClassRecord* ClassRegistry::Find(std::string_view name) const {
  std::shared_lock lock(mutex_);
  auto it = records_.find(name);
  return it == records_.end() ? nullptr : it->second;
}

ClassRegistry& GlobalClassRegistry() {
  static ClassRegistry registry;
  return registry;
}

}  // namespace wv
