// The wires of one design-time plug, in the order they were added.
//
// A plug may carry very many wires (one output feeding a whole design, or a hostile design), so
// nothing here is quadratic in their number: a long list keeps an index from each wire to its
// slot, a removed wire leaves an empty slot, and the list closes its gaps once half of it is
// empty (or when a caller needs the plain list). Short lists stay a plain vector.
//
// GUI thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

class CLine2;

class WireList {
 public:
  std::size_t size() const { return live_; }
  bool empty() const { return live_ == 0; }
  // The first wire; null when there is none.
  CLine2* front() noexcept;
  // Memory running out leaves the list as it was.
  void push_back(CLine2* line);
  // Removes the first occurrence of `line`; false when the list does not hold it.
  bool remove(CLine2* line) noexcept;
  // Removes the first wire and answers it; null when there is none.
  CLine2* pop_front() noexcept;
  // The wires in order, without gaps (valid until the list changes).
  const std::vector<CLine2*>& items() noexcept;
  // Replaces the whole list (null entries are dropped).
  void assign(std::vector<CLine2*> lines);

  // Lists longer than this keep the index.
  static constexpr std::size_t kIndexedFrom = 32;

 private:
  struct Slot {
    std::size_t first;  // the first slot holding the wire
    std::size_t count;  // how often the list holds it
  };
  using Index = std::unordered_map<CLine2*, Slot>;
  void Compact() noexcept;
  void BuildIndex();
  void Forget(CLine2* line, std::size_t slot) noexcept;

  std::vector<CLine2*> slots_;  // null: a removed wire (only while indexed)
  std::size_t live_ = 0;
  std::size_t first_live_ = 0;    // no wire before this slot
  std::unique_ptr<Index> index_;  // only for long lists: most plugs have a wire or two
};
