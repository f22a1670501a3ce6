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

}  // namespace io::swagger::server::api
