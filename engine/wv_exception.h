// WvException: what the graph build throws when a design cannot be run. Code 1 is a feedback
// path; `first` and `second` are the two run-time modules on it (the same module twice when a
// module feeds itself). Thrown and caught while the engine is built, never on the audio thread.
#pragma once

#include <exception>

class ug_base;

class WvException : public std::exception {
 public:
  static constexpr int kFeedbackPath = 1;

  WvException(int error_code, ug_base* first_module, ug_base* second_module)
      : code(error_code), first(first_module), second(second_module) {}
  WvException(const WvException&) = default;
  ~WvException() override = default;
  const char* what() const noexcept override {
    return code == kFeedbackPath ? "feedback path" : "graph error";
  }

  int code;
  ug_base* first;
  ug_base* second;
};
