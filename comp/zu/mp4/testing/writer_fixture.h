#pragma once
// Test helper for the MP4 writers: a configuration of the sample stream with
// a pinned creation time, deterministic block bytes, file reading, and the
// outside checkers (the box walker script, ffprobe) run as commands.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "comp/zu/mp4/writer/interface.h"
#include "comp/zu/synchro/testing/sample_metadata.h"
#include "core/io/testing/temp_dir.h"
#include "core/std/testing/source_tree.h"

namespace vimo::zu::mp4::testing {

// 2026-01-01 00:00:00 UTC in 100-nanosecond ticks since 1970.
inline constexpr int64_t kCreationTicks = int64_t{1767225600} * 10000000;

inline void configure(writer::Config& config, uint32_t mode, const std::string& path,
                      const synchro::Metadata& metadata) {
  config.set_mode(mode).set_file_name(path).set_stream_info(metadata).set_encoder_version(metadata.encoder_version);
  config.set_creation_time(kCreationTicks);
}

// Block i: `size` bytes counting from i.
inline std::vector<uint8_t> block_bytes(uint64_t i, uint64_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint64_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>(i * 7 + k);
  return bytes;
}

inline ConstByteSpan span_of(const std::vector<uint8_t>& bytes) { return {bytes.data(), bytes.size()}; }

inline std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file(path);
  return {bytes.begin(), bytes.end()};
}

// The box walker script of the source tree.
inline std::string walker_script() { return ::vimo::testing::source_path("comp/zu/mp4/testing/mp4_walk.py"); }

// Runs a shell command; returns its standard output and sets `status`.
inline std::string run(const std::string& command, int& status) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

inline bool have_command(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The Python of the box walker: the system's own where it is (it starts
// faster than a version manager's shim), else whatever "python3" is; empty
// when there is none.
inline std::string python_command() {
  if (std::system("test -x /usr/bin/python3") == 0) return "/usr/bin/python3";
  return have_command("python3") ? "python3" : "";
}

// The "sample <offset> <size>" lines of the walker, in order.
inline std::vector<std::pair<uint64_t, uint64_t>> walker_samples(const std::string& output) {
  std::vector<std::pair<uint64_t, uint64_t>> samples;
  std::size_t at = 0;
  while ((at = output.find("sample ", at)) != std::string::npos) {
    unsigned long long offset = 0, size = 0;
    if (std::sscanf(output.c_str() + at, "sample %llu %llu", &offset, &size) == 2) samples.emplace_back(offset, size);
    at += 7;
  }
  return samples;
}

// ffprobe's packets as "pos size" pairs from its compact output.
inline std::vector<std::pair<uint64_t, uint64_t>> probe_packets(const std::string& output) {
  std::vector<std::pair<uint64_t, uint64_t>> packets;
  std::size_t at = 0;
  while ((at = output.find("packet|", at)) != std::string::npos) {
    const std::size_t end = output.find('\n', at);
    const std::string line = output.substr(at, end - at);
    unsigned long long pos = 0, size = 0;
    const std::size_t p = line.find("pos="), s = line.find("size=");
    if (p != std::string::npos && s != std::string::npos) {
      pos = std::strtoull(line.c_str() + p + 4, nullptr, 10);
      size = std::strtoull(line.c_str() + s + 5, nullptr, 10);
      packets.emplace_back(pos, size);
    }
    at = end == std::string::npos ? output.size() : end;
  }
  return packets;
}

}  // namespace vimo::zu::mp4::testing
