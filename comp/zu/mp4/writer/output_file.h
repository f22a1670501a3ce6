#pragma once
// A binary output file whose every write, seek and close is checked: once
// one of them fails the file stays failed.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace vimo::zu::mp4::writer {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { (void)close(); }

  // Opens for writing, truncating ("wb"), or for appending ("ab").
  [[nodiscard]] bool open(const std::filesystem::path& path, const char* mode);
  [[nodiscard]] bool write(const void* data, uint64_t size);
  [[nodiscard]] bool seek(uint64_t position);
  // Hands what is buffered to the system, so that readers see it.
  [[nodiscard]] bool flush();
  // The position the next write goes to.
  uint64_t position() const { return position_; }
  [[nodiscard]] bool good() const { return fd_ >= 0 && ok_; }
  bool is_open() const { return fd_ >= 0; }
  // Flushes and closes; false when anything since open failed.
  [[nodiscard]] bool close();

 private:
  // Writes all of [data, data + size) to the descriptor.
  [[nodiscard]] bool put(const char* data, uint64_t size);

  // The file's buffer: the units of a stream are a few kilobytes each and
  // would each cost a system call of their own. 64 KiB, not more: each unit
  // is copied into the buffer's next lines, last touched a whole buffer
  // before, and the encoder's work between units leaves the lines of a
  // small buffer in the core's cache where those of a large one have gone
  // (with 1 MiB, the writer took 1.5 times the CPU time on a stereo
  // encode); a large one also costs its first touch of every page and its
  // release. The writer's own buffer, not a C stream's: a unit is one
  // copy, without the stream's lock and bookkeeping around it. Kept from
  // one open to the next.
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
  std::unique_ptr<char[]> buffer_;
  std::size_t held_ = 0;  // bytes in the buffer, not yet handed to the system
  int fd_ = -1;
  bool ok_ = false;
  uint64_t position_ = 0;
};

// Writes a whole file in one go ("wb"): false when it cannot be opened,
// written or closed.
[[nodiscard]] bool write_whole_file(const std::filesystem::path& path, const void* data, uint64_t size,
                                    const void* more = nullptr, uint64_t more_size = 0);

}  // namespace vimo::zu::mp4::writer
