#pragma once

#include <stdexcept>

// A data file that cannot be read: missing, unreadable, or not a file of the
// kind it claims to be. The Open command reports it to the user.
class FileReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The user ended a read with Esc (so far only the xls read, which waits for
// a helper program). Nothing was read; the reader reports it as the column
// check reports its own Esc.
class ReadCancelled : public std::runtime_error {
 public:
  ReadCancelled() : std::runtime_error("Read data from file aborted by user.") {}
};
