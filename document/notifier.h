// The observer pair that panel objects use to watch design objects: a Notifier keeps its
// Notifiable observers in the order they attached; each observer keeps the notifiers it watches,
// so whichever of the two goes first leaves no dangling entry in the other.
//
// Order: Notify tells the observers first attached first. Only when the notifier goes away does
// it tell the last observer first (code 8), again and again until none is left.
//
// Walks tolerate change: an observer may detach itself or others, destroy other observers, or
// destroy the notifier while being told. Notify and NotifyCopy walk a snapshot and call an entry
// only while it is still attached; they stop when the notifier is destroyed. NotifyRelease detaches
// an observer that does not detach itself, so it always ends.
//
// GUI thread only; nothing is locked. Attaching allocates.
#pragma once

#include <vector>

#include "values/life_guard.h"

class Notifiable;

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // NotifyRelease(8).
  virtual ~Notifier();

  // Appends `n` here and this notifier to `n`'s list; attaching twice gives two entries.
  void Attach(Notifiable* n);
  // Removes the first entry of `n` here and the first entry of this notifier in `n`'s list.
  void Detach(Notifiable* n);
  // OnNotify(this, code, data) on every observer, first attached first.
  void Notify(int code, void* data);
  // The same; kept as its own name for callers whose observers detach during the call.
  void NotifyCopy(int code, void* data);
  // While observers remain: OnNotify(this, code, null) on the last one, which is expected to
  // detach; one that does not is detached here.
  void NotifyRelease(int code);

  const std::vector<Notifiable*>& Observers() const { return observers_; }
  bool IsAttached(const Notifiable* n) const;

 private:
  friend class Notifiable;
  std::vector<Notifiable*> observers_;
  LifeTracker life_;
};

class Notifiable {
 public:
  Notifiable() = default;
  Notifiable(const Notifiable&) = delete;
  Notifiable& operator=(const Notifiable&) = delete;
  // Leaves every notifier it still watches, the last one first.
  virtual ~Notifiable();
  virtual void OnNotify(Notifier* sender, int code, void* data) = 0;

  const std::vector<Notifier*>& Notifiers() const { return notifiers_; }

 private:
  friend class Notifier;
  std::vector<Notifier*> notifiers_;
};
