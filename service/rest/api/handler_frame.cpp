#include "service/rest/api/handler_frame.h"

#include "service/core/vse_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

namespace io::swagger::server::api {

namespace {

template <typename Number>
Number extract(const std::string& text, Number fallback) {
  std::istringstream in(text);
  Number value{};
  in >> value;
  return in.fail() ? fallback : value;
}

}  // namespace

std::int32_t parseIntParameter(const std::string& text, std::int32_t fallback) {
  return extract<std::int32_t>(text, fallback);
}

double parseDoubleParameter(const std::string& text, double fallback) { return extract<double>(text, fallback); }

std::string readTextHeader(const httplib::Request& request, const char* name, const std::string& fallback) {
  // The whole value: the library's own accessor ends it at a zero byte.
  const auto found = request.headers.find(name);
  return found != request.headers.end() ? found->second : fallback;
}

std::int32_t readIntHeader(const httplib::Request& request, const char* name, std::int32_t fallback) {
  return parseIntParameter(request.get_header_value(name), fallback);
}

double readDoubleHeader(const httplib::Request& request, const char* name, double fallback) {
  return parseDoubleParameter(request.get_header_value(name), fallback);
}

std::string bodyText(const httplib::Request& request) {
  const std::size_t length = ::strnlen(request.body.data(), request.body.size());
  std::string text(request.body.data(), length);
  text.push_back('\n');
  return text;
}

std::int64_t callerId(const vse_server& server, const httplib::Request& request) {
  return server.users.getUserIdByToken(request.get_header_value("usrToken"));
}

void answer(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.body = body;
}

void answerClosing(httplib::Response& response, int status, const std::string& body) {
  response.set_header("Connection", "close");
  answer(response, status, body);
}

namespace {

// An open file and the one buffer its pieces pass through.
struct file_pieces {
  explicit file_pieces(int fd) : fd(fd), buffer(64 * 1024) {}
  ~file_pieces() { ::close(fd); }
  file_pieces(const file_pieces&) = delete;
  file_pieces& operator=(const file_pieces&) = delete;

  const int fd;
  std::vector<char> buffer;
};

}  // namespace

bool answerFileContent(httplib::Response& response, const std::string& path, const std::string& contentType) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto file = std::make_shared<file_pieces>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  response.status = 200;
  if (info.st_size == 0) {
    response.set_content(std::string(), contentType);
    return true;
  }
  response.set_content_provider(static_cast<std::size_t>(info.st_size), contentType,
                                [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  const std::size_t wanted = std::min(length, file->buffer.size());
                                  ssize_t n;
                                  do n = ::pread(file->fd, file->buffer.data(), wanted, static_cast<off_t>(offset));
                                  while (n < 0 && errno == EINTR);
                                  // A file that shrank since it was opened ends the answer early: the
                                  // client sees fewer bytes than announced and knows it.
                                  if (n <= 0) return false;
                                  return sink.write(file->buffer.data(), static_cast<std::size_t>(n));
                                });
  return true;
}

namespace {

constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

void appendNameByte(std::string& out, char c) {
  if (c == '\0')
    out += replacementCharacter;
  else
    out += c;
}

}  // namespace

std::string urlDecode(const std::string& text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      appendNameByte(decoded, static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      appendNameByte(decoded, c);
    }
  }
  return decoded;
}

std::string readDecodedHeader(const httplib::Request& request, const char* name) {
  const std::string value = readTextHeader(request, name);
  std::string decoded;
  decoded.reserve(value.size());
  for (const char c : value) appendNameByte(decoded, c == '+' ? ' ' : c);
  return decoded;
}

std::string cleanJsonName(const std::string& name) {
  std::string clean;
  clean.reserve(name.size());
  for (const char c : name)
    if (std::strchr("\a\b\f\t\r\n\v\\?'\"", c) == nullptr || c == '\0') clean += c;
  return clean;
}

}  // namespace io::swagger::server::api
