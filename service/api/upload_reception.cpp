#include "service/api/upload_reception.h"

#include "service/api/socket_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace io::swagger::server::api {

upload_reception::upload_reception(const httplib::Request& request, std::uint64_t limit)
    : request_(request), limit_(limit) {
  // The library decodes a body whose "Transfer-Encoding" is chunked, in any case.
  std::string coding = request.get_header_value("Transfer-Encoding");
  for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  chunked_ = coding == "chunked";
  multipart_ = request.is_multipart_form_data();
  if (!chunked_) {
    const std::string text = request.get_header_value("Content-Length");
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) contentLength_ = value;
    if (error == std::errc::result_out_of_range) contentLength_ = -1;
  }
}

upload_reception::~upload_reception() {
  if (fd_ >= 0) ::close(fd_);
}

upload_reception::outcome upload_reception::precheck() const {
  if (chunked_) return outcome::complete;
  if (contentLength_ <= 0) return outcome::noLength;
  if (static_cast<std::uint64_t>(contentLength_) > limit_) return outcome::tooLarge;
  return outcome::complete;
}

namespace {

// Writes all of `size` bytes; false when the disk refuses.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool upload_reception::open(const std::string& partFileName) {
  if (fd_ >= 0) return true;
  path_ = prepare_ ? prepare_(partFileName) : std::string();
  if (path_.empty()) {
    failure_ = outcome::refused;
    return false;
  }
  do fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    failure_ = outcome::openFailed;
    return false;
  }
  if (!gathered_) gathered_ = std::make_unique_for_overwrite<char[]>(writeBytes);
  gatheredBytes_ = 0;
  return true;
}

bool upload_reception::flush() {
  if (gatheredBytes_ == 0) return true;
  const bool written = writeAll(fd_, gathered_.get(), gatheredBytes_);
  gatheredBytes_ = 0;
  if (!written) failure_ = outcome::writeFailed;
  return written;
}

bool upload_reception::close(bool sync) {
  bool ok = flush();
  // A whole upload's bytes reach the disk before anything names the file:
  // after a power cut a source listed as measured must not be empty.
  if (ok && sync && ::fsync(fd_) != 0) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

bool upload_reception::handleChunkData(const char* data, std::size_t length) {
  if (!open({})) return false;
  if (length > limit_ - std::min(limit_, written_)) {
    failure_ = outcome::tooLarge;
    return false;
  }
  written_ += length;
  // Pieces fill the gathering buffer; a full one is written out, and a piece
  // as large as the buffer, with nothing gathered before it, goes straight out.
  while (length > 0) {
    if (gatheredBytes_ == 0 && length >= writeBytes) {
      if (!writeAll(fd_, data, length)) {
        failure_ = outcome::writeFailed;
        return false;
      }
      return true;
    }
    const std::size_t taken = std::min(length, writeBytes - gatheredBytes_);
    std::memcpy(gathered_.get() + gatheredBytes_, data, taken);
    gatheredBytes_ += taken;
    data += taken;
    length -= taken;
    if (gatheredBytes_ == writeBytes && !flush()) return false;
  }
  return true;
}

upload_reception::outcome upload_reception::handlePostBody(
    const httplib::ContentReader& reader, const std::function<std::string(const std::string& partFileName)>& prepare) {
  if (const outcome checked = precheck(); checked != outcome::complete) return checked;
  prepare_ = prepare;
  bool read = false;
  // A body the front read whole goes to the file from where it lies; the
  // library's reader would copy it out a few KiB at a time, and then into
  // the gathering buffer. Still in writes of `writeBytes`: one write of
  // megabytes makes the kernel fill its page cache in large blocks, whose
  // making ready cost more than the copies saved.
  socket_stream* const served = socket_stream::serving();
  const std::string_view inHand = !chunked_ && !multipart_ && served != nullptr
                                      ? served->takeReceived(static_cast<std::size_t>(contentLength_))
                                      : std::string_view();
  if (!inHand.empty()) {
    read = true;
    for (std::size_t at = 0; read && at < inHand.size(); at += writeBytes)
      read = handleChunkData(inHand.data() + at, std::min(writeBytes, inHand.size() - at));
  } else if (multipart_) {
    // Only the first part is the file; later parts are read and dropped.
    read = reader(
        [this](const httplib::MultipartFormData& part) {
          ++parts_;
          if (parts_ == 1) return open(part.filename);
          return true;
        },
        [this](const char* data, std::size_t length) { return parts_ != 1 || handleChunkData(data, length); });
  } else {
    read = reader([this](const char* data, std::size_t length) { return handleChunkData(data, length); });
  }
  if (fd_ >= 0) {
    const bool whole = read && failure_ == outcome::complete;
    if (!close(whole) && failure_ == outcome::complete) failure_ = outcome::writeFailed;
  }
  if (failure_ != outcome::complete) return failure_;
  if (!read) return outcome::incomplete;
  if (!chunked_ && !multipart_ && written_ != static_cast<std::uint64_t>(contentLength_)) return outcome::incomplete;
  return written_ == 0 ? outcome::empty : outcome::complete;
}

int upload_reception::statusOf(outcome result) {
  switch (result) {
    case outcome::complete:
      return 200;
    case outcome::tooLarge:
      return 413;
    case outcome::openFailed:
    case outcome::writeFailed:
      return 500;
    default:
      return 400;
  }
}

const char* upload_reception::textOf(outcome result, bool chunked) {
  switch (result) {
    case outcome::complete:
      return chunked ? "download complete\n" : "OK\n";
    case outcome::noLength:
      return "content_length = 0\n";
    case outcome::tooLarge:
      return "upload too large\n";
    case outcome::empty:
      return chunked ? "download error : zero bytes\n" : "empty HTTP body\n";
    case outcome::openFailed:
      return "could NOT open file for write\n";
    case outcome::writeFailed:
      return "could NOT write file\n";
    case outcome::incomplete:
      return "download error : incomplete body\n";
    case outcome::refused:
      return "file name in use by a local file\n";
  }
  return "Bad Request\n";
}

}  // namespace io::swagger::server::api
