#include "service/api/upload_reception.h"

#include <unistd.h>

#include <cctype>
#include <charconv>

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
  if (file_ != nullptr) std::fclose(file_);
}

upload_reception::outcome upload_reception::precheck() const {
  if (chunked_) return outcome::complete;
  if (contentLength_ <= 0) return outcome::noLength;
  if (static_cast<std::uint64_t>(contentLength_) > limit_) return outcome::tooLarge;
  return outcome::complete;
}

bool upload_reception::open(const std::string& partFileName) {
  if (file_ != nullptr) return true;
  path_ = prepare_ ? prepare_(partFileName) : std::string();
  if (path_.empty()) {
    failure_ = outcome::refused;
    return false;
  }
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) {
    failure_ = outcome::openFailed;
    return false;
  }
  return true;
}

bool upload_reception::handleChunkData(const char* data, std::size_t length) {
  if (!open({})) return false;
  if (length > limit_ - std::min(limit_, written_)) {
    failure_ = outcome::tooLarge;
    return false;
  }
  if (length > 0 && std::fwrite(data, 1, length, file_) != length) {
    failure_ = outcome::writeFailed;
    return false;
  }
  written_ += length;
  return true;
}

upload_reception::outcome upload_reception::handlePostBody(
    const httplib::ContentReader& reader, const std::function<std::string(const std::string& partFileName)>& prepare) {
  if (const outcome checked = precheck(); checked != outcome::complete) return checked;
  prepare_ = prepare;
  bool read = false;
  if (multipart_) {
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
  if (file_ != nullptr) {
    // A whole upload's bytes reach the disk before anything names the file:
    // after a power cut a source listed as measured must not be empty.
    const bool whole = read && failure_ == outcome::complete;
    if (whole && (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0)) failure_ = outcome::writeFailed;
    if (std::fclose(file_) != 0 && failure_ == outcome::complete) failure_ = outcome::writeFailed;
    file_ = nullptr;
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
