/*
 * Reads big-endian integers and byte runs from a seekable stream through one buffered window.
 * position_ is kept apart from the stream's own offset, and hold refills the window there on a
 * miss. A failed read sets failed_, after which be and bytes refuse further reads.
 */
#include "comp/zu/mp4/parser/input.h"

#include <algorithm>
#include <cstring>

namespace vimo::zu::mp4::v1::parser {

Input::Input(std::istream& stream) : stream_(stream) {
  if (!stream_) {
    failed_ = true;
    return;
  }
  const std::streampos here = stream_.tellg();
  stream_.seekg(0, std::ios::end);
  const std::streampos last = stream_.tellg();
  stream_.seekg(here);
  if (here < 0 || last < 0 || !stream_) {
    failed_ = true;
    return;
  }
  position_ = static_cast<uint64_t>(here);
  end_ = static_cast<uint64_t>(last);
}

// The end itself is a valid position. The stream is not moved here; the next read that needs it
// seeks.
bool Input::seek(uint64_t position) {
  if (position > end_) {
    failed_ = true;
    return false;
  }
  position_ = position;
  return true;
}

// With a window of 50 bytes from 100, position 120 serves n up to 30, and 31 refills from 120.
bool Input::hold(uint64_t n) {
  if (position_ >= window_start_ && position_ - window_start_ <= window_held_ &&
      n <= window_held_ - (position_ - window_start_))
    return true;
  // The window never reaches past the measured end.
  if (n > kWindow) return false;
  const uint64_t want = std::min(kWindow, end_ - position_);
  if (window_ == nullptr) window_.reset(new char[kWindow]);
  window_start_ = position_;
  window_held_ = 0;
  // An earlier read may have left error bits set, which would make seekg fail.
  stream_.clear();
  if (!stream_.seekg(static_cast<std::streamoff>(position_))) return false;
  stream_.read(window_.get(), static_cast<std::streamsize>(want));
  window_held_ = static_cast<uint64_t>(stream_.gcount());
  return n <= window_held_;
}

uint64_t Input::be(uint32_t width) {
  if (failed_ || remaining() < width) {
    failed_ = true;
    return 0;
  }
  if (!hold(width)) {
    failed_ = true;
    return 0;
  }
  const char* raw = window_.get() + (position_ - window_start_);
  position_ += width;
  uint64_t value = 0;
  // The cast stops a signed char from spreading its sign bits; bytes 1 and 2 give 258.
  for (uint32_t i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(raw[i]);
  return value;
}

bool Input::bytes(uint64_t n, std::vector<uint8_t>& out) {
  out.clear();
  if (failed_ || remaining() < n) {
    failed_ = true;
    return false;
  }
  out.resize(n);
  if (n > kWindow) {
    // Read as they are, around the window.
    stream_.clear();
    if (!stream_.seekg(static_cast<std::streamoff>(position_)) ||
        !stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n))) {
      out.clear();
      failed_ = true;
      return false;
    }
  } else if (n > 0) {
    if (!hold(n)) {
      out.clear();
      failed_ = true;
      return false;
    }
    std::memcpy(out.data(), window_.get() + (position_ - window_start_), n);
  }
  position_ += n;
  return true;
}

}  // namespace vimo::zu::mp4::v1::parser
