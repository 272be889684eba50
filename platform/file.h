#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// An open file, closed on destruction. Paths are UTF-8 with "/". Only ReadAt may be called from
// several threads at once. A file opened for writing is made its owner's alone (private_file.h),
// unless it was reached through a link, or has another name too: neither changes its mode.
class File {
 public:
  enum class Mode {
    READ,
    // For reading and writing; the file is created if it is missing.
    UPDATE,
    // As UPDATE, but always a new, empty file. One that had the name is unlinked, not truncated,
    // which would crash a process that has it mapped.
    REPLACE,
    // For writing, each write at the end even while others write to the file too; the file is
    // created if it is missing.
    APPEND,
  };

  // What the last component of the path may be.
  enum class Entry {
    // Whatever it leads to, through links.
    ANY,
    // A regular file of the folder's own. A link is refused rather than followed, and so is any
    // other kind of file, which is never waited for (as a FIFO would be): it fails with ELOOP or
    // ENOTSUP. One whose kind cannot be looked at fails with the error of that look.
    OWN_FILE,
  };

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();

  [[nodiscard]] std::error_code Open(const std::string& path, Mode mode, Entry entry = Entry::ANY);
  // The file is closed even if this fails. A failure means that written data may be lost.
  [[nodiscard]] std::error_code Close();
  bool is_open() const { return descriptor_ >= 0; }

  // Both fill the buffer, unless the file ends first.
  [[nodiscard]] std::error_code Read(std::span<char> buffer, std::size_t* count);
  [[nodiscard]] std::error_code ReadAt(std::uint64_t offset, std::span<char> buffer,
                                       std::size_t* count) const;
  [[nodiscard]] std::error_code Skip(std::uint64_t count);

  [[nodiscard]] std::error_code Write(std::string_view data);
  // Extends the file over the range, with disk blocks behind it, so that no write to it can find
  // the disk full.
  [[nodiscard]] std::error_code Reserve(std::uint64_t offset, std::uint64_t size);
  [[nodiscard]] std::error_code Truncate(std::uint64_t size);
  [[nodiscard]] std::error_code Sync();

  // Takes the file's lock until Close. Fails at once if another File holds it, in this process or
  // in another, with `std::errc::resource_unavailable_try_again`; any other error is a lock that
  // could not be taken at all, as on a drive that keeps no locks (ENOLCK). Needs a mode that
  // writes.
  [[nodiscard]] std::error_code TryLock();

 private:
  friend class MappedRegion;

  int descriptor_ = -1;
  bool locked_ = false;
};

}  // namespace platform
