/*
 * Keeps two lists in step, a notifier's observers and an observer's notifiers, so that either side
 * can be destroyed first. Each attachment is one entry in both. OnNotify is called directly from
 * the walks and may change these lists, so they are checked again after it returns.
 */
#include "document/notifier.h"

#include <algorithm>

namespace notifier_cpp {
namespace {

template <typename T>
bool EraseFirst(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return false;
  list.erase(it);
  return true;
}

}  // namespace
}  // namespace notifier_cpp

Notifier::~Notifier() { NotifyRelease(8); }

void Notifier::Attach(Notifiable* n) {
  if (n == nullptr) return;
  observers_.push_back(n);
  n->notifiers_.push_back(this);
}

void Notifier::Detach(Notifiable* n) {
  if (n == nullptr) return;
  notifier_cpp::EraseFirst(observers_, n);
  notifier_cpp::EraseFirst(n->notifiers_, static_cast<const Notifier*>(this));
}

bool Notifier::IsAttached(const Notifiable* n) const {
  return std::find(observers_.begin(), observers_.end(), n) != observers_.end();
}

void Notifier::Notify(int code, void* data) {
  if (observers_.empty()) return;
  // The guard is local and outlives a notifier destroyed by an observer; members are read again
  // only while Alive() holds.
  LifeTracker::Guard guard(life_);
  const std::vector<Notifiable*> snapshot = observers_;
  for (Notifiable* observer : snapshot) {
    // Compares pointers only, so an observer destroyed since the snapshot is skipped without being
    // touched. One attached during the walk waits for the next Notify.
    if (!IsAttached(observer)) continue;
    observer->OnNotify(this, code, data);
    if (!guard.Alive()) return;
  }
}

void Notifier::NotifyCopy(int code, void* data) { Notify(code, data); }

void Notifier::NotifyRelease(int code) {
  while (!observers_.empty()) {
    Notifiable* last = observers_.back();
    const std::size_t before = observers_.size();
    last->OnNotify(this, code, nullptr);
    // An observer that stayed (it did not detach) is detached here, so the loop always ends.
    if (!observers_.empty() && observers_.size() >= before && observers_.back() == last) {
      observers_.pop_back();
      auto& watched = last->notifiers_;
      // Searches from the end, so that the newest entry goes, matching the one popped from
      // observers_.
      auto it = std::find(watched.rbegin(), watched.rend(), this);
      if (it != watched.rend()) watched.erase(std::next(it).base());
    }
  }
}

Notifiable::~Notifiable() {
  while (!notifiers_.empty()) {
    Notifier* notifier = notifiers_.back();
    notifiers_.pop_back();
    // An observer attached twice is listed twice and takes two rounds.
    notifier_cpp::EraseFirst(notifier->observers_, static_cast<const Notifiable*>(this));
  }
}
