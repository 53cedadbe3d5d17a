#pragma once

#include <functional>

// Runs the main window's commands one at a time. Long commands let pending
// messages through, so a click or shortcut could otherwise start a second
// command inside the first. A failure ends in an error box with its text,
// never in an exception leaving a slot (which would end the program).
class CommandRunner {
 public:
  // `onFailure` gets the failure's text after the window went back to idle.
  explicit CommandRunner(std::function<void(const char *)> onFailure) : onFailure_(std::move(onFailure)) {}

  bool Running() const { return running_; }
  // False (nothing done) when another command runs.
  bool Run(const std::function<void()> &command);

 private:
  std::function<void(const char *)> onFailure_;
  bool running_ = false;
};
