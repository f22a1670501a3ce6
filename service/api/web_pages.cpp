/*
 * Answers GET requests for static pages from one folder. The handler logs the path, then answers a
 * request with a non-zero Content-Length at once, without looking at files. Otherwise it cuts the
 * page name out of the decoded path, tests the raw target for encoded characters, resolves the
 * name to a canonical path and picks the content type from that path. A refused name and a missing
 * file end in the same 404.
 */
#include "service/api/web_pages.h"

#include "service/api/handler_frame.h"
#include "service/api/rest_resource.h"
#include "service/core/log_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace io::swagger::server::api {

namespace {

// Compares whole segments, so "a..b" and "..." pass while "a/../b" does not. Empty segments pass
// too: "sub//a.html" splits into "sub", "" and "a.html".
bool hasUnsafeSegment(const std::string& name) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('/', start);
    const std::string segment = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// Percent-encoded dots, slashes and backslashes in the raw request target:
// the server decodes them before routing, so they are refused here rather
// than trusted to be harmless after decoding.
bool hasEncodedPathCharacters(const std::string& target) {
  // Only the part before the query counts, so "?v=1%2e2" refuses nothing; without a '?' the whole
  // target is taken.
  std::string lower(target.substr(0, target.find('?')));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("%2e") != std::string::npos || lower.find("%2f") != std::string::npos ||
         lower.find("%5c") != std::string::npos || lower.find("%00") != std::string::npos;
}

}  // namespace

std::string webPageContentType(const std::string& fileName) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html"},     {".htm", "text/html"},       {".css", "text/css"},
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
      {".svg", "image/svg+xml"},  {".png", "image/png"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},    {".gif", "image/gif"},       {".ico", "image/x-icon"},
      {".webp", "image/webp"},    {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},       {".txt", "text/plain"},      {".map", "application/json"},
      {".xml", "application/xml"}};
  // Only the text from the last dot counts, in lower case: "a.min.JS" gives ".js". A name without
  // an extension gives an empty string, which matches no entry.
  std::string extension = fs::path(fileName).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : types)
    if (extension == known) return type;
  return "application/octet-stream";
}

// Each group is a slash with possibly empty text, so "/UI/" matches with one empty segment, while
// "/UI" alone has none.
std::string webPagePattern(const std::string& root) { return regexLiteral(root + "/UI") + "(/[^/]*){1,4}"; }

std::optional<std::string> resolveWebPage(const std::string& webPagesDir, const std::string& pageName) {
  // An absolute name must be refused before the join below, because operator/ drops the folder
  // when its right side is absolute.
  if (pageName.empty() || pageName.front() == '/' || pageName.find('\\') != std::string::npos ||
      pageName.find('\0') != std::string::npos || hasUnsafeSegment(pageName))
    return std::nullopt;

  std::error_code ec;
  const fs::path folder = fs::canonical(webPagesDir, ec);
  if (ec) return std::nullopt;
  const fs::path file = fs::canonical(folder / pageName, ec);  // follows every link
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;

  // The canonical folder has lost its trailing slash. Adding it back keeps a sibling out:
  // "/srv/pages" is a prefix of "/srv/pages2/a.html", but "/srv/pages/" is not.
  const std::string folderText = folder.string() + "/";
  const std::string fileText = file.string();
  if (fileText.compare(0, folderText.size(), folderText) != 0) return std::nullopt;
  return fileText;
}

void echoRequestBody(long long contentLength, httplib::Response& response) {
  response.set_header("Content-Type", "text/html");
  answer(response, 200, "GET received : cont len = " + std::to_string(contentLength) + "\n");
}

void serveWebPage(const std::string& webPagesDir, const std::string& root, const httplib::Request& request,
                  httplib::Response& response) {
  std::printf("\nGET received : %s", logText(request.path, logPathBytes).c_str());
  std::fflush(stdout);

  const long long contentLength = parseIntParameter(request.get_header_value("Content-Length"), 0);
  if (contentLength != 0) return echoRequestBody(contentLength, response);

  // With root "/VES" the prefix is 8 characters: "/VES/UI/css/site.css" gives "css/site.css", and
  // "/VES/UI/", exactly 8 long, gives "index.html".
  const std::size_t prefix = root.size() + 4;  // root and "/UI/"
  const std::string name = request.path.size() > prefix ? request.path.substr(prefix) : "index.html";

  // The path is already decoded, so only the target still shows the encoding. Even "index%2ehtml"
  // gets the 404, though the file may exist.
  if (!hasEncodedPathCharacters(request.target)) {
    if (const auto file = resolveWebPage(webPagesDir, name)) {
      // The HTTP library always sends a content type (text/plain when
      // none is set), which would show pages as text: send the right one.
      if (answerFileContent(response, *file, webPageContentType(*file))) return;
    }
  }

  // The name comes from the request: keep browsers from reading it as a page.
  response.set_header("Content-Type", "text/plain; charset=utf-8");
  response.set_header("X-Content-Type-Options", "nosniff");
  answer(response, 404, name + " does not exist");
}

}  // namespace io::swagger::server::api
