// The walking protocol shared by the design-tree walks and the enum-list iterator.
#pragma once

class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool IsDone() = 0;
};

template <typename T>
class GenericIterator : public Iterator {
 public:
  virtual T CurrentItem() = 0;
};
