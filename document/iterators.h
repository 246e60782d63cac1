// Walks over the design: it_doc_ob over the children of one container, it_doc_ob_recursive over a
// whole container tree (depth first, each container before its contents), it_plug_destinations
// over the plugs a plug reaches through wires and container boundaries, it_ug_clones over a
// run-time module and its voice clones.
//
// Containers are reached through IDocObContainer, which the container class implements.
// it_plug_destinations never enters the same I/O partner twice, so a design that loops through a
// container boundary ends.
//
// GUI thread only (it_ug_clones: wherever the clone chain is stable).
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/iterator.h"

class CDocOb;
class CLine2;
class IPlug;
class ug_base;

// A container's child list as the walks see it: modules newest first, then wires oldest first.
class IDocObContainer {
 public:
  virtual ~IDocObContainer() = default;
  virtual const std::vector<CDocOb*>& GetChildList() = 0;
};

class it_doc_ob : public Iterator {
 public:
  explicit it_doc_ob(IDocObContainer* container) : container_(container) {}
  void First() override;
  void Next() override;
  bool IsDone() override;
  CDocOb* CurrentItem();

 private:
  IDocObContainer* container_;
  std::size_t position_ = 0;
  bool started_ = false;
};

class it_doc_ob_recursive : public Iterator {
 public:
  explicit it_doc_ob_recursive(IDocObContainer* root) : root_(root) {}
  void First() override;
  void Next() override;
  bool IsDone() override { return stack_.empty(); }
  CDocOb* CurrentItem();

 private:
  void PopDone();

  IDocObContainer* root_;
  std::vector<std::unique_ptr<it_doc_ob>> stack_;
};

class it_plug_destinations {
 public:
  explicit it_plug_destinations(IPlug* start) : start_(start) {}
  void First();
  void Next();
  bool IsDone() const { return frames_.empty(); }
  IPlug* CurrentItem() const;

 private:
  struct Frame {
    IPlug* plug;
    std::size_t position;  // the next wire
    IPlug* far_end;
  };
  void TakeWire(Frame& frame);
  void Resolve();

  IPlug* start_;
  std::vector<Frame> frames_;
  std::unordered_set<IPlug*> entered_;  // plugs whose wires were walked
};

class it_ug_clones : public GenericIterator<ug_base*> {
 public:
  explicit it_ug_clones(ug_base* start) : start_(start) {}
  void First() override { current_ = start_; }
  void Next() override;
  bool IsDone() override { return current_ == nullptr; }
  ug_base* CurrentItem() override { return current_; }

 private:
  ug_base* start_;
  ug_base* current_ = nullptr;
  std::size_t steps_ = 0;
};
