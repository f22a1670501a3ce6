/*
 * Writes a file through a buffer and keeps the first failure until the next open. The last `held_`
 * bytes before `position_` are still in the buffer, so the descriptor stands at `position_ -
 * held_`; seek and close flush first to keep that true.
 */
#include "comp/zu/mp4/writer/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vimo::zu::mp4::writer {

// Only the first letter of `mode` counts: 'a' appends, anything else truncates. A file still open
// is closed first and its result dropped.
bool OutputFile::open(const std::filesystem::path& path, const char* mode) {
  (void)close();
  const bool append = mode[0] == 'a';
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  ok_ = fd_ >= 0;
  held_ = 0;
  position_ = 0;
  if (ok_ && !buffer_) buffer_.reset(static_cast<char*>(::operator new[](kBufferBytes, std::align_val_t{kPageBytes})));
  if (ok_ && append) {
    // Appending starts the position at the file's end, so a 5-byte file puts its next byte at
    // place 5 of the buffer.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    ok_ = end >= 0;
    position_ = end < 0 ? 0 : static_cast<uint64_t>(end);
  }
  return ok_;
}

bool OutputFile::put(const char* data, uint64_t size) {
  while (size != 0) {
    // The system may take fewer bytes than asked, so the loop goes on with the rest.
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

bool OutputFile::write(const void* data, uint64_t size) {
  if (!good()) return false;
  const char* from = static_cast<const char*>(data);
  while (size != 0) {
    // What fills no buffer of its own goes out as it is, without a copy.
    if (held_ == 0 && size >= kBufferBytes) {
      position_ += size;
      ok_ = put(from, size);
      return ok_;
    }
    // A byte's place in the buffer is its place in the file modulo the
    // buffer's size (see kBufferBytes).
    const std::size_t at = static_cast<std::size_t>(position_ % kBufferBytes);
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(size, kBufferBytes - at));
    std::memcpy(buffer_.get() + at, from, take);
    held_ += take;
    position_ += take;
    from += take;
    size -= take;
    // Flushing at the edge keeps the held bytes in one run that never wraps. At position 65530, 10
    // bytes split into 6, a flush, and 4 at the buffer's start.
    if (at + take == kBufferBytes && !flush()) return false;
  }
  return true;
}

bool OutputFile::seek(uint64_t position) {
  if (!flush()) return false;
  if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) ok_ = false;
  position_ = position;
  return ok_;
}

bool OutputFile::flush() {
  if (!good()) return false;
  // The run's start is computed before the modulo: at position 65536 with 100 held it is 65436.
  if (held_ != 0) ok_ = put(buffer_.get() + (position_ - held_) % kBufferBytes, held_);
  held_ = 0;
  return ok_;
}

bool OutputFile::close() {
  if (fd_ < 0) return false;
  // Fails if an earlier step did, so close reports that failure too.
  const bool flushed = flush();
  // A failed close leaves the descriptor closed all the same: it is not
  // retried.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  const bool result = flushed && closed;
  ok_ = false;
  return result;
}

bool write_whole_file(const std::filesystem::path& path, const void* data, uint64_t size, const void* more,
                      uint64_t more_size) {
  OutputFile file;
  if (!file.open(path, "wb")) return false;
  const bool written = file.write(data, size) && file.write(more, more_size);
  return file.close() && written;
}

}  // namespace vimo::zu::mp4::writer
