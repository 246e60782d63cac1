#include "engine/sort_order.h"

#include <deque>

#include "engine/ug_base.h"
#include "engine/wv_exception.h"

namespace sort_order_cpp {
namespace {

constexpr int kUnknown = -1;
constexpr int kMarked = -2;  // queued or on the walked path
constexpr int kAutomatorBonus = 200;
constexpr int kStep = 4;

int Bonus(const ug_base* m) { return (m->flags & UGF_AUTOMATOR) ? kAutomatorBonus : 0; }

// From `start`, follows the first output wire (pins from the last, wires in order) that leads
// to an unordered module, marking the modules it leaves; stops at a module that feeds only
// ordered or marked modules. The marks are cleared again.
ug_base* FindSortFrontier(ug_base* start) {
  std::vector<ug_base*> marked;
  ug_base* current = start;
  for (;;) {
    ug_base* next = nullptr;
    for (auto it = current->plugs.rbegin(); it != current->plugs.rend() && next == nullptr; ++it) {
      if ((*it)->direction != DR_OUT) continue;
      for (connector* wire : (*it)->connectors) {
        if (wire->to->owner->sortorder == kUnknown) {
          next = wire->to->owner;
          break;
        }
      }
    }
    if (next == nullptr) break;
    current->sortorder = kMarked;
    marked.push_back(current);
    current = next;
  }
  for (ug_base* m : marked) m->sortorder = kUnknown;
  return current;
}

// One more than the largest value among the modules at the ends of `root`'s output wires, where
// a module with an order (or the mark) answers it and an unordered one answers this same value
// computed for it. Depth first with an explicit stack; every module it marks is unmarked again.
int SeedSortOrder(ug_base* root) {
  if (root->sortorder >= 0 || root->sortorder == kMarked) return root->sortorder;
  struct Frame {
    ug_base* module;
    int plug;  // next pin to look at, counting down
    std::size_t wire;
    int largest;
  };
  std::vector<Frame> stack;
  std::vector<ug_base*> marked;
  auto push = [&](ug_base* m) {
    m->sortorder = kMarked;
    marked.push_back(m);
    stack.push_back({m, m->GetPlugCount() - 1, 0, -1});
  };
  push(root);
  int result = 0;
  while (!stack.empty()) {
    // The frame is reached through its index: a push may move the whole stack.
    const std::size_t top = stack.size() - 1;
    ug_base* descend_to = nullptr;
    while (stack[top].plug >= 0) {
      Frame& f = stack[top];
      UPlug* pin = f.module->plugs[f.plug].get();
      if (pin->direction != DR_OUT || f.wire >= pin->connectors.size()) {
        --f.plug;
        f.wire = 0;
        continue;
      }
      ug_base* to = pin->connectors[f.wire++]->to->owner;
      if (to->sortorder >= 0 || to->sortorder == kMarked) {
        f.largest = std::max(f.largest, to->sortorder);
      } else {
        descend_to = to;
        break;
      }
    }
    if (descend_to != nullptr) {
      push(descend_to);
      continue;
    }
    const int value = stack[top].largest + 1;
    stack.pop_back();
    if (stack.empty()) {
      result = value;
    } else {
      stack.back().largest = std::max(stack.back().largest, value);
    }
  }
  for (ug_base* m : marked) m->sortorder = kUnknown;
  return result;
}

// Queues F's unordered sources; a source already ordered below F, or F feeding itself, is a
// feedback path.
void QueueUpstreamForSort(ug_base* f, std::deque<ug_base*>& work) {
  for (auto it = f->plugs.rbegin(); it != f->plugs.rend(); ++it) {
    if ((*it)->direction != DR_IN) continue;
    for (connector* wire : (*it)->connectors) {
      ug_base* source = wire->from->owner;
      if (source == f) throw WvException(WvException::kFeedbackPath, f, f);
      if (source->sortorder == kUnknown) {
        source->sortorder = kMarked;
        work.push_back(source);
      } else if (source->sortorder >= 0 && source->sortorder < f->sortorder) {
        throw WvException(WvException::kFeedbackPath, f, source);
      }
    }
  }
}

// Orders M once every module it feeds is ordered (else answers the mark), queueing its
// unordered sources. A source already ordered below M's new order is a feedback path; the
// source with the smallest order is the one named.
int CalcSortOrder(ug_base* m, std::deque<ug_base*>& work) {
  if (m->sortorder >= 0) return m->sortorder;
  int largest = -1;
  bool have_known_source = false;
  int smallest_source = 0;
  ug_base* culprit = nullptr;
  std::vector<ug_base*> collected;
  for (auto it = m->plugs.rbegin(); it != m->plugs.rend(); ++it) {
    UPlug* pin = it->get();
    if (pin->direction == DR_OUT) {
      for (connector* wire : pin->connectors) {
        const int order = wire->to->owner->sortorder;
        if (order < 0) return m->sortorder;
        largest = std::max(largest, order);
      }
    } else {
      for (connector* wire : pin->connectors) {
        ug_base* source = wire->from->owner;
        if (source == m) {
          culprit = m;
          have_known_source = true;
          smallest_source = -1;
        } else if (source->sortorder == kUnknown) {
          collected.push_back(source);
        } else if (source->sortorder >= 0 &&
                   (!have_known_source || source->sortorder < smallest_source)) {
          have_known_source = true;
          smallest_source = source->sortorder;
          culprit = source;
        }
      }
    }
  }
  for (ug_base* source : collected) {
    if (source->sortorder != kUnknown) continue;  // met twice
    source->sortorder = kMarked;
    work.push_back(source);
  }
  m->sortorder = largest + kStep + Bonus(m);
  if (have_known_source && smallest_source < m->sortorder) {
    throw WvException(WvException::kFeedbackPath, culprit, m);
  }
  return m->sortorder;
}

void SortModulesOrThrow(const std::vector<ug_base*>& modules) {
  std::size_t front = 0;
  std::deque<ug_base*> work;
  for (;;) {
    while (front < modules.size() && modules[front]->sortorder >= 0) ++front;
    if (front >= modules.size()) return;
    ug_base* start = modules[front];
    start->sortorder = kUnknown;  // a stale mark would never be cleared
    ug_base* f = FindSortFrontier(start);
    f->sortorder = SeedSortOrder(f) + Bonus(f);
    QueueUpstreamForSort(f, work);
    while (!work.empty()) {
      ug_base* m = work.front();
      work.pop_front();
      if (CalcSortOrder(m, work) == kMarked) m->sortorder = kUnknown;
    }
  }
}

}  // namespace
}  // namespace sort_order_cpp

void SortModules(const std::vector<ug_base*>& modules) {
  try {
    sort_order_cpp::SortModulesOrThrow(modules);
  } catch (const WvException&) {
    for (ug_base* m : modules) m->sortorder = sort_order_cpp::kUnknown;
    throw;
  }
}
