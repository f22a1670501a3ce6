#include "service/api/handler_frame.h"
#include "service/api/album_resource.h"
#include "service/api/json_array_properties.h"
#include "service/api/source_shape_resources.h"
#include "service/api/testing/rest_test_server.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace io::swagger::server::api {
namespace service_api_handler_frame_test {

TEST(HandlerFrame, IntegerHeaderReader) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12abc", 12},       {" 7", 7},          {"-5", -5}, {"+3", 3}, {"2147483647", 2147483647}, {"abc", -9}, {"", -9},
      {"99999999999", -9}, {"2147483648", -9}, {"-", -9},  {" ", -9}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parseIntParameter(text, -9), value) << '"' << text << '"';
}

// An id header is read as a text stream reads an integer, whatever the
// client puts in it: blanks, signs, other characters, values past the type.
TEST(HandlerFrame, IntegerHeaderReaderReadsAsAStream) {
  const auto streamed = [](const std::string& text) {
    std::istringstream in(text);
    std::int32_t value{};
    in >> value;
    return in.fail() ? -9 : value;
  };
  const char* const cases[] = {"\t\n\v\f\r 42",
                               "+-3",
                               "-+3",
                               "++3",
                               "+",
                               "+ 3",
                               "- 3",
                               "0x1f",
                               "007",
                               "-0",
                               "-2147483648",
                               "-2147483649",
                               "4294967296",
                               "12 34",
                               "\x01"
                               "5",
                               "\xa0"
                               "5",
                               "5\0"
                               "6",
                               "１２"};
  for (const char* text : cases) EXPECT_EQ(parseIntParameter(text, -9), streamed(text)) << '"' << text << '"';
  EXPECT_EQ(parseIntParameter(std::string("5\0"
                                          "6",
                                          3),
                              -9),
            5);
  std::mt19937 random(3);
  const std::string alphabet = " \t+-0123456789x.e";
  for (int i = 0; i < 20000; ++i) {
    std::string text(random() % 14, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    ASSERT_EQ(parseIntParameter(text, -9), streamed(text)) << '"' << text << '"';
  }
}

TEST(HandlerFrame, FloatingPointHeaderReader) {
  const std::pair<const char*, double> cases[] = {
      {"1.5", 1.5}, {" -2e3x", -2000.0}, {"7", 7.0}, {"abc", 0.25}, {"", 0.25}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parseDoubleParameter(text, 0.25), value) << '"' << text << '"';
}

TEST(HandlerFrame, HeadersOfARequest) {
  httplib::Request request;
  request.headers = {{"ftype", "wav"}, {"chooseFolder", "3x"}, {"gain", "0.5"}};
  EXPECT_EQ(readTextHeader(request, "ftype"), "wav");
  EXPECT_EQ(readTextHeader(request, "missing", "dflt"), "dflt");
  EXPECT_EQ(readIntHeader(request, "chooseFolder"), 3);
  EXPECT_EQ(readIntHeader(request, "missing"), 0);
  EXPECT_EQ(readIntHeader(request, "missing", 4), 4);
  EXPECT_EQ(readDoubleHeader(request, "gain", 1.0), 0.5);
}

TEST(HandlerFrame, BodyTextIsCutAtAZeroByteAndEndsWithALineEnd) {
  httplib::Request request;
  EXPECT_EQ(bodyText(request), "\n");
  request.body = "{}";
  EXPECT_EQ(bodyText(request), "{}\n");
  request.body = std::string("ab\0cd", 5);
  EXPECT_EQ(bodyText(request), "ab\n");
}

TEST(JsonArrayProperties, ValuesOfOneArrayProperty) {
  std::vector<model::json_value> values{model::json_value::parse("1")};
  EXPECT_EQ(getJsonArrayProperty(R"({"a":[1,"x",true],"b":2})", "a", values), 3);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].toText(), "x");
  for (const char* json : {R"({"a":[1]})", "not json", "[1,2]", R"({"a":5})", R"({"a":{"b":[1]}})"}) {
    EXPECT_EQ(getJsonArrayProperty(json, "b", values), 0) << json;
    EXPECT_TRUE(values.empty());
  }
  EXPECT_EQ(getJsonArrayProperty(R"({"a":5})", "a", values), 0);

  std::vector<std::string> texts{"old"};
  EXPECT_EQ(getJsonStringArrayProperty(R"({"order":["L","R",3]})", "order", texts), 3);
  EXPECT_EQ(texts, (std::vector<std::string>{"L", "R", "3"}));
  EXPECT_EQ(getJsonStringArrayProperty("{", "order", texts), 0);
  EXPECT_TRUE(texts.empty());
}

}  // namespace service_api_handler_frame_test
}  // namespace io::swagger::server::api

namespace io::swagger::server::api {
namespace service_api_handler_frame_test {

TEST(UrlDecode, PlusIsABlankAndOnlyWholeEscapesAreDecoded) {
  const std::pair<const char*, const char*> cases[] = {
      {"a+b%20c%2", "a b c%2"}, {"My%20Music", "My Music"}, {"%zz%4", "%zz%4"}, {"%41%62", "Ab"}, {"%", "%"}, {"", ""},
  };
  for (const auto& [text, decoded] : cases) EXPECT_EQ(urlDecode(text), decoded) << text;
  EXPECT_EQ(urlDecode("x.txt%00.wav"), "x.txt\xEF\xBF\xBD.wav");
}

// Names are saved as JSON, which holds only UTF-8: a value that decodes to
// anything else is refused (answered 400), never stored as another name.
TEST(UrlDecode, ABadUtf8ResultIsRefusedAndGoodUtf8Kept) {
  EXPECT_EQ(urlDecode("%C3%A9t%C3%A9"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(urlDecode("\xF0\x9F\x8E\xB5"), "\xF0\x9F\x8E\xB5");
  for (const char* bad : {"%C3", "a%C3b", "%C0%AF", "%ED%A0%80", "%F4%90%80%80", "\xFF", "x\xE9"})
    EXPECT_THROW(urlDecode(bad), malformed_request) << bad;
  // Raw bytes in a header the head sent does not hold, as in one it does.
  httplib::Request request;
  request.headers.emplace("name", "caf\xE9");
  EXPECT_THROW(readDecodedHeader(request, "name"), malformed_request);
  requestHeadSent("POST / HTTP/1.1\r\nname: caf%E9\r\n\r\n");
  request.headers.clear();
  request.headers.emplace("name", "caf\xE9");
  EXPECT_THROW(readDecodedHeader(request, "name"), malformed_request);
  requestHeadSent({});
}

// Through the service: a source name with a stray byte is refused as a
// name too long is, and makes no source; its well-formed form is taken as
// sent.
TEST(UrlDecode, ASourceNameThatIsNotUtf8IsAnswered400AndMakesNoSource) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  useEncSources(service.server());
  auto client = service.client();
  ASSERT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const httplib::Headers token = {{"usrToken", "admin-token"}};
  for (const char* bad : {"%C3", "caf%E9", "%C0%AF"}) {
    httplib::Headers headers = token;
    headers.emplace("sourcename", bad);
    const auto answer = client.Post("/VES/source/", headers, "", "text/plain");
    ASSERT_TRUE(answer) << bad;
    EXPECT_EQ(answer->status, 400) << bad;
  }
  EXPECT_EQ(client.Get("/VES/sources/", token)->body, "{ \"sourceIDs\" : [  ]  }");
  httplib::Headers headers = token;
  headers.emplace("sourcename", "caf%C3%A9");
  const auto made = client.Post("/VES/source/", headers, "", "text/plain");
  ASSERT_EQ(made->status, 201) << made->body;
  const auto source = service.server().sources.getSource(std::stoi(made->body), 0);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->name, "caf\xC3\xA9");
  const std::string printed = testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(printed.c_str(), stdout);
}

// A JSON body whose strings are not UTF-8 (a surrogate, a code point past
// U+10FFFF, overlong forms) is refused on each JSON road, by the sign-up's
// reader, the configs' and the settings' alike, and changes nothing: stored
// as it came, it would be written back as U+FFFD and no longer be what the
// answers named.
TEST(JsonBody, StringsThatAreNotUtf8AreAnswered400AndChangeNothing) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  auto client = service.client();
  ASSERT_EQ(client.Get("/VES/user/login/?username=admin", {{"password", "admin-password"}})->status, 200);
  const httplib::Headers token = {{"usrToken", "admin-token"}};
  ASSERT_EQ(client
                .Post("/VES/configGroup/config/", {{"usrToken", "admin-token"}, {"configGroupId", "-1"}}, "",
                      "application/json")
                ->status,
            201);
  const httplib::Headers config = {{"usrToken", "admin-token"}, {"configGroupId", "0"}, {"configId", "1"}};
  const auto putConfig = [&](const std::string& name) {
    return client
        .Put("/VES/configGroup/config/", config,
             R"({"Config":{"Name":")" + name + R"(","Enc_type":"Vimo-Zu"},"Enc_ZU":{}})", "application/json")
        ->status;
  };
  ASSERT_EQ(putConfig("caf\u00e9"), 200);
  const std::size_t users = service.server().users.userCount();
  for (const std::string bad : {"\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF", "\xE0\x80\x80"}) {
    const std::string bytes = bad;
    EXPECT_EQ(putConfig("A" + bytes), 400);
    EXPECT_EQ(putConfig("A\\u0041" + bytes), 400);
    EXPECT_EQ(
        client.Post("/VES/user/", R"({"Username":"eve)" + bytes + R"(","Password":"pw"})", "application/json")->status,
        400);
    EXPECT_EQ(
        client
            .Put("/VES/globalSettings/", token, R"({"FillMetadataFromSource":"0)" + bytes + R"("})", "application/json")
            ->status,
        400);
  }
  EXPECT_EQ(service.server().users.userCount(), users);
  EXPECT_EQ(client.Get("/VES/configGroup/config/", config)->get_header_value("ConfigName"), "caf\xC3\xA9");
  EXPECT_EQ(client.Post("/VES/user/", R"({"Username":"caf\u00e9","Password":"pw"})", "application/json")->status, 200);
  const std::string printed = testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(printed.c_str(), stdout);
}

// A metadata value (a title) has a bound as names have: past it the
// request is answered 400 and changes nothing, at it the value is kept.
// Handed to the handlers as they stand: the HTTP layer takes no header
// line that long.
TEST(ValueTooLong, AMetadataValuePastItsBoundIsAnswered400AndChangesNothing) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  useEncSources(service.server());
  vse_server& server = service.server();
  ASSERT_FALSE(server.users.login("admin", "admin-password").empty());
  const std::int32_t sourceId = server.sources.createSource(users::initialAccountId);
  const std::int32_t albumId = server.albums.createAlbum(users::initialAccountId, "A");
  ASSERT_GT(sourceId, 0);
  ASSERT_GT(albumId, 0);
  DefaultApiSourceMetadataResource sourceMetadata(server);
  DefaultApiAlbumResource albums(server);
  const std::string fits(maxValueBytes, 't');
  const std::string past(maxValueBytes + 1, 't');
  const auto titleOf = [](const std::vector<model::Metadata_kv>& pairs) {
    for (const auto& pair : pairs)
      if (pair.getId() == "Title") return pair.getValue();
    return std::string();
  };
  for (const std::string* value : {&past, &fits}) {
    const int expected = value == &past ? 400 : 200;
    httplib::Request request;
    request.headers = {{"usrToken", "admin-token"},
                       {"sourceId", std::to_string(sourceId)},
                       {"albumId", std::to_string(albumId)},
                       {"metatag", "Title"},
                       {"metavalue", *value}};
    httplib::Response toSource;
    sourceMetadata.handlePut(request, toSource);
    EXPECT_EQ(toSource.status, expected) << toSource.body;
    httplib::Response toAlbum;
    albums.handlePut(request, toAlbum);
    EXPECT_EQ(toAlbum.status, expected) << toAlbum.body;
    if (expected == 400) {
      EXPECT_EQ(toSource.body, kValueTooLong);
      EXPECT_EQ(toAlbum.body, kValueTooLong);
      EXPECT_EQ(titleOf(server.sources.getSource(sourceId, 0)->getMetadata()), "");
      EXPECT_EQ(titleOf(server.albums.getAlbum(albumId, 0)->getMetadata()), "");
    }
  }
  EXPECT_EQ(titleOf(server.sources.getSource(sourceId, 0)->getMetadata()), fits);
  EXPECT_EQ(titleOf(server.albums.getAlbum(albumId, 0)->getMetadata()), fits);
  const std::string printed = testing::internal::GetCapturedStdout();
  if (HasFailure()) std::fputs(printed.c_str(), stdout);
}

TEST(ReadDecodedHeader, TakesTheValueAsTheFrontDecodedItAndKeepsNoZeroByte) {
  struct Case {
    std::string value, decoded;
  };
  const Case cases[] = {
      {"My+Music", "My Music"},
      {"100%41", "100%41"},  // what the front left of "100%2541": not decoded again
      {std::string("x.txt\0.wav", 10), "x.txt\xEF\xBF\xBD.wav"},
      {"", ""},
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.headers.emplace("name", c.value);
    EXPECT_EQ(readDecodedHeader(request, "name"), c.decoded) << c.value;
  }
}

// A value is decoded from the text sent: "+" is a blank, and an escape gives
// its byte once, whatever byte that is.
TEST(ReadDecodedHeader, DecodesPlusAndEscapesOfTheValueSent) {
  struct Case {
    std::string sent, decoded;
  };
  const Case cases[] = {
      {"C%2B%2B+x%20y", "C++ x y"},
      {"a+b%20c%2", "a b c%2"},
      {"%2B+%2b", "+ +"},
      {"100%2541", "100%41"},
      {"%25%32%42", "%2B"},
      {"+", " "},
      {"My+Music", "My Music"},
      {"x.txt%00.wav", "x.txt\xEF\xBF\xBD.wav"},
      {"", ""},
  };
  for (const Case& c : cases) {
    requestHeadSent("POST /VES/source/ HTTP/1.1\r\nHost: x\r\nNAME: \t" + c.sent + " \r\nname: other\r\n\r\nbody+%2B");
    httplib::Request request;
    request.headers.emplace("name", httplib::detail::decode_url(c.sent, false));
    request.headers.emplace("name", "other");
    EXPECT_EQ(readDecodedHeader(request, "name"), c.decoded) << c.sent;
  }
  // A head without the header, or with another value, leaves the library's decode.
  requestHeadSent("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  httplib::Request request;
  request.headers.emplace("name", "a+b");
  EXPECT_EQ(readDecodedHeader(request, "name"), "a b");
  requestHeadSent("GET / HTTP/1.1\r\nname: %2B\r\n\r\n");
  EXPECT_EQ(readDecodedHeader(request, "name"), "a b");
  requestHeadSent({});
}

TEST(CleanJsonName, DropsQuotesBackslashesQuestionMarksAndControls) {
  EXPECT_EQ(cleanJsonName("a\"b\\c?d'e\tf\ng\rh\ai\bj\fk\vl"), "abcdefghijkl");
  EXPECT_EQ(cleanJsonName("Ünïcode stays"), "Ünïcode stays");
}

// The answer to a request without a logged-in caller, of every handler that
// asks for one: status 401 and "user not logged in" with the line end that
// handler has always given (clients compare the text).
TEST(NotLoggedIn, EveryHandlerAnswersItsOwnLineEnd) {
  testing::internal::CaptureStdout();
  rest_test_server service;
  const std::string lf = "user not logged in\n", crlf = "user not logged in\r\n";
  struct Case {
    const char* method;
    const char* path;
    const std::string& body;
  };
  const Case cases[] = {
      {"GET", "/album/", crlf},
      {"POST", "/album/", lf},
      {"PUT", "/album/", lf},
      {"DELETE", "/album/", crlf},
      {"POST", "/album/infile", lf},
      {"GET", "/albums/", lf},
      {"GET", "/config/", crlf},
      {"POST", "/config/", lf},
      {"PUT", "/config/", lf},
      {"DELETE", "/config/", crlf},
      {"GET", "/config/loudness_standard/", lf},
      {"PUT", "/config/loudness_standard/", lf},
      {"POST", "/config/vpm/", crlf},
      {"GET", "/configGroup/", lf},
      {"POST", "/configGroup/", lf},
      {"PUT", "/configGroup/", lf},
      {"DELETE", "/configGroup/", lf},
      {"GET", "/configGroup/config/", lf},
      {"POST", "/configGroup/config/", lf},
      {"PUT", "/configGroup/config/", lf},
      {"DELETE", "/configGroup/config/", lf},
      {"GET", "/configGroup/file", lf},
      {"POST", "/configGroup/file", lf},
      {"GET", "/configGroups/", lf},
      {"GET", "/configs/", lf},
      {"PUT", "/globalSettings/", crlf},
      {"POST", "/outputSettings/", lf},
      {"PUT", "/outputSettings/", crlf},
      {"DELETE", "/outputSettings/", crlf},
      {"GET", "/outputSettingsList/", lf},
      {"GET", "/player/", crlf},
      {"PUT", "/player/", crlf},
      {"GET", "/session/", crlf},
      {"POST", "/session/", lf},
      {"DELETE", "/session/", crlf},
      {"POST", "/session/encoding/", crlf},
      {"PUT", "/session/encoding/", crlf},
      {"DELETE", "/session/encoding/", lf},
      {"GET", "/session/outfile/", lf},
      {"GET", "/sessions/", lf},
      {"POST", "/sessions/", lf},
      {"GET", "/sessions/batches/", lf},
      {"GET", "/source/", crlf},
      {"POST", "/source/", lf},
      {"PUT", "/source/", lf},
      {"DELETE", "/source/", crlf},
      {"GET", "/source/content_param_usr_defaults/", crlf},
      {"PUT", "/source/content_param_usr_defaults/", crlf},
      {"POST", "/source/dmixgains/", crlf},
      {"GET", "/source/element/", crlf},
      {"POST", "/source/element/", crlf},
      {"PUT", "/source/element/", crlf},
      {"DELETE", "/source/element/", crlf},
      {"GET", "/source/group/", crlf},
      {"POST", "/source/group/", crlf},
      {"PUT", "/source/group/", crlf},
      {"POST", "/source/infile/", lf},
      {"GET", "/source/localfile/", lf},
      {"POST", "/source/localfile/", lf},
      {"PUT", "/source/localfile/", lf},
      {"GET", "/source/media_element/", crlf},
      {"POST", "/source/media_element/", crlf},
      {"PUT", "/source/media_element/", crlf},
      {"DELETE", "/source/media_element/", crlf},
      {"GET", "/source/media_element/data/", crlf},
      {"GET", "/source/metadata/", crlf},
      {"PUT", "/source/metadata/", crlf},
      {"GET", "/source/metatags/", crlf},
      {"PUT", "/source/metatags/", crlf},
      {"GET", "/source/program/", crlf},
      {"POST", "/source/program/", crlf},
      {"PUT", "/source/program/", crlf},
      {"GET", "/source/updates/", crlf},
      {"GET", "/sources/", lf},
      {"GET", "/sources/folderalias/", lf},
      {"POST", "/sources/folderalias/", lf},
      {"DELETE", "/sources/folderalias/", lf},
      {"GET", "/user/", crlf},
      {"PUT", "/user/", crlf},
      {"DELETE", "/user/", crlf},
      {"GET", "/user/logout/", crlf},
  };
  auto client = service.client();
  for (const Case& c : cases) {
    const std::string path = std::string("/VES") + c.path;
    const std::string method = c.method;
    const httplib::Result result = method == "GET"    ? client.Get(path)
                                   : method == "POST" ? client.Post(path, "", "application/json")
                                   : method == "PUT"  ? client.Put(path, "", "application/json")
                                                      : client.Delete(path);
    ASSERT_TRUE(result) << c.method << " " << c.path;
    EXPECT_EQ(result->status, 401) << c.method << " " << c.path;
    EXPECT_EQ(result->body, c.body) << c.method << " " << c.path;
    EXPECT_EQ(result->get_header_value("Connection"), "close") << c.method << " " << c.path;
  }
  testing::internal::GetCapturedStdout();
}

}  // namespace service_api_handler_frame_test
}  // namespace io::swagger::server::api
