/*
 * Sizes, fills and reads bounds-checked tables, and hands them out by name from one locked map. A
 * table fresh from the registry has no entries, so the asker must call SetSize before SetValue,
 * whose writes outside the table are dropped. The registry owns what it hands out; callers hold
 * plain pointers.
 */
#include "engine/lookup_table.h"

#include <cmath>

void ULookup::SetSize(int n) {
  if (n < 0) n = 0;
  // The array form of make_shared zeroes the entries. Copies made earlier keep the old buffer
  // together with their old size.
  data_ = n > 0 ? std::make_shared<float[]>(static_cast<std::size_t>(n)) : nullptr;
  size = n;
}

void ULookup::SetValue(int index, float value) noexcept {
  if (index < 0 || index >= size) return;
  data_[index] = (value != 0.0f && std::fabs(value) < 1e-20f) ? 0.0f : value;
}

float ULookup::GetValue(int index) const noexcept {
  return (index < 0 || index >= size) ? 0.0f : data_[index];
}

void Uwavetable::SetSize(int n) {
  if (n < 0) n = 0;
  data_ = n > 0 ? std::make_unique<float[]>(static_cast<std::size_t>(n)) : nullptr;
  size = n;
}

void Uwavetable::SetValue(int index, float value) noexcept {
  if (index < 0 || index >= size) return;
  data_[index] = (value != 0.0f && std::fabs(value) < 1e-20f) ? 0.0f : value;
}

float Uwavetable::GetValue(int index) const noexcept {
  return (index < 0 || index >= size) ? 0.0f : data_[index];
}

void ULookup_Integer::SetSize(int n) {
  if (n < 0) n = 0;
  data_ = n > 0 ? std::make_shared<std::int32_t[]>(static_cast<std::size_t>(n)) : nullptr;
  size = n;
}

void ULookup_Integer::SetValue(int index, std::int32_t value) noexcept {
  if (index >= 0 && index < size) data_[index] = value;
}

std::int32_t ULookup_Integer::GetValue(int index) const noexcept {
  return (index < 0 || index >= size) ? 0 : data_[index];
}

template <typename Table>
Table* LookupTableRegistry::GetShared(std::u16string_view name, int key) {
  std::lock_guard lock(mutex_);
  auto it = tables_.find(name);
  if (it == tables_.end()) {
    auto table = std::make_unique<Table>();
    Table* result = table.get();
    tables_.emplace(std::u16string(name), Entry{key, std::move(table)});
    return result;
  }
  // The map can hold either kind under one name, so the cast decides whether the caller may have
  // this table.
  auto* table = dynamic_cast<Table*>(it->second.table.get());
  if (table == nullptr) return nullptr;
  if (it->second.key != key) {
    // Only the flag is cleared; size and entries stay until the caller refills them. Stored key
    // 44100 asked for with 48000 clears it once, and the next request with 48000 leaves it alone.
    table->initialised = false;
    it->second.key = key;
  }
  return table;
}

ULookup* LookupTableRegistry::GetSharedLookup(std::u16string_view name, int key) {
  return GetShared<ULookup>(name, key);
}

ULookup_Integer* LookupTableRegistry::GetSharedLookupInteger(std::u16string_view name, int key) {
  return GetShared<ULookup_Integer>(name, key);
}

std::size_t LookupTableRegistry::Count() const {
  std::lock_guard lock(mutex_);
  return tables_.size();
}
