// A pin delegate that counts the updates it hears, for tests of who is told what.
#pragma once

#include "values/gui_pin.h"

namespace wvtest {

class UpdateCounter : public IGuiPinUpdateDelegate {
 public:
  explicit UpdateCounter(int* count) : count_(count) {}
  void OnPinUpdate(int) override { ++*count_; }

 private:
  int* count_;
};

}  // namespace wvtest
