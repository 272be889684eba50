// Turns the outcome of a call to the platform into LevelDB's form.

#pragma once

#include <leveldb/status.h>

#include <system_error>

namespace leveldb::Win32 {

// OK, or an IOError that names `subject` and gives the system's own text.
inline Status ToStatus(std::error_code error, const Slice& subject) {
  return error ? Status::IOError(subject, error.message()) : Status::OK();
}

// The same, with a fixed text.
inline Status ToStatus(std::error_code error, const Slice& subject, const Slice& text) {
  return error ? Status::IOError(subject, text) : Status::OK();
}

}  // namespace leveldb::Win32
