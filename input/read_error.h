#pragma once

#include <stdexcept>

// A data file that cannot be read: missing, unreadable, or not a file of the
// kind it claims to be. The Open command reports it to the user.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
