#include "document/wire_list.h"

#include <algorithm>
#include <utility>

CLine2* WireList::front() noexcept {
  while (first_live_ < slots_.size() && slots_[first_live_] == nullptr) ++first_live_;
  return first_live_ < slots_.size() ? slots_[first_live_] : nullptr;
}

void WireList::push_back(CLine2* line) {
  if (line == nullptr) return;
  if (index_ == nullptr && slots_.size() >= kIndexedFrom) BuildIndex();
  if (index_ == nullptr) {
    slots_.push_back(line);
    ++live_;
    return;
  }
  // Either both the slot and its index entry are made, or neither.
  auto [it, inserted] = index_->try_emplace(line, Slot{slots_.size(), 0});
  try {
    slots_.push_back(line);
  } catch (...) {
    if (inserted) index_->erase(it);
    throw;
  }
  ++it->second.count;
  ++live_;
}

void WireList::Forget(CLine2* line, std::size_t slot) noexcept {
  auto it = index_->find(line);
  if (--it->second.count == 0) {
    index_->erase(it);
  } else if (it->second.first == slot) {
    // The list holds the wire again further on (a wire from the plug to itself): rare, and at
    // most twice in a checked design.
    std::size_t next = slot + 1;
    while (slots_[next] != line) ++next;
    it->second.first = next;
  }
}

bool WireList::remove(CLine2* line) noexcept {
  if (line == nullptr) return false;
  if (index_ == nullptr) {
    auto it = std::find(slots_.begin(), slots_.end(), line);
    if (it == slots_.end()) return false;
    slots_.erase(it);
    --live_;
    return true;
  }
  auto it = index_->find(line);
  if (it == index_->end()) return false;
  const std::size_t slot = it->second.first;
  slots_[slot] = nullptr;
  --live_;
  Forget(line, slot);
  if (live_ < slots_.size() / 2) Compact();
  return true;
}

CLine2* WireList::pop_front() noexcept {
  CLine2* line = front();
  if (line == nullptr) return nullptr;
  if (index_ == nullptr) {
    slots_.erase(slots_.begin());
    --live_;
    return line;
  }
  const std::size_t slot = first_live_;
  slots_[slot] = nullptr;
  --live_;
  Forget(line, slot);
  if (live_ < slots_.size() / 2) Compact();
  return line;
}

const std::vector<CLine2*>& WireList::items() noexcept {
  if (live_ != slots_.size()) Compact();
  return slots_;
}

void WireList::assign(std::vector<CLine2*> lines) {
  std::erase(lines, nullptr);
  slots_ = std::move(lines);
  live_ = slots_.size();
  Compact();
}

void WireList::Compact() noexcept {
  std::erase(slots_, nullptr);
  first_live_ = 0;
  index_.reset();
  if (slots_.size() <= kIndexedFrom) return;
  try {
    BuildIndex();
  } catch (...) {
    // Without memory for the index the list still works, only slower: removals run from
    // destructors and must not fail.
  }
}

void WireList::BuildIndex() {
  auto index = std::make_unique<Index>();
  index->reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] == nullptr) continue;
    auto [it, inserted] = index->try_emplace(slots_[i], Slot{i, 0});
    ++it->second.count;
  }
  index_ = std::move(index);
}
