#pragma once

#include <httplib.h>

#include <optional>
#include <string>

namespace io::swagger::server::api {

// The browser interface's static files, served below root + "/UI/" from the
// web-page folder for request paths of one to four segments.

// Request-path pattern of the web-page resource.
std::string webPagePattern(const std::string& root);

// The file a page name refers to, or nothing when the name could lead out of
// the folder: "..", "." or empty-name tricks, backslashes, absolute names,
// zero bytes, or a link whose target lies outside. Only regular files count.
std::optional<std::string> resolveWebPage(const std::string& webPagesDir, const std::string& pageName);

// Content type of a page by its file extension ("application/octet-stream"
// for any other).
std::string webPageContentType(const std::string& fileName);

// GET handler: 200 with the file's bytes (exact "Content-Length" and the
// content type of its extension), or 404 with the page name followed by " does not exist".
void serveWebPage(const std::string& webPagesDir, const std::string& root, const httplib::Request& request,
                  httplib::Response& response);

// The answer to a page request that carries a body: its length only. The
// body itself is neither read nor printed (it could hold a password).
void echoRequestBody(long long contentLength, httplib::Response& response);

}  // namespace io::swagger::server::api
