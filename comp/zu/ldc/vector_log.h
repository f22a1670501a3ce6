#pragma once
// Debug tables of the LDC vector coder. When the "ldc" logger has an enabled
// file sink, every vector written through encode_logged is also recorded in
// three append-only binary tables beside the log: the values, the
// constraints they were coded under, and the bits written. A developer can
// replay or check the coder offline from them. Disabled, nothing is recorded
// and coding is unaffected.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "comp/zu/ldc/vector_encode.h"

namespace vimo::binary {

// An append-only table file: an 8-byte header holding the offset of the
// index (0 until the table is closed), the elements back to back, then the
// index: the element count (u32 little-endian) and each element's size as a
// big-endian base-128 number (high bit set on every byte but the last).
class OTable {
 public:
  static constexpr uint64_t kMaxElementSize = 0xFFFFFFFEull;

  OTable() = default;
  OTable(const OTable&) = delete;
  OTable& operator=(const OTable&) = delete;
  // Writes the index when the table is still open.
  ~OTable();

  // Opens (replacing) the file and writes the zero header; false when the
  // file cannot be opened (the table then stays closed).
  [[nodiscard]] bool open(const std::string& path);
  [[nodiscard]] bool good() const { return stream_ && stream_->good(); }
  // Appends one element's bytes and registers it.
  [[nodiscard]] bool append(std::span<const uint8_t> bytes);
  // Registers an element already written at `start`; refuses a size above
  // kMaxElementSize (with a message on standard output) and an element that
  // does not start where the previous one ended (the first at 8).
  [[nodiscard]] bool append_element(uint64_t start, uint64_t size);
  // Writes the index and patches the header; the write position returns to
  // the index start.
  [[nodiscard]] bool write_index();
  // Writes the index and releases the file.
  void close();

  const std::string& path() const { return path_; }

 private:
  struct Entry {
    uint64_t start;
    uint64_t size;
  };
  std::unique_ptr<std::ofstream> stream_;
  std::vector<Entry> index_;
  std::string path_;
};

// The index's size field of one element: 7 bits a byte, most significant
// group first.
std::vector<uint8_t> base128_be(uint64_t size);

}  // namespace vimo::binary

namespace vimo::zu::ldc::vector::encoder {

class Logger {
 public:
  // The process-wide logger, created on first use from the "ldc" logger of
  // the installed log configuration: enabled when it has an enabled file
  // sink, the tables then in that sink's folder.
  static Logger& instance();
  // A logger writing its tables into `directory` (empty: disabled).
  explicit Logger(const std::optional<std::string>& directory);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  [[nodiscard]] bool is_enabled() const { return enabled_; }
  // One element in each table for the vector written between bits p0 and p1
  // of `writer`. The three appends hold one lock, so the tables stay in step
  // when jobs code concurrently.
  [[nodiscard]] bool record(std::span<const int32_t> values, bool is_signed, const Coding& coding,
                            const BitWriter& writer, uint64_t p0, uint64_t p1);

  const binary::OTable& data() const { return data_; }
  const binary::OTable& constraints() const { return constraints_; }
  const binary::OTable& encoded() const { return encoded_; }
  // Writes the indexes and closes the tables (as the process end does).
  void close();

 private:
  bool enabled_ = false;
  std::mutex mutex_;  // guards the three tables and the scratch
  binary::OTable data_;
  binary::OTable constraints_;
  binary::OTable encoded_;
  std::vector<uint8_t> scratch_;
};

// The table path: the folder, "/" unless it ends with one, the name with
// '\' turned into '/', then ".bin".
std::string table_path(const std::string& directory, const std::string& name);

// The constraints element of a vector (bits, least significant first,
// padded to whole bytes).
[[nodiscard]] bool constraints_element(const Coding::Recorded& recorded, uint64_t count, bool is_signed,
                                       schema::BitWriter& out);

// write_data, plus one row in each debug table when they are enabled and
// the coding carries what its search was given.
[[nodiscard]] bool encode_logged(std::span<const int32_t> values, bool is_signed, const Coding& coding,
                                 BitWriter& writer);

}  // namespace vimo::zu::ldc::vector::encoder
