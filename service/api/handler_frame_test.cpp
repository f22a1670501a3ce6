#include "service/api/handler_frame.h"
#include "service/api/json_array_properties.h"

#include <gtest/gtest.h>

namespace io::swagger::server::api {
namespace service_api_handler_frame_test {

TEST(HandlerFrame, IntegerHeaderReader) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"12abc", 12},       {" 7", 7},          {"-5", -5}, {"+3", 3}, {"2147483647", 2147483647}, {"abc", -9}, {"", -9},
      {"99999999999", -9}, {"2147483648", -9}, {"-", -9},  {" ", -9}};
  for (const auto& [text, value] : cases) EXPECT_EQ(parseIntParameter(text, -9), value) << '"' << text << '"';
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

}  // namespace service_api_handler_frame_test
}  // namespace io::swagger::server::api
