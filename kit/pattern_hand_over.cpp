#include "kit/pattern_hand_over.h"

#include <algorithm>

namespace wv {

PatternHandOver::~PatternHandOver() = default;

void PatternHandOver::Publish(std::unique_ptr<const RenderedPatterns> patterns) {
  if (patterns == nullptr) return;
  const RenderedPatterns* newest = patterns.get();
  kept_.push_back(std::move(patterns));
  latest_.store(newest);
  changed_.store(true);
  // A superseded set may go once the audio side does not announce it. The audio side re-checks
  // the newest set after announcing, so a set it announces after this read is never used.
  const RenderedPatterns* held = held_.load();
  std::erase_if(kept_, [&](const std::unique_ptr<const RenderedPatterns>& set) {
    return set.get() != newest && set.get() != held;
  });
}

const RenderedPatterns* PatternHandOver::Acquire() {
  const RenderedPatterns* set = latest_.load();
  for (;;) {
    held_.store(set);
    const RenderedPatterns* again = latest_.load();
    if (again == set) return set;
    set = again;
  }
}

}  // namespace wv
