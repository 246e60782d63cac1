/*
 * Routes a parameter's notifications to the watcher's handlers through one subscription.
 * SetParameter and the destructor detach it, and the going-away code clears the pointer so neither
 * touches a dead parameter.
 */
#include "panel/param_watcher.h"

#include "document/generic_parameter.h"

void ParamWatcherHelper::OnNotify(Notifier* sender, int code, void*) {
  switch (code) {
    case kParameterGoingAway:
      // A different sender leaves the current parameter watched.
      if (sender == watcher_->parameter_) watcher_->parameter_ = nullptr;
      // A dying notifier repeats code 8 until its observers have left.
      if (sender != nullptr) sender->Detach(this);
      break;
    case kParameterValueChanged:
      watcher_->OnParameterChanged();
      break;
    case kParameterRangeChanged:
      watcher_->OnParameterRangeChanged();
      break;
    case 38:
      watcher_->OnParameterNotify38();
      break;
    default:
      break;
  }
}

ParamWatcher::~ParamWatcher() {
  if (parameter_ != nullptr) parameter_->Detach(&subscription_);
}

void ParamWatcher::SetParameter(generic_parameter* parameter) {
  // Detaching first keeps the subscription single even when the same parameter is set again.
  if (parameter_ != nullptr) parameter_->Detach(&subscription_);
  parameter_ = parameter;
  if (parameter_ == nullptr) return;
  parameter_->Attach(&subscription_);
  OnParameterChanged();
}
