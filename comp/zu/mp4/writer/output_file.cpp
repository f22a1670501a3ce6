#include "comp/zu/mp4/writer/output_file.h"

namespace vimo::zu::mp4::writer {

bool OutputFile::open(const std::filesystem::path& path, const char* mode) {
  (void)close();
  file_ = std::fopen(path.c_str(), mode);
  ok_ = file_ != nullptr;
  if (ok_) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    ok_ = std::setvbuf(file_, buffer_.get(), _IOFBF, kBufferBytes) == 0;
  }
  position_ = 0;
  if (ok_ && mode[0] == 'a') {
    ok_ = std::fseek(file_, 0, SEEK_END) == 0;
    const long end = std::ftell(file_);
    position_ = end < 0 ? 0 : static_cast<uint64_t>(end);
  }
  return ok_;
}

bool OutputFile::write(const void* data, uint64_t size) {
  if (!good()) return false;
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) ok_ = false;
  position_ += size;
  return ok_;
}

bool OutputFile::seek(uint64_t position) {
  if (!good()) return false;
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) ok_ = false;
  position_ = position;
  return ok_;
}

bool OutputFile::flush() {
  if (!good()) return false;
  if (std::fflush(file_) != 0) ok_ = false;
  return ok_;
}

bool OutputFile::close() {
  if (file_ == nullptr) return false;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  const bool result = ok_ && flushed && closed;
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
