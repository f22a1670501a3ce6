#pragma once
// Per-block profiler of an encode: how long each named processing stage takes
// for each block of samples, and how long encoded output lags behind the
// input. Measurements go to semicolon-separated CSV files (one per block name
// plus "write_read_latency.csv"); destruction writes gnuplot scripts that plot
// them.
//
// Profiling never disturbs an encode: no operation throws, and failures to
// create the output directory or to write a file are printed on standard
// error and kept as status(), never returned as a failed call.
//
// No lock: calls on one instance must be serialised by the caller;
// SharedBlocks is the one that threads share.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/std/return_code.h"

namespace vimo::profile {

// Same fields and order as the encoder's sample-range record.
struct SampleRange {
  int64_t start;
  int64_t stop;
  uint64_t sample_rate;
};

// True when the path is an existing directory, ends with a separator, is only
// a root, or its last component is "." or "..".
[[nodiscard]] bool names_directory(const std::filesystem::path& path);

// The file inside `base` when base names a directory; otherwise base acts as a
// file-name prefix: "C:/prof/run1_" + "enc.csv" -> "C:/prof/run1_enc.csv".
std::filesystem::path output_path(const std::filesystem::path& base, const std::string& file_name);

// The bit rate in kbit/s of `bytes` over the range, in single precision:
// floor(bytes x 8 / 1000 / ((stop - start) / sample rate)), capped at the
// largest 32-bit value. None for an empty range or a rate of 0.
std::optional<uint32_t> bit_rate_kbps(uint64_t bytes, const SampleRange& range);

// The multiples of `step` inside [range.start, range.stop): 1000..3000 with
// step 1024 gives 1024 and 2048.
std::vector<int64_t> sample_ticks(const SampleRange& range, int64_t step);

class Blocks {
 public:
  // Monotonic clock reading in nanoseconds.
  using Now = std::function<int64_t()>;

  struct Block {
    int64_t start;
    int64_t stop;
    uint64_t sample_rate;
    int64_t start_time;
    std::optional<int64_t> stop_time;
    std::optional<uint32_t> blob_bit_rate_kbps;
  };

  struct CsvFile {
    std::filesystem::path path;
    std::ofstream stream;
  };

  // Prepares the output directory (created with its parents when missing).
  explicit Blocks(std::filesystem::path path, Now now = {});
  // Writes the remaining rows and every gnuplot script.
  ~Blocks();
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // Starts timing a block of the named stage; always true.
  [[nodiscard]] bool start(const std::string& name, const SampleRange& range);
  // Stops the oldest block of the name whose range lies inside `range` and
  // writes every row that is ready; false when no block matches.
  [[nodiscard]] bool stop(const std::string& name, const SampleRange& range, std::optional<uint32_t> bit_rate_kbps);
  // Logs an input write; always true.
  [[nodiscard]] bool on_write(const SampleRange& range);
  // Writes the latency rows of every logged write that the read position has
  // passed. Always true so that a read never fails for profiling's sake; a
  // file that cannot be written shows in status().
  [[nodiscard]] bool write_global_csv_(int64_t read_position);

  // 0, or the code of the first failure to prepare the directory or to write
  // an output file.
  vimo_ReturnCode_t status() const { return status_; }

 private:
  void prepare_dir_();
  [[nodiscard]] bool flush_();
  void write_internal_gnuplot_(const std::filesystem::path& script, const std::string& image_name);
  void write_read_gnuplot_(const std::filesystem::path& script);
  void write_diff_gnuplots_(const std::filesystem::path& prefix);
  void fail_();

  std::map<std::string, std::deque<Block>> blocks_;
  std::map<std::string, CsvFile> csv_files_;
  std::map<std::string, int64_t> last_stop_;
  std::filesystem::path path_;
  std::string separator_;
  std::deque<Block> writes_;
  int64_t sample_step_;
  CsvFile global_csv_;
  Now now_;
  bool global_failed_ = false;
  vimo_ReturnCode_t status_ = VIMO_RC_OK;
};

// One Blocks for all threads of an encode (the caller's writes and reads, the
// workers' block starts and stops): every call takes the one lock. An encode
// that does not profile has no instance and takes no lock. A call that fails
// (no matching block, no memory) answers false and never throws.
class SharedBlocks {
 public:
  explicit SharedBlocks(std::filesystem::path path, Blocks::Now now = {});
  SharedBlocks(const SharedBlocks&) = delete;
  SharedBlocks& operator=(const SharedBlocks&) = delete;

  [[nodiscard]] bool start(const std::string& name, const SampleRange& range);
  [[nodiscard]] bool stop(const std::string& name, const SampleRange& range, std::optional<uint32_t> bit_rate_kbps);
  [[nodiscard]] bool on_write(const SampleRange& range);
  // The read has reached `read_position` (Blocks::write_global_csv_).
  [[nodiscard]] bool on_read(int64_t read_position);
  vimo_ReturnCode_t status() const;

 private:
  template <class F>
  bool locked_(F&& f);

  mutable std::mutex mutex_;
  Blocks blocks_;
};

}  // namespace vimo::profile
