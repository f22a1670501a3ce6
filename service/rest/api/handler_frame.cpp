#include "service/rest/api/handler_frame.h"

#include "service/core/vse_server.h"

#include <cstring>
#include <sstream>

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
  return request.has_header(name) ? request.get_header_value(name) : fallback;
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
      decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += c;
    }
  }
  return decoded;
}

std::string readDecodedHeader(const httplib::Request& request, const char* name) {
  return urlDecode(readTextHeader(request, name));
}

std::string cleanJsonName(const std::string& name) {
  std::string clean;
  clean.reserve(name.size());
  for (const char c : name)
    if (std::strchr("\a\b\f\t\r\n\v\\?'\"", c) == nullptr || c == '\0') clean += c;
  return clean;
}

}  // namespace io::swagger::server::api
