/*
 * Runs one command at a time and turns any exception it throws into a failure text passed to the
 * callback.
 */
#include "command_runner.h"

#include <exception>
#include <new>

bool CommandRunner::Run(const std::function<void()> &command) {
  if (running_) return false;
  running_ = true;
  // Clears the flag however the command ends, so the next Run is accepted.
  struct Release {
    bool &flag;
    ~Release() { flag = false; }
  } release{running_};
  try {
    command();
  } catch (const std::bad_alloc &) {
    onFailure_("Out of memory.");
  } catch (const std::exception &e) {
    onFailure_(e.what());
  } catch (...) {
    onFailure_("Unexpected error.");
  }
  return true;
}
