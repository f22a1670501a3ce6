#include "core/io/profile/blocks.h"

#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>
#include <system_error>

namespace vimo::profile {

namespace fs = std::filesystem;

namespace {

// Paths in messages: double quotes around, '"' and '\' escaped with '\'.
std::string quoted(const fs::path& path) {
  std::ostringstream out;
  out << std::quoted(path.string());
  return out.str();
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

float ms_from_ns(int64_t ns) { return static_cast<float>(ns) / 1000000.0f; }

std::string blanks_for_underscores(std::string text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
  return text;
}

// The CSV path relative to the script's folder (both resolved as far as they
// exist); the path as stored when that cannot be worked out.
std::string relative_to(const fs::path& file, const fs::path& directory) {
  std::error_code ec;
  const fs::path rel = fs::relative(file, directory.empty() ? fs::path(".") : directory, ec);
  return (ec || rel.empty()) ? file.string() : rel.string();
}

bool open_script(std::ofstream& out, const fs::path& script) {
  out.open(script, std::ios::out | std::ios::trunc);
  if (out.is_open()) return true;
  std::cerr << "Could not open gnuplot script for writing." << std::endl;
  return false;
}

}  // namespace

bool names_directory(const fs::path& path) {
  const fs::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return true;
  std::error_code ec;
  return fs::is_directory(path, ec);
}

fs::path output_path(const fs::path& base, const std::string& file_name) {
  if (names_directory(base)) return base / file_name;
  return base.parent_path() / (base.filename().string() + file_name);
}

std::optional<uint32_t> bit_rate_kbps(uint64_t bytes, const SampleRange& range) {
  if (range.stop <= range.start || range.sample_rate == 0) return std::nullopt;
  const float seconds =
      static_cast<float>(static_cast<uint64_t>(range.stop - range.start)) / static_cast<float>(range.sample_rate);
  const float kbps = std::floor(static_cast<float>(bytes * 8) / 1000.0F / seconds);
  if (kbps >= 4294967296.0F) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(kbps);
}

std::vector<int64_t> sample_ticks(const SampleRange& range, int64_t step) {
  std::vector<int64_t> ticks;
  if (step <= 0) return ticks;
  const int64_t raised = range.start - 1 + step;
  for (int64_t tick = raised - raised % step; tick < range.stop; tick += step) ticks.push_back(tick);
  return ticks;
}

Blocks::Blocks(fs::path path, Now now)
    : path_(std::move(path)), separator_(";"), sample_step_(1024), now_(now ? std::move(now) : Now(steady_now_ns)) {
  prepare_dir_();
}

void Blocks::fail_() {
  if (status_ == VIMO_RC_OK) status_ = VIMO_RC_ERROR;
}

void Blocks::prepare_dir_() {
  const fs::path dir = names_directory(path_) ? path_ : path_.parent_path();
  if (dir.empty()) return;  // a bare prefix: the current directory
  std::error_code ec;
  const bool exists = fs::exists(dir, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    std::cerr << "Error: profile::Blocks::prepare_dir_(): cannot check directory " << quoted(dir) << ": "
              << ec.message() << std::endl;
    fail_();
    return;
  }
  if (exists) return;
  std::cout << "dir: " << quoted(dir) << std::endl;
  const bool created = fs::create_directories(dir, ec);
  if (ec) {
    std::cerr << "Error: profile::Blocks::prepare_dir_(): create_directories failed for " << quoted(dir) << ": "
              << ec.message() << std::endl;
    fail_();
  } else if (!created) {
    std::cerr << "WARNING: profile::Blocks::prepare_dir_(): could not create directory " << quoted(dir) << std::endl;
  }
}

bool Blocks::start(const std::string& name, const SampleRange& range) {
  const int64_t time = now_();
  blocks_[name].push_back(Block{range.start, range.stop, range.sample_rate, time, std::nullopt, std::nullopt});
  return true;
}

bool Blocks::stop(const std::string& name, const SampleRange& range, std::optional<uint32_t> bit_rate_kbps) {
  const auto queue = blocks_.find(name);
  if (queue == blocks_.end()) return false;
  for (Block& block : queue->second) {
    if (range.start <= block.start && block.stop <= range.stop) {
      block.stop_time = now_();
      block.blob_bit_rate_kbps = bit_rate_kbps;
      (void)flush_();  // best effort: a profile that cannot be written never stops the encode
      return true;
    }
  }
  return false;
}

bool Blocks::flush_() {
  for (auto& [name, queue] : blocks_) {
    while (!queue.empty()) {
      const Block& block = queue.front();
      if (!block.stop_time) break;
      CsvFile& csv = csv_files_[name];
      if (!csv.stream.is_open()) {
        csv.path = output_path(path_, name + ".csv");
        std::cout << "-> profile::Blocks writing CVSV data to " << quoted(csv.path) << std::endl;
        csv.stream.open(csv.path, std::ios::out | std::ios::trunc);
        if (!csv.stream.is_open()) {
          std::cerr << "Error: failed to open: '" << quoted(csv.path) << "' with length: " << csv.path.string().size()
                    << std::endl;
          fail_();
          return false;
        }
        csv.stream << std::fixed << std::setprecision(3);
        const std::string& s = separator_;
        csv.stream << "start" << s << "stop" << s << "block_time_ms" << s << "execution_time_ms" << s
                   << "execution_time_ratio" << s << "diff_time_prev_block_ms";
        if (block.blob_bit_rate_kbps) csv.stream << s << "blob_bit_rate_kbps";
        csv.stream << '\n';
      }
      if (!csv.stream.good()) {
        fail_();
        return false;
      }
      const float block_time_ms = static_cast<float>(static_cast<uint64_t>(block.stop - block.start)) /
                                  static_cast<float>(block.sample_rate) * 1000.0f;
      const float execution_time_ms = ms_from_ns(*block.stop_time - block.start_time);
      const float ratio = execution_time_ms / block_time_ms * 100.0f;
      int64_t& last = last_stop_[name];
      const int64_t previous = last != 0 ? last : *block.stop_time;
      const float diff_ms = ms_from_ns(*block.stop_time - previous);
      last = *block.stop_time;
      const std::string& s = separator_;
      csv.stream << block.start << s << block.stop << s << block_time_ms << s << execution_time_ms << s << ratio << s
                 << diff_ms;
      if (block.blob_bit_rate_kbps) csv.stream << s << *block.blob_bit_rate_kbps;
      csv.stream << std::endl;
      queue.pop_front();
    }
  }
  return true;
}

bool Blocks::on_write(const SampleRange& range) {
  writes_.push_back(Block{range.start, range.stop, range.sample_rate, now_(), std::nullopt, std::nullopt});
  return true;
}

bool Blocks::write_global_csv_(int64_t read_position) {
  const int64_t now = now_();
  while (!writes_.empty() && writes_.front().start < read_position) {
    const Block& entry = writes_.front();
    for (int64_t position : sample_ticks({entry.start, entry.stop, entry.sample_rate}, sample_step_)) {
      if (global_failed_) break;
      if (!global_csv_.stream.is_open()) {
        global_csv_.path = output_path(path_, "write_read_latency.csv");
        std::cout << "-> profile::Blocks writing global read/write CVS data to " << quoted(global_csv_.path)
                  << std::endl;
        global_csv_.stream.open(global_csv_.path, std::ios::out | std::ios::trunc);
        if (!global_csv_.stream.good()) {
          // Reported once; later reads skip the table instead of failing.
          std::cerr << "Error: failed to open: '" << quoted(global_csv_.path) << "'" << std::endl;
          global_failed_ = true;
          fail_();
          break;
        }
        global_csv_.stream << std::fixed << std::setprecision(4);
        global_csv_.stream << "sample_ix" << separator_ << "sample_time_s" << separator_ << "processing_time_ms"
                           << '\n';
      }
      const float sample_time_s = static_cast<float>(position) / static_cast<float>(entry.sample_rate);
      global_csv_.stream << position << separator_ << sample_time_s << separator_ << ms_from_ns(now - entry.start_time)
                         << std::endl;
    }
    writes_.pop_front();
  }
  return true;
}

void Blocks::write_internal_gnuplot_(const fs::path& script, const std::string& image_name) {
  if (csv_files_.empty()) {
    std::cerr << "WARNING: no profile Blocks data was collected, no gnuplot script will be generated" << std::endl;
    return;
  }
  std::ofstream out;
  if (!open_script(out, script)) return;
  const std::size_t rows = blocks_.size() + 1;
  const std::size_t height = rows * 400;
  const float margin = 150.0f / static_cast<float>(height);
  const fs::path dir = script.parent_path();
  out << "set datafile separator \"" << separator_ << "\"\n";
  out << "set terminal pngcairo size " << 1800 << "," << height << "\n";
  out << "set output '" << image_name << "'\n\n";
  out << "set multiplot layout " << rows << ",1 title \"Block durations\" margins 0.05,0.95," << margin << ","
      << (1.0f - margin) << " spacing 0.1,0.1\n\n";
  for (const auto& [name, csv] : csv_files_) {
    const std::string title = blanks_for_underscores(name);
    const std::string rel = relative_to(csv.path, dir);
    out << "set title \"" << title << "\"\n";
    out << "set xlabel \"Block index\"\n";
    out << "set ylabel \"Duration (ms)\"\n";
    out << "stats '" << csv.path.string() << "' using 4 nooutput\n";
    out << "set xrange [0:STATS_records]\n";
    out << "plot \\\n";
    out << "    '" << rel << "' using 0:3 with lines title '" << title << " block time', \\\n";
    out << "    '" << rel << "' using 0:4 with lines title '" << title << " process time'\n\n";
  }
  out << "set style data boxplot\n";
  out << "set style boxplot "
      << "nooutliers"
      << " pointtype 7\n";
  out << "set style fill solid 0.5\n";
  out << "set boxwidth 0.5\n\n";
  out << "set title \"Boxplot\"\n";
  out << "set ylabel \"Duration (ms)\"\n";
  out << "set xrange[0:" << rows << "]\n";
  out << "set xtics (";
  std::ostringstream ticks;
  std::ostringstream plots;
  std::size_t k = 1;
  for (const auto& [name, csv] : csv_files_) {
    const std::string label = blanks_for_underscores(csv.path.stem().string());
    ticks << "'" << label << "' " << k << ", ";
    plots << "'" << relative_to(csv.path, dir) << "' using (" << k << "):" << 4 << " title '" << label << "', ";
    ++k;
  }
  // Both lists end in ", ", which the script does not want.
  const std::string tick_text = ticks.str();
  const std::string plot_text = plots.str();
  out << tick_text.substr(0, tick_text.size() - 2) << ")\n\n";
  out << "plot " << plot_text.substr(0, plot_text.size() - 2) << "\n";
  out << "unset multiplot\n";
  if (!out.good()) fail_();
}

void Blocks::write_read_gnuplot_(const fs::path& script) {
  std::ofstream out;
  if (!open_script(out, script)) return;
  const fs::path csv = global_csv_.path.empty() ? output_path(path_, "write_read_latency.csv") : global_csv_.path;
  out << "set datafile separator \"" << separator_ << "\"\n";
  out << "set title \"Write audio to Read binary latency\"\n";
  out << "set xlabel \"Content time (s)\"\n";
  out << "set ylabel \"Latency (ms)\"\n";
  out << "set xrange [0:*]\n";
  out << "plot '" << relative_to(csv, script.parent_path())
      << "' using 2:3 with lines title 'time between write audio and read binary, sampled at " << sample_step_
      << " samples', \\\n"
      << "\n"
      << "pause -1"
      << "\n";
  if (!out.good()) fail_();
}

void Blocks::write_diff_gnuplots_(const fs::path& prefix) {
  for (const auto& [name, csv] : csv_files_) {
    const fs::path script = prefix.parent_path() / (prefix.stem().string() + "_" + name + ".gnuplot");
    std::ofstream out;
    if (!open_script(out, script)) return;
    const std::string path = csv.path.string();
    out << "set datafile separator \"" << separator_ << "\"\n";
    out << "set title 'Block time vs Diff time current vs prev block'\n";
    out << "set xlabel 'Block index'\n";
    out << "set ylabel 'Duration (ms)'\n";
    out << "set xrange [0:*]\n";
    out << "plot '" << path << "' using 0:3 with lines title 'block time', \\" << '\n';
    out << "     '" << path << "' using 0:6 with lines title 'diff time current vs prev block'\n";
    out << "pause -1\n";
    if (!out.good()) fail_();
  }
}

Blocks::~Blocks() {
  // Profiling output is best effort: nothing may escape a destructor that runs
  // while an encoder is torn down.
  try {
    (void)flush_();
    for (auto& [name, csv] : csv_files_) csv.stream.close();
    std::size_t queued = 0;
    for (const auto& [name, queue] : blocks_) queued += queue.size();
    if (queued > 0) {
      std::cerr << "WARNING: Blocks::~Blocks(): " << queued << " blocks were not flushed" << std::endl;
    }
    const fs::path internal = output_path(path_, "internal.gnuplot");
    std::cout << "-> profile::Blocks internal gnuplot: '" << quoted(internal) << "'" << std::endl;
    write_internal_gnuplot_(internal, "internal.png");
    const fs::path read = output_path(path_, "write_read_latency.gnuplot");
    std::cout << "-> profile::Blocks write read gnuplot: '" << quoted(read) << "'" << std::endl;
    write_read_gnuplot_(read);
    write_diff_gnuplots_(output_path(path_, "diff_time_current_vs_prev_block_"));
    global_csv_.stream.close();
  } catch (...) {
    std::cerr << "Error: profile::Blocks::~Blocks(): profiling output is incomplete" << std::endl;
  }
}

SharedBlocks::SharedBlocks(fs::path path, Blocks::Now now) : blocks_(std::move(path), std::move(now)) {}

template <class F>
bool SharedBlocks::locked_(F&& f) {
  try {
    std::lock_guard<std::mutex> guard(mutex_);
    return f(blocks_);
  } catch (...) {
    // Profiling never stops an encode: a row lost for want of memory is all.
    return false;
  }
}

bool SharedBlocks::start(const std::string& name, const SampleRange& range) {
  return locked_([&](Blocks& b) { return b.start(name, range); });
}

bool SharedBlocks::stop(const std::string& name, const SampleRange& range, std::optional<uint32_t> bit_rate_kbps) {
  return locked_([&](Blocks& b) { return b.stop(name, range, bit_rate_kbps); });
}

bool SharedBlocks::on_write(const SampleRange& range) {
  return locked_([&](Blocks& b) { return b.on_write(range); });
}

bool SharedBlocks::on_read(int64_t read_position) {
  return locked_([&](Blocks& b) { return b.write_global_csv_(read_position); });
}

vimo_ReturnCode_t SharedBlocks::status() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return blocks_.status();
}

}  // namespace vimo::profile
