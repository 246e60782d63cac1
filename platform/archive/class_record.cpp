#include "platform/archive/class_record.h"

#include <mutex>

#include "platform/system/message_box.h"
#include "platform/text/wide_string.h"

namespace wv {

bool IsKindOf(const ClassRecord* cls, const ClassRecord* base) {
  for (; cls != nullptr; cls = cls->base) {
    if (cls == base) return true;
  }
  return false;
}

// Registering the same record again changes nothing and answers true. A different record under
// a registered name is refused: the first stays, "RegisterClass Error. Class found twice.
// <name>" goes to the message notifier and the answer is false.
bool ClassRegistry::Register(const ClassRecord& record) {
  {
    std::unique_lock lock(mutex_);
    auto [it, added] = records_.emplace(record.name, &record);
    if (added || it->second == &record) return true;
  }
  // Shown without the lock held: a notifier may take its time, and a registration running
  // inside a host's load must never wait on a dialog while it holds the registry.
  ShowMessage(u"RegisterClass Error. Class found twice. " + Widen(record.name));
  return false;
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
