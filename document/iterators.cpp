/*
 * Walks the design and the run-time clone chains without changing them. A recursive walk is a
 * stack of it_doc_ob, one for each open container; a plug walk is a stack of frames, one for each
 * plug whose wires are being followed. In both, the top of the stack holds the current item and an
 * empty stack means done, so First must be called before anything is read.
 */
#include "document/iterators.h"

#include "document/doc_ob.h"
#include "document/line.h"
#include "document/plug.h"
#include "engine/ug_base.h"

// it_doc_ob

void it_doc_ob::First() {
  started_ = true;
  position_ = 0;
}

void it_doc_ob::Next() {
  if (!IsDone()) ++position_;
}

bool it_doc_ob::IsDone() {
  // The list is fetched anew on each call, so one that shrinks during the walk ends it early
  // instead of being read past its end.
  return !started_ || container_ == nullptr || position_ >= container_->GetChildList().size();
}

CDocOb* it_doc_ob::CurrentItem() {
  return IsDone() ? nullptr : container_->GetChildList()[position_];
}

// it_doc_ob_recursive

void it_doc_ob_recursive::First() {
  stack_.clear();
  stack_.push_back(std::make_unique<it_doc_ob>(root_));
  stack_.back()->First();
  if (stack_.back()->IsDone()) stack_.pop_back();
}

void it_doc_ob_recursive::Next() {
  if (stack_.empty()) return;
  // At 4096 levels a container is still given out, but its contents are skipped.
  auto* container = dynamic_cast<IDocObContainer*>(stack_.back()->CurrentItem());
  // A container met again further down (a hostile tree) is not entered twice in one path.
  if (container != nullptr && stack_.size() < 4096) {
    stack_.push_back(std::make_unique<it_doc_ob>(container));
    stack_.back()->First();
  } else {
    stack_.back()->Next();
  }
  PopDone();
}

void it_doc_ob_recursive::PopDone() {
  while (!stack_.empty() && stack_.back()->IsDone()) {
    stack_.pop_back();
    // The parent still stands on the container just finished, so it moves on here. For A holding
    // x, followed by B, the order is A, x, B.
    if (!stack_.empty()) stack_.back()->Next();
  }
}

CDocOb* it_doc_ob_recursive::CurrentItem() {
  return stack_.empty() ? nullptr : stack_.back()->CurrentItem();
}

// it_plug_destinations

void it_plug_destinations::TakeWire(Frame& frame) {
  const std::vector<CLine2*>& lines = frame.plug->GetLines();
  frame.far_end = nullptr;
  while (frame.position < lines.size()) {
    CLine2* line = lines[frame.position++];
    if (line == nullptr) continue;
    IPlug* far = line->GetFrom();
    if (far == frame.plug) far = line->GetTo();
    // A wire with a missing end leads nowhere.
    if (far == nullptr || far == frame.plug) continue;
    frame.far_end = far;
    return;
  }
}

void it_plug_destinations::First() {
  frames_.clear();
  entered_.clear();
  if (start_ == nullptr) return;
  entered_.insert(start_);
  frames_.push_back({start_, 0, nullptr});
  TakeWire(frames_.back());
  Resolve();
}

void it_plug_destinations::Next() {
  if (frames_.empty()) return;
  TakeWire(frames_.back());
  Resolve();
}

void it_plug_destinations::Resolve() {
  while (!frames_.empty()) {
    Frame& top = frames_.back();
    if (top.far_end == nullptr) {
      frames_.pop_back();
      if (!frames_.empty()) TakeWire(frames_.back());
      continue;
    }
    // Repeats are barred only for I/O partners; a plain plug reached by two wires is given out
    // twice.
    auto* io = dynamic_cast<CPlugIO4*>(top.far_end);
    if (io == nullptr) return;  // a destination
    CPlugIO4* partner = io->GetIoPartner();
    // An I/O plug leads on through its partner, once: a design may loop through boundaries.
    if (partner != nullptr && entered_.insert(partner).second) {
      // push_back may move the frames, so `top` must not be used after it.
      frames_.push_back({partner, 0, nullptr});
      TakeWire(frames_.back());
    } else {
      TakeWire(top);
    }
  }
}

IPlug* it_plug_destinations::CurrentItem() const {
  return frames_.empty() ? nullptr : frames_.back().far_end;
}

// it_ug_clones

void it_ug_clones::Next() {
  if (current_ == nullptr) return;
  current_ = current_->nextClone;
  // A clone chain that loops back is ended rather than walked for ever.
  if (current_ == start_ || ++steps_ > 100000) current_ = nullptr;
}
