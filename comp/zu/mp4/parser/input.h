#pragma once
// A bounded big-endian reader over a seekable byte stream. The stream's
// length is measured once; a read that would run past it reads nothing and
// leaves the reader failed, so a short file never turns into zero fields.
// The stream is read through a window of its own: the fields of a box tree
// lie close together, and a seek on the stream itself (one per box) drops
// the stream's buffer and reads it again, a system call for every box of a
// file and a stream call for every field.

#include <cstdint>
#include <istream>
#include <memory>
#include <vector>

namespace vimo::zu::mp4::v1::parser {

class Input {
 public:
  // Measures the stream from its start to its end; the position is kept.
  explicit Input(std::istream& stream);

  uint64_t position() const { return position_; }
  uint64_t end() const { return end_; }
  uint64_t remaining() const { return position_ < end_ ? end_ - position_ : 0; }
  bool failed() const { return failed_; }

  // Moves to `position`; a position beyond the end fails and stays put.
  bool seek(uint64_t position);
  bool skip(uint64_t n) { return n <= remaining() ? seek(position_ + n) : (failed_ = true, false); }

  uint8_t u8() { return static_cast<uint8_t>(be(1)); }
  uint16_t u16() { return static_cast<uint16_t>(be(2)); }
  uint32_t u32() { return static_cast<uint32_t>(be(4)); }
  uint64_t u64() { return be(8); }
  // Reads n bytes; fewer left gives false, an empty `out` and a failed reader.
  bool bytes(uint64_t n, std::vector<uint8_t>& out);

 private:
  uint64_t be(uint32_t width);
  // Whether the window holds the n bytes at the position, read in when it
  // does not.
  bool hold(uint64_t n);

  // A box tree's header boxes fit in one window; the window is not cleared
  // before a read fills it (a cleared one would be written twice).
  static constexpr uint64_t kWindow = uint64_t{1} << 14;

  std::istream& stream_;
  uint64_t position_ = 0;
  uint64_t end_ = 0;
  bool failed_ = false;
  std::unique_ptr<char[]> window_;
  uint64_t window_start_ = 0;
  uint64_t window_held_ = 0;  // bytes of the window read from window_start_
};

}  // namespace vimo::zu::mp4::v1::parser
