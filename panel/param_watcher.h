// A mix-in for controls and labels that watch one design parameter (a generic_parameter, which
// is a Notifier) and react to its notifications: 31 value changed (data 0 or 1), 37 range or
// list changed, 38 editable state changed, 8 the parameter goes away (the watcher then watches
// nothing).
//
// GUI thread only.
#pragma once

#include "document/notifier.h"

class generic_parameter;
class ParamWatcher;

// The watcher's subscription: the Notifiable attached to the watched parameter.
class ParamWatcherHelper final : public Notifiable {
 public:
  explicit ParamWatcherHelper(ParamWatcher* watcher) : watcher_(watcher) {}
  void OnNotify(Notifier* sender, int code, void* data) override;

 private:
  ParamWatcher* watcher_;
};

class ParamWatcher {
 public:
  ParamWatcher() = default;
  ParamWatcher(const ParamWatcher&) = delete;
  ParamWatcher& operator=(const ParamWatcher&) = delete;
  // Leaves the watched parameter.
  virtual ~ParamWatcher();

  // The watched parameter's value changed.
  virtual void OnParameterChanged() = 0;
  // Its range or enum list changed (37).
  virtual void OnParameterRangeChanged() {}
  // Its editable state changed (38).
  virtual void OnParameterNotify38() {}

  // Leaves the parameter watched before, then watches `parameter`; a parameter (not null) is
  // told at once through OnParameterChanged.
  void SetParameter(generic_parameter* parameter);
  generic_parameter* GetParameter() const { return parameter_; }

 private:
  friend class ParamWatcherHelper;
  generic_parameter* parameter_ = nullptr;
  ParamWatcherHelper subscription_{this};
};
