/*
 * Reads handler input out of an HTTP request's headers and body, and fills in the response, either
 * with a text or with a file. Two handoffs go through thread-local state, so both ends must run on
 * the same thread: requestHeadSent stores the raw head that readDecodedHeader searches later, and
 * answerFileContent parks an open file that takeFileAnswer gives out once. Unreadable numbers
 * quietly become the caller's default, while decoded text that is not UTF-8 throws
 * malformed_request.
 */
#include "service/api/handler_frame.h"

#include "service/core/vse_server.h"
#include "service/json/json_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace io::swagger::server::api {

namespace {

// A failed extraction may still write to the value (zero, or the nearest limit), so the stream's
// state decides, not the number.
template <typename Number>
Number extract(const std::string& text, Number fallback) {
  std::istringstream in(text);
  Number value{};
  in >> value;
  return in.fail() ? fallback : value;
}

}  // namespace

std::int32_t parseIntParameter(const std::string& text, std::int32_t fallback) {
  // What a text stream reads (blanks skipped, a sign, the digits up to the
  // first other character; nothing, or a value beyond the type, fails),
  // read without building a stream for every id of every request.
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at != end && (*at == ' ' || (*at >= '\t' && *at <= '\r'))) ++at;
  // from_chars takes a leading "-" but no "+", so the plus is skipped by hand. A digit must then
  // follow, or "+-5" would read as -5.
  if (at != end && *at == '+') {
    ++at;
    if (at == end || *at < '0' || *at > '9') return fallback;
  }
  std::int32_t value = 0;
  const auto [stop, error] = std::from_chars(at, end, value);
  // Characters left after the digits are no error: "12abc" gives 12. "2147483648" is out of range
  // and gives the fallback.
  return error == std::errc() ? value : fallback;
}

double parseDoubleParameter(const std::string& text, double fallback) { return extract<double>(text, fallback); }

std::string readTextHeader(const httplib::Request& request, const char* name, const std::string& fallback) {
  // The whole value: the library's own accessor ends it at a zero byte.
  const auto found = request.headers.find(name);
  return found != request.headers.end() ? found->second : fallback;
}

// A missing header reads as an empty text, which has no digits and so gives the fallback.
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

// On 0 the response is already filled in, so the handler has to return without answering again.
std::int64_t loggedInCaller(const vse_server& server, const httplib::Request& request, httplib::Response& response,
                            line_end end, answer_form form) {
  const std::int64_t caller = callerId(server, request);
  if (caller != 0) return caller;
  const char* const text = end == line_end::crlf ? notLoggedInCrLf : notLoggedInLf;
  if (form == answer_form::closing)
    answerClosing(response, 401, text);
  else
    answer(response, 401, text);
  return 0;
}

namespace {

thread_local std::shared_ptr<file_answer> pendingFile;

}  // namespace

file_answer::~file_answer() {
  if (fd >= 0) ::close(fd);
}

bool answerFileContent(httplib::Response& response, const std::string& path, const std::string& contentType) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  auto file = std::make_shared<file_answer>();
  // Owned from here on: the early return below closes the descriptor through the destructor.
  file->fd = fd;
  struct stat info {};
  // A directory also opens read-only without error, so the type is checked on the open descriptor,
  // before the response is touched.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  file->size = static_cast<std::uint64_t>(info.st_size);
  response.status = 200;
  response.set_header("Content-Type", contentType);
  response.set_header("Content-Length", std::to_string(file->size));
  response.body.clear();
  // An empty file has no bytes to send after the head; setting null also drops a file an earlier
  // answer left untaken.
  pendingFile = file->size > 0 ? std::move(file) : nullptr;
  return true;
}

std::shared_ptr<file_answer> takeFileAnswer() { return std::exchange(pendingFile, nullptr); }

namespace {

constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

// A zero byte becomes three bytes, so the result can outgrow the room reserved for it.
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
      // "%2B" gives 2 * 16 + 11 = 43, a "+". The result is not looked at again: "%252B" ends as
      // "%2B", not as "+".
      appendNameByte(decoded, static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      appendNameByte(decoded, c);
    }
  }
  // Stored texts are saved as JSON, which carries only UTF-8: a stray byte
  // would come back as U+FFFD after a restart, naming another file than
  // the one written under it.
  if (!model::isWellFormedUtf8(decoded)) throw malformed_request("a name or value that is not UTF-8");
  return decoded;
}

namespace {

thread_local std::string headSent;

bool sameName(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts matter too: tolower is undefined for a negative char.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first value of header `name` in the head sent, blanks around it
// dropped as the library drops them.
bool sentValue(std::string_view name, std::string& value) {
  std::string_view rest = headSent;
  // The request line is no header and is skipped; a head without any line end has no headers to
  // search.
  const auto firstLine = rest.find('\n');
  if (firstLine == std::string_view::npos) return false;
  rest.remove_prefix(firstLine + 1);
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !sameName(line.substr(0, colon), name)) continue;
    line.remove_prefix(colon + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    value.assign(line);
    return true;
  }
  return false;
}

}  // namespace

void requestHeadSent(std::string_view bytes) {
  // A head longer than the library takes is refused before any handler reads it.
  constexpr std::size_t longestHead = 64 * 1024;
  const auto end = bytes.find("\r\n\r\n");
  // end + 2 keeps the line end of the last header and leaves out the blank line after it.
  headSent.assign(bytes.substr(0, std::min(end == std::string_view::npos ? bytes.size() : end + 2, longestHead)));
}

std::string readDecodedHeader(const httplib::Request& request, const char* name) {
  const std::string value = readTextHeader(request, name);
  // "+" first, then the escapes: only the text sent tells a "+" from a "%2B".
  std::string sent;
  // The sent text counts only if decoding its escapes, "+" left alone, gives the value the library
  // holds; a head from another request or a cut value fails this. For "C%2B%2B+x" both sides are
  // "C+++x", and urlDecode then gives "C++ x".
  if (sentValue(name, sent) && httplib::detail::decode_url(sent, false) == value) return urlDecode(sent);
  std::string decoded;
  decoded.reserve(value.size());
  // The library has decoded the escapes already, so a "%" here is plain text and is not decoded a
  // second time. "C+++x" becomes "C", three blanks and "x".
  for (const char c : value) appendNameByte(decoded, c == '+' ? ' ' : c);
  if (!model::isWellFormedUtf8(decoded)) throw malformed_request("a name or value that is not UTF-8");
  return decoded;
}

std::string cleanJsonName(const std::string& name) {
  std::string clean;
  clean.reserve(name.size());
  // strchr also finds the terminator of its list, so a zero byte would count as listed; the extra
  // test keeps it in the name.
  for (const char c : name)
    if (std::strchr("\a\b\f\t\r\n\v\\?'\"", c) == nullptr || c == '\0') clean += c;
  return clean;
}

}  // namespace io::swagger::server::api
