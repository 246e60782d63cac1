/*
 * Draws random handles and keeps the map from handle to object. Registration goes through
 * Register, the one place that inserts entries, so a key is never negative and belongs to one
 * object. The map holds plain pointers and owns nothing, so an object's entry must be removed
 * before the object is destroyed.
 */
#include "engine/unique_snowflake.h"

#include <random>

SnowflakeRegistry::SnowflakeRegistry() {
  std::random_device device;
  state_ = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
           reinterpret_cast<std::uintptr_t>(this);
}

SnowflakeRegistry::SnowflakeRegistry(std::uint64_t seed) : state_(seed) {}

// SplitMix64: small, fast and well mixed; the top 32 bits of each output are used.
std::uint32_t SnowflakeRegistry::Draw(std::uint64_t& state) {
  // The state advances through the reference, so successive calls walk one sequence.
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

int SnowflakeRegistry::NewHandle() {
  for (;;) {
    // Clearing the top bit keeps the handle clear of kNoHandle and kReleased: 0xFFFFFFFF becomes
    // 0x7FFFFFFF. The handle is not reserved until Register enters it.
    const int handle = static_cast<int>(NextRandom() & 0x7FFFFFFFu);
    if (objects_.find(handle) == objects_.end()) return handle;
  }
}

void SnowflakeRegistry::Register(UniqueSnowflake* object) {
  if (object == nullptr) return;
  for (;;) {
    const int handle = object->GetHandle();
    if (handle >= 0) {
      // If A holds 7 and B arrives with 7, A keeps it and B loops with a new handle. Registering A
      // again changes nothing.
      auto [it, inserted] = objects_.try_emplace(handle, object);
      if (inserted || it->second == object) return;
    }
    object->SetHandle(NewHandle());
  }
}

void SnowflakeRegistry::RegisterNew(UniqueSnowflake* object) {
  if (object == nullptr) return;
  object->SetHandle(NewHandle());
  Register(object);
}

void SnowflakeRegistry::RegisterSeeded(UniqueSnowflake* object, std::uint64_t seed) {
  if (object == nullptr) return;
  // An entry the object had under another handle goes.
  if (auto old = objects_.find(object->GetHandle());
      old != objects_.end() && old->second == object) {
    // Otherwise the object's own entry would count as taken below, and repeating the same seed
    // would give a different handle.
    objects_.erase(old);
  }
  for (;;) {
    // The seed is a local copy, so these draws leave state_ untouched.
    const int handle = static_cast<int>(Draw(seed) & 0x7FFFFFFFu);
    if (objects_.find(handle) == objects_.end()) {
      object->SetHandle(handle);
      break;
    }
  }
  Register(object);
}

// Unlike Unregister, this erases whichever object holds the handle and leaves that object's own
// handle value as it was.
void SnowflakeRegistry::Remove(int handle) { objects_.erase(handle); }

void SnowflakeRegistry::Unregister(UniqueSnowflake* object) {
  if (object == nullptr) return;
  const int handle = object->GetHandle();
  if (handle >= 0) {
    auto it = objects_.find(handle);
    if (it != objects_.end() && it->second == object) objects_.erase(it);
  }
  object->SetHandle(UniqueSnowflake::kReleased);
}

UniqueSnowflake* SnowflakeRegistry::Lookup(int handle) const {
  auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second;
}

bool SnowflakeRegistry::IsTakenByOther(const UniqueSnowflake* object) const {
  if (object == nullptr) return false;
  auto it = objects_.find(object->GetHandle());
  return it != objects_.end() && it->second != object;
}
