#include "comp/zu/mp4/parser/input.h"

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

bool Input::seek(uint64_t position) {
  if (position > end_) {
    failed_ = true;
    return false;
  }
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(position));
  position_ = position;
  return true;
}

uint64_t Input::be(uint32_t width) {
  if (failed_ || remaining() < width) {
    failed_ = true;
    return 0;
  }
  char raw[8];
  if (!stream_.read(raw, width)) {
    failed_ = true;
    return 0;
  }
  position_ += width;
  uint64_t value = 0;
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
  if (n > 0 && !stream_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n))) {
    out.clear();
    failed_ = true;
    return false;
  }
  position_ += n;
  return true;
}

}  // namespace vimo::zu::mp4::v1::parser
