// Lets a walk over an object's listeners learn that a listener destroyed the object.
//
// A notification walk calls out to code that may delete the object being walked (an observer that
// destroys the value it watches, a delegate that deletes its pin's owner). The walk keeps a Guard
// on its stack; the tracked object's destructor marks every open guard dead, and the walk stops
// touching the object as soon as its guard says so. Nesting follows the call stack: guards open
// and close in LIFO order on the one thread that owns the object.
//
// GUI thread only. Never allocates.
#pragma once

class LifeTracker {
 public:
  LifeTracker() = default;
  LifeTracker(const LifeTracker&) = delete;
  LifeTracker& operator=(const LifeTracker&) = delete;
  ~LifeTracker() {
    for (Guard* guard = guards_; guard != nullptr; guard = guard->outer_) guard->alive_ = false;
  }

  class Guard {
   public:
    explicit Guard(LifeTracker& tracker) : tracker_(&tracker), outer_(tracker.guards_) {
      tracker.guards_ = this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (alive_) tracker_->guards_ = outer_;
    }
    bool Alive() const { return alive_; }

   private:
    friend class LifeTracker;
    LifeTracker* tracker_;
    Guard* outer_;
    bool alive_ = true;
  };

 private:
  Guard* guards_ = nullptr;
};
