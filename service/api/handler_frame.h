#pragma once

// What every REST handler does the same way: read its parameters from request
// headers, identify the caller by "usrToken", turn the body into text, and
// answer once.

#include "service/core/metadata_list.h"

#include <httplib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class vse_server;

namespace io::swagger::server::api {

// Number readers of header parameters, with the rules of a formatted stream
// extraction: leading blanks skipped, an optional sign and digits taken,
// reading stops at the first character that cannot continue the number.
// No digits, or a value that does not fit, gives the default.
std::int32_t parseIntParameter(const std::string& text, std::int32_t fallback);
double parseDoubleParameter(const std::string& text, double fallback);

std::string readTextHeader(const httplib::Request& request, const char* name, const std::string& fallback = {});
std::int32_t readIntHeader(const httplib::Request& request, const char* name, std::int32_t fallback = 0);
double readDoubleHeader(const httplib::Request& request, const char* name, double fallback);

// Names and free values come URL-decoded: "+" is a blank, "%" with two
// hexadecimal digits the byte they give; any other "%" stays. A zero byte,
// which would cut the name wherever it is used as a C string (so that
// "x.txt%00.wav" is checked as one name and stored as another), becomes
// U+FFFD. A result that is not well-formed UTF-8 throws malformed_request
// (answered 400): stored texts are saved as JSON, which has no other form.
std::string urlDecode(const std::string& text);
// A header value, URL-decoded as above from the text the client sent (the
// head given to `requestHeadSent`): "C%2B%2B+x" reads "C++ x". The HTTP
// library has already decoded the escapes of every header, and after that a
// "+" it made cannot be told from one that was sent; without the head sent
// (or when it does not hold the value) only "+" becomes a blank here.
std::string readDecodedHeader(const httplib::Request& request, const char* name);
// The head of the request the calling thread serves, as it was sent: from
// its start up to its end (or all of it), kept until the next call.
void requestHeadSent(std::string_view bytes);

// A stored name as hand-written JSON answers quote it: control characters
// (BEL, backspace, tab, line feeds, form feed), backslash, question mark,
// apostrophe and double quote are dropped, everything else stays.
std::string cleanJsonName(const std::string& name);

// The body as the handlers read it: the bytes up to the first zero byte,
// followed by one newline (so no body gives "\n").
std::string bodyText(const httplib::Request& request);

// Id of the user whose token is in the "usrToken" header; 0 for nobody.
std::int64_t callerId(const vse_server& server, const httplib::Request& request);

// How a handler answers a request whose "usrToken" names no logged-in user:
// 401 "user not logged in" with the line end its clients have always read
// (fixed per handler), by `answer` or by `answerClosing`.
enum class line_end { lf, crlf };
enum class answer_form { plain, closing };
// Id of the logged-in caller; 0 when there is none, the 401 answer then given.
std::int64_t loggedInCaller(const vse_server& server, const httplib::Request& request, httplib::Response& response,
                            line_end end, answer_form form = answer_form::plain);

// The answer: status and body, no content type (headers set before on the
// response go out with it).
void answer(httplib::Response& response, int status, const std::string& body);
// The same with the header "Connection: close", as the album and source
// resources answer.
void answerClosing(httplib::Response& response, int status, const std::string& body);

// Answers 200 with the bytes of the file at `path` and `contentType`. The
// file is opened now; the HTTP layer sends its bytes after the head straight
// from the file, so a download is never held in memory. The client sees the
// same bytes and headers as for a body set at once. False, with nothing
// set, when the file cannot be opened or is not a regular file.
bool answerFileContent(httplib::Response& response, const std::string& path, const std::string& contentType);

// The file whose bytes the last answer of this thread announced (null when
// none, or when it was taken already).
struct file_answer {
  file_answer() = default;
  ~file_answer();
  file_answer(const file_answer&) = delete;
  file_answer& operator=(const file_answer&) = delete;
  int fd = -1;
  std::uint64_t size = 0;
};
std::shared_ptr<file_answer> takeFileAnswer();

// Thrown by a handler for a request it cannot read: answered 400. Any
// other exception that leaves a handler is answered 500.
class malformed_request : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest name a request may give a config, a config or source group,
// a source, an element, a medium, a program, an album or a loudness
// standard: names go back in answer headers (a config's in "ConfigName")
// and into file names, where a client or the file system takes no more.
// A longer one is answered 400 `kNameTooLong` and changes nothing.
inline constexpr std::size_t maxNameBytes = 1024;
inline const char* const kNameTooLong = "name too long\n";
inline bool nameTooLong(std::string_view name) { return name.size() > maxNameBytes; }
// The longest metadata value (a title, an artist, a comment) a request may
// set (see metadata_list.h). A longer one is answered 400 `kValueTooLong`
// and changes nothing.
inline constexpr std::size_t maxValueBytes = maxMetadataValueBytes;
inline const char* const kValueTooLong = "value too long\n";
inline bool valueTooLong(std::string_view value) { return value.size() > maxValueBytes; }

inline const char* const notLoggedInCrLf = "user not logged in\r\n";
inline const char* const notLoggedInLf = "user not logged in\n";
// A layout id without channels (unknown, or a catalogue entry no audio can be laid out in).
inline const char* const kLayoutNotSupported = "layout not supported\n";

}  // namespace io::swagger::server::api
