#pragma once
// A binary output file whose every write, seek and close is checked: once
// one of them fails the file stays failed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>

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
  //
  // The buffer starts on a page and a byte's place in it is its place in
  // the file modulo its size, so that the kernel's copy into the file's
  // pages reads every line from the same offset in a page as it writes it
  // to. From a buffer wherever the heap put it, the copy ran up to 1.7
  // times as long when the source lay a few bytes below its destination's
  // offset in a page (each load waits on the store just before it, whose
  // address matches it in its low 12 bits): the writer's write calls on a
  // stereo encode took 2.8 instead of 1.8 ms when the file's path, allocated
  // before the buffer, was a few bytes longer. Every write but the first
  // after an open or a seek then covers a whole 64-KiB span of the file.
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
  static constexpr std::size_t kPageBytes = 4096;
  struct PageFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kPageBytes}); }
  };
  std::unique_ptr<char[], PageFree> buffer_;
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
