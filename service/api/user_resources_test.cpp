/*
 * Exercises the user endpoints over real HTTP on loopback, in two ways. The fixture tests talk to
 * a service inside the test process, so they can also look at its user registry and file store
 * directly. The UsersAcrossAKill tests start this same program again as a child that runs a
 * service on a temporary folder, kill it, start another on that folder and check what survived.
 * Where the exact bytes of an answer or the caller's address matter, requests go through
 * rawExchange instead of the client library.
 */
#include "service/api/testing/rest_test_server.h"
#include "service/core/server_state.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

// POSIX leaves it to the program to declare this variable; child_service copies the inherited
// environment from it.
extern char** environ;

namespace io::swagger::server::api {
namespace service_api_user_resources_test {

// GoogleTest builds a new fixture object for each test, so each test starts its own service. The
// user counts and the numbers of failed logins the tests rely on start afresh with it.
class UserResources : public ::testing::Test {
 protected:
  // The name goes into the query as it stands, so it must need no percent-encoding. The result is
  // null when no answer arrived, and has to be checked before use where that can happen.
  httplib::Result login(const std::string& name, const std::string& password) {
    return service.client().Get("/VES/user/login/?username=" + name, {{"password", password}});
  }
  // The expectation covers only that an answer came. A refused login carries no "UserToken"
  // header, so it yields an empty string without failing here.
  std::string loginToken(const std::string& name, const std::string& password) {
    auto result = login(name, password);
    EXPECT_TRUE(result);
    return result ? result->get_header_value("UserToken") : std::string();
  }
  httplib::Result createUser(const std::string& body) {
    return service.client().Post("/VES/user/", body, "application/json");
  }

  rest_test_server service;
};

// A null or a number must not be turned into text on its way into the registry: the whole body is
// refused instead.
TEST_F(UserResources, AValueOfAnotherTypeIsRefusedAndNoUserIsMade) {
  for (const char* body : {R"({"Username":"nul","Password":null})", R"({"Username":"nul","Password":12345})",
                           R"({"Username":null,"Password":"pw-of-nul"})"}) {
    const auto result = createUser(body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400) << body;
  }
  // These are the credentials a lenient conversion would have stored: null as "null", 12345 as
  // "12345". Each must fail to log in.
  EXPECT_NE(login("nul", "null")->status, 200);
  EXPECT_NE(login("nul", "12345")->status, 200);
  EXPECT_NE(login("null", "pw-of-nul")->status, 200);
  // The text "null" is a password like any other.
  EXPECT_EQ(createUser(R"({"Username":"nul","Password":"null"})")->status, 200);
  // Two logins of this name have failed by now, fewer than the five that bring a 429 in the
  // throttle test below, so the right password is still looked at.
  EXPECT_EQ(login("nul", "null")->status, 200);
}

TEST_F(UserResources, LoginHandsOutTheTokenInAHeader) {
  auto result = login("admin", "admin-password");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, "user logged in\r\n");
  // The initial account's token is a fixed one, unlike those of signed-up users, which differ from
  // login to login.
  EXPECT_EQ(result->get_header_value("UserToken"), "admin-token");

  // The two empty headers are sent (the client library drops empty values).
  const std::string raw = rawExchange(service.port(),
                                      "GET /VES/user/login/?username=admin HTTP/1.1\r\n"
                                      "Host: x\r\npassword: admin-password\r\n\r\n");
  // The line ends on both sides make the search match a whole header line, and so prove that the
  // value is empty.
  EXPECT_NE(raw.find("\r\nX-Rate-Limit: \r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nX-Expires-After: \r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nUserToken: admin-token\r\n"), std::string::npos) << raw;
  EXPECT_NE(raw.find("\r\nConnection: close\r\n"), std::string::npos) << raw;
}

// An unknown name, a missing name and a wrong password get the same status and text, so the answer
// does not tell which part was wrong.
TEST_F(UserResources, LoginRefusesWrongOrMisplacedPasswords) {
  for (const auto& [path, headers] : std::vector<std::pair<std::string, httplib::Headers>>{
           {"/VES/user/login/?username=admin", {{"password", "wrong"}}},
           {"/VES/user/login/?username=nobody", {{"password", "admin-password"}}},
           {"/VES/user/login/?username=admin&password=admin-password", {}},  // only the header counts
           {"/VES/user/login/", {{"password", "admin-password"}}}}) {
    auto result = service.client().Get(path, headers);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 400) << path;
    EXPECT_EQ(result->body, "Invalid username/password supplied\n");
    EXPECT_FALSE(result->has_header("UserToken"));
  }
}

// Passwords cannot be tried without end: after a few failures the name is
// refused at once with 429 and "Retry-After", even with the right password,
// at the address that failed; the owner at an address it logged in from
// before or at one that failed nothing, other names, and sign-up, go on as
// before.
TEST_F(UserResources, RepeatedFailedLoginsAreRefusedForAWhile) {
  // The service runs in this process and shares its standard output; what is printed from here on
  // is collected and dropped at the end of the test.
  testing::internal::CaptureStdout();
  ASSERT_EQ(createUser(R"({"Username":"tim","Password":"tim-pw"})")->status, 200);
  const auto from = [this](const char* address, const std::string& name, const std::string& password) {
    return rawExchange(service.port(),
                       "GET /VES/user/login/?username=" + name + " HTTP/1.1\r\npassword: " + password + "\r\n\r\n",
                       address);
  };
  ASSERT_EQ(from("127.0.0.9", "tim", "tim-pw").substr(0, 12), "HTTP/1.1 200");
  // All five are answered 400, the fifth too: the handler asks for the wait before it records the
  // failure, so only the sixth attempt can be refused.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(from("127.0.0.5", "tim", "guess" + std::to_string(i)).substr(0, 12), "HTTP/1.1 400") << i;
  EXPECT_EQ(from("127.0.0.9", "tim", "tim-pw").substr(0, 12), "HTTP/1.1 200");
  // The owner's success just now must not lift the wait at the failing address. The throttle is
  // asked before the password is checked, so even the right one gets 429 and no token.
  const std::string refused = from("127.0.0.5", "tim", "tim-pw");
  EXPECT_EQ(refused.substr(0, 12), "HTTP/1.1 429");
  EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("UserToken"), std::string::npos);
  EXPECT_NE(refused.find("too many failed logins"), std::string::npos);
  // Once it failed there too, a further address waits with the first.
  EXPECT_EQ(from("127.0.0.6", "tim", "guess").substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(from("127.0.0.6", "tim", "tim-pw").substr(0, 12), "HTTP/1.1 429");
  EXPECT_EQ(from("127.0.0.10", "tim", "tim-pw").substr(0, 12), "HTTP/1.1 200");
  // Five failures hold back tim at this address but not the address itself: another name still
  // logs in from it. Refusing the address takes more, as the twenty failures below show.
  EXPECT_EQ(from("127.0.0.5", "admin", "admin-password").substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(createUser(R"({"Username":"ann","Password":"ann-pw"})")->status, 200);

  // Many names from one address: the address is refused, for any name.
  for (int i = 0; i < 20; ++i) from("127.0.0.7", "nobody" + std::to_string(i), "x");
  EXPECT_EQ(from("127.0.0.7", "ann", "ann-pw").substr(0, 12), "HTTP/1.1 429");
  EXPECT_EQ(from("127.0.0.8", "ann", "ann-pw").substr(0, 12), "HTTP/1.1 200");
  testing::internal::GetCapturedStdout();
}

// A failed login returns before the used paths are cleared, so the count stays at 1; only the
// successful one brings it to 0.
TEST_F(UserResources, LoginMakesUsedLocalFilesImportableAgain) {
  EXPECT_TRUE(service.server().fileStore.takeLocalPath("/music/a.wav"));
  login("admin", "wrong");
  EXPECT_EQ(service.server().fileStore.takenLocalPathCount(), 1u);
  login("admin", "admin-password");
  EXPECT_EQ(service.server().fileStore.takenLocalPathCount(), 0u);
}

TEST_F(UserResources, CreateLoginAndLogout) {
  auto created = createUser(R"({"Username":"eva","Password":"pw1","Email":"e@x","UserStatus":2})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 200);
  EXPECT_EQ(created->body, "new user created\n");

  // A taken name is refused whatever the password, the initial account's too.
  for (const char* body : {R"({"Username":"eva","Password":"pw1"})", R"({"Username":"eva","Password":"pw2"})",
                           R"({"Username":"admin","Password":"other-password"})"}) {
    auto again = createUser(body);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401) << body;
    EXPECT_EQ(again->body, "user already exists\n");
  }
  // The refused sign-ups above must not have replaced the stored passwords.
  EXPECT_EQ(login("eva", "pw2")->status, 400);
  EXPECT_EQ(login("admin", "other-password")->status, 400);

  // A token belongs to a login, not to a user: two logins give two tokens for one user id, and
  // withdrawing the first leaves the second working.
  const std::string first = loginToken("eva", "pw1");
  const std::string second = loginToken("eva", "pw1");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  const auto id = service.server().users.getUserIdByToken(first);
  EXPECT_GT(id, 1);
  EXPECT_EQ(service.server().users.getUserIdByToken(second), id);

  // Login hands the token out in "UserToken", but requests carry it back in "usrToken".
  auto out = service.client().Get("/VES/user/logout/", {{"usrToken", first}});
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, "user logged out\r\n");
  auto outAgain = service.client().Get("/VES/user/logout/", {{"usrToken", first}});
  EXPECT_EQ(outAgain->status, 401);
  EXPECT_EQ(outAgain->body, "user not logged in\r\n");
  // The other login of the same user stays valid.
  EXPECT_EQ(service.client().Get("/VES/user/", {{"usrToken", second}})->status, 200);
}

TEST_F(UserResources, LogoutOfAnUnknownTokenIsRefused) {
  // The second set has no header at all: the handler then looks up an empty token, which must
  // count as unknown too.
  for (const httplib::Headers& headers : {httplib::Headers{{"usrToken", "never-handed-out"}}, httplib::Headers{}}) {
    auto result = service.client().Get("/VES/user/logout/", headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(result->body, "user not logged in\r\n");
  }
}

TEST_F(UserResources, BadUserBodiesAreRefused) {
  struct Case {
    std::string body;
    int status;
  };
  // The last body is built with an explicit length, since a string made from the bare literal
  // would end at the zero byte. The 31 characters before that byte are a complete JSON object, so
  // user z is created.
  const Case cases[] = {
      {"not json", 400},
      {"", 400},  // no body: the reader sees only a line end
      {R"({"Username":"","Password":"x"})", 400},
      {R"({"Username":"x"})", 400},
      {std::string("{\"Username\":\"z\",\"Password\":\"p\"}\0trailing", 41), 200},  // cut at the zero byte
  };
  for (const Case& c : cases) {
    auto result = createUser(c.body);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << c.body;
  }
  // The initial account and z: the four refused bodies left no user behind.
  EXPECT_EQ(service.server().users.userCount(), 2u);
}

TEST_F(UserResources, OtherUserMethodsOnlyCheckTheCaller) {
  const std::string token = loginToken("admin", "admin-password");
  struct Case {
    std::string method;
    std::string okBody;
  };
  for (const Case& c : {Case{"GET", "successful operation\n"}, Case{"DELETE", "OK"}, Case{"PUT", "OK"}}) {
    for (const bool withToken : {false, true}) {
      httplib::Request request;
      request.method = c.method;
      request.path = "/VES/user/";
      // This header names the user but proves nothing: without a token the answer is 401 all the
      // same.
      request.headers = {{"userName", "admin"}};
      if (withToken) request.headers.emplace("usrToken", token);
      if (c.method == "PUT") request.body = R"({"Username":"admin","Password":"changed"})";
      auto result = service.client().send(request);
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, withToken ? 200 : 401) << c.method;
      EXPECT_EQ(result->body, withToken ? c.okBody : "user not logged in\r\n") << c.method;
    }
  }
  // Only the initial account existed, and the DELETE with its valid token did not remove it.
  EXPECT_EQ(service.server().users.userCount(), 1u);
}

TEST_F(UserResources, EveryAnswerClosesTheConnection) {
  const std::string token = loginToken("admin", "admin-password");
  struct Case {
    std::string method, path, body;
  };
  // The cases mix answers from the resources' own handlers with those for paths and methods that
  // no handler takes, since the header has to be on both kinds.
  const Case cases[] = {
      {"GET", "/VES/user/login/?username=admin", ""},  // 400
      {"GET", "/VES/user/logout/", ""},                // 401
      {"POST", "/VES/user/", R"({"Username":"q","Password":"q"})"},
      {"POST", "/VES/user/", "{"},            // parse error
      {"GET", "/VES/no/such/resource/", ""},  // not found
      {"GET", "/VES/UI/index.html", ""},      // missing page
      {"PATCH", "/VES/user/", "x"},           // no such method
  };
  for (const Case& c : cases) {
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = c.body;
    // The client asks for the opposite, so "close" in the answer cannot be an echo of the request.
    request.headers = {{"Connection", "keep-alive"}};
    auto result = service.client().send(request);
    ASSERT_TRUE(result) << c.method << " " << c.path;
    EXPECT_EQ(result->get_header_value("Connection"), "close") << c.method << " " << c.path;
    // The check above reads just the first "Connection" header; a second one beside it would go
    // unnoticed without this count.
    EXPECT_EQ(result->get_header_value_count("Connection"), 1u);
  }
}

TEST_F(UserResources, PublishedPathsAreExactMatches) {
  EXPECT_EQ(service.client().Get("/VES/user/logout")->status, 404);  // no closing slash
  EXPECT_EQ(service.client().Get("/VES/user/logout/x")->status, 404);
  EXPECT_EQ(service.client().Get("/user/logout/")->status, 404);  // outside the root

  DefaultApi api(service.server());
  // The comparison includes the order, so a resource added to the service needs its path here at
  // the position where it is published. Two paths, "/configGroup/file" and "/album/infile", have
  // no closing slash.
  EXPECT_EQ(api.publishedPaths(), (std::vector<std::string>{"/config/actions/",
                                                            "/config/vpm/",
                                                            "/config/",
                                                            "/config/description/",
                                                            "/configGroup/config/",
                                                            "/configGroup/",
                                                            "/configGroup/file",
                                                            "/configGroups/",
                                                            "/config/loudness_standard/",
                                                            "/configs/",
                                                            "/user/",
                                                            "/user/login/",
                                                            "/user/logout/",
                                                            "/outputActions/",
                                                            "/outputSettings/",
                                                            "/outputSettingsList/",
                                                            "/globalSettings/",
                                                            "/player/",
                                                            "/session/",
                                                            "/session/encoding/",
                                                            "/session/outfile/",
                                                            "/sessions/batches/",
                                                            "/sessions/",
                                                            "/source/content_param_descriptors/",
                                                            "/source/content_param_usr_defaults/",
                                                            "/source/",
                                                            "/source/dmixgains/",
                                                            "/source/element/",
                                                            "/source/element/infile/",
                                                            "/source/group/",
                                                            "/source/infile/",
                                                            "/source/layouts/",
                                                            "/source/localfile/",
                                                            "/source/media_element/data/",
                                                            "/source/media_element/",
                                                            "/source/metadata/",
                                                            "/source/metatags/",
                                                            "/source/program/",
                                                            "/source/updates/",
                                                            "/sources/folderalias/",
                                                            "/sources/",
                                                            "/albums/",
                                                            "/status/",
                                                            "/album/",
                                                            "/album/infile"}));
}

// A whole service in a child process (this test program run again for
// the test below) over a folder and port given by the parent, until the
// parent kills it or goes: it says on descriptor 3 that it listens, then
// waits for its standard input to end.
TEST(UsersAcrossAKill, ServiceOfTheChildProcess) {
  // child_service sets both variables; in an ordinary run of the tests they are missing and this
  // one is skipped.
  const char* folder = std::getenv("VES_TEST_CHILD_FOLDER");
  const char* port = std::getenv("VES_TEST_CHILD_PORT");
  if (folder == nullptr || port == nullptr) GTEST_SKIP() << "the service of UsersAcrossAKill.NamesAndPasswords";
  // The key and the initial account are constants, so two children started on one folder differ
  // only in what that folder holds.
  vse_server server(service_paths::under(folder), user_id_key(std::vector<unsigned char>(32, 5)),
                    initial_account{"admin", "admin-password", "admin-token"});
  // Saved state is loaded before the port opens, so no request can reach a service that does not
  // know the saved names yet.
  restoreServerState(server);
  rest_server rest(server, "127.0.0.1", http_limits{});
  rest.start(std::atoi(port));
  if (!rest.waitUntilListening()) std::_Exit(3);
  // One byte is the whole message. If the child ends before sending it, the parent reads the end
  // of the pipe instead and takes the start as failed.
  if (::write(3, "r", 1) != 1) std::_Exit(4);
  char end;
  // The kernel closes the parent's end of the pipe however the parent dies, so the child does not
  // outlive it. Bytes that arrive are ignored.
  while (::read(0, &end, 1) > 0) {
  }
  std::_Exit(0);
}

// A child service on `folder`, listening on `port` once this returns; -1
// when it did not start within half a minute.
struct child_service {
  // -1 stands for no running child, which is how callers learn that the start failed. It must not
  // reach ::kill, where -1 addresses every process the caller may signal.
  pid_t pid = -1;
  int input = -1;  // its standard input: it ends when this closes

  child_service(const std::string& folder, int port) {
    int in[2], ready[2];
    // One pipe feeds the child's standard input, the other brings its ready byte back.
    // Close-on-exec keeps the original descriptors out of the new program; the dup2 copies lack
    // the flag and stay. If the child inherited the writing end of its own input, that input would
    // never end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return;
    // Everything execve needs is prepared before the fork. The child has only the forking thread,
    // and a lock another thread held at that moment, such as the allocator's, would stay locked in
    // it; so it makes nothing but system calls.
    std::vector<std::string> variables = {"VES_TEST_CHILD_FOLDER=" + folder,
                                          "VES_TEST_CHILD_PORT=" + std::to_string(port)};
    std::vector<char*> environment;
    // These are pointers into the strings, so `variables` must stay unchanged and alive until
    // execve.
    for (auto& v : variables) environment.push_back(v.data());
    // The runner's sharding would leave the child no test to run.
    for (char** e = environ; *e != nullptr; ++e)
      if (std::string_view(*e).rfind("GTEST_", 0) != 0) environment.push_back(*e);
    // execve finds the end of the list by this null pointer.
    environment.push_back(nullptr);
    // The filter has to match the test's name above exactly. After a rename the child would run no
    // test and exit without the ready byte, and every start would count as failed.
    std::string filter = "--gtest_filter=UsersAcrossAKill.ServiceOfTheChildProcess";
    // On Linux this link leads to the running program, and after the fork that is still this test
    // binary.
    char self[] = "/proc/self/exe";
    char* arguments[] = {self, filter.data(), nullptr};
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);  // the service talks on its output
    pid = ::fork();
    if (pid == 0) {
      if (quiet >= 0) ::dup2(quiet, 1);
      ::dup2(in[0], 0);
      ::dup2(ready[1], 3);
      ::execve(self, arguments, environment.data());
      ::_exit(127);
    }
    // The parent must drop its copy of the ready pipe's writing end. Otherwise a child that dies
    // early would not end the pipe, and the poll would wait its full 30 seconds.
    if (quiet >= 0) ::close(quiet);
    ::close(in[0]);
    ::close(ready[1]);
    input = in[1];
    pollfd said{ready[0], POLLIN, 0};
    char byte = 0;
    // poll also returns when the child exits and the pipe hangs up; the read then gives 0 rather
    // than 1, so `up` is false.
    const bool up = ::poll(&said, 1, 30000) > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!up) kill();
  }
  // As a crash would end it: nothing of it runs on.
  void kill() {
    // SIGKILL cannot be caught, so the service gets no chance to save anything on the way out.
    // Waiting reaps the child and makes sure it is gone before another starts on the same folder.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    // Resetting both fields makes a second call harmless, as when the destructor follows an
    // explicit kill; the old process id could belong to another process by then.
    pid = -1;
    if (input >= 0) ::close(input);
    input = -1;
  }
  ~child_service() { kill(); }
};

// A name signed up is its owner's after a crash: the service killed and
// started again on its folders, the name answers its password only and
// cannot be signed up again.
TEST(UsersAcrossAKill, NamesAndPasswords) {
  temp_folder folder("ves-users");
  // Adds the last header and the blank line, so it takes requests that stop after a header line.
  // Sign-ups are complete with their body and go to rawExchange directly.
  const auto exchange = [](int port, const std::string& request) {
    return rawExchange(port, request + "Host: x\r\n\r\n");
  };
  const auto signUp = [](const std::string& name, const std::string& password) {
    const std::string body = "{\"Username\":\"" + name + "\",\"Password\":\"" + password + "\"}";
    return "POST /VES/user/ HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto login = [](const std::string& name, const std::string& password) {
    return "GET /VES/user/login/?username=" + name + " HTTP/1.1\r\npassword: " + password + "\r\n";
  };
  {
    const int port = freeLoopbackPort();
    child_service first(folder.path(), port);
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(rawExchange(port, signUp("alice", "alice-pw")).substr(0, 12), "HTTP/1.1 200");
    ASSERT_EQ(rawExchange(port, signUp("bob", "bob-pw")).substr(0, 12), "HTTP/1.1 200");
    // The handler answers 200 only after the state was saved, so the kill may come straight after
    // the answers without losing a name.
    first.kill();
  }
  const int port = freeLoopbackPort();
  child_service second(folder.path(), port);
  ASSERT_GT(second.pid, 0);
  const std::string taken = rawExchange(port, signUp("alice", "stranger-pw"));
  EXPECT_EQ(taken.substr(0, 12), "HTTP/1.1 401");
  EXPECT_NE(taken.find("user already exists"), std::string::npos);
  EXPECT_EQ(exchange(port, login("alice", "stranger-pw")).substr(0, 12), "HTTP/1.1 400");
  const std::string in = exchange(port, login("alice", "alice-pw"));
  EXPECT_EQ(in.substr(0, 12), "HTTP/1.1 200");
  const std::size_t at = in.find("UserToken: ");
  ASSERT_NE(at, std::string::npos);
  // "UserToken: " is 11 characters long, and the token runs from there to the line end. With the
  // header at 100 and the line end at 143, that is 143 - 100 - 11 = 32 characters.
  const std::string token = in.substr(at + 11, in.find("\r\n", at) - at - 11);
  EXPECT_EQ(exchange(port, "GET /VES/user/ HTTP/1.1\r\nusrToken: " + token + "\r\n").substr(0, 12), "HTTP/1.1 200");
  EXPECT_EQ(exchange(port, login("bob", "bob-pw")).substr(0, 12), "HTTP/1.1 200");
}

// Failures for a name from elsewhere right after a start never keep its
// owner out: not at an address that failed nothing (the initial account's
// owner at 127.0.0.1), nor at one it logged in from before the restart,
// even after a typo there.
TEST(UsersAcrossAKill, AnOwnerIsNotLockedOutByOthersFailures) {
  temp_folder folder("ves-logins");
  const auto signUp = [](const std::string& name, const std::string& password) {
    const std::string body = "{\"Username\":\"" + name + "\",\"Password\":\"" + password + "\"}";
    return "POST /VES/user/ HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  const auto login = [](int port, const char* from, const std::string& name, const std::string& password) {
    return rawExchange(
               port, "GET /VES/user/login/?username=" + name + " HTTP/1.1\r\npassword: " + password + "\r\n\r\n", from)
        .substr(0, 12);
  };
  {
    const int port = freeLoopbackPort();
    child_service first(folder.path(), port);
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(rawExchange(port, signUp("alice", "alice-pw")).substr(0, 12), "HTTP/1.1 200");
    // This address is new for alice, so the login saves it to the folder; that record is what must
    // survive the kill.
    ASSERT_EQ(login(port, "127.0.0.9", "alice", "alice-pw"), "HTTP/1.1 200");
    first.kill();
  }
  const int port = freeLoopbackPort();
  child_service second(folder.path(), port);
  ASSERT_GT(second.pid, 0);
  EXPECT_EQ(login(port, "127.0.0.9", "alice", "typo"), "HTTP/1.1 400");
  // Five failures of each name from one address (alice's typo is one of
  // hers), then a guess from each of five more: each is let in once, and
  // the names' waits grow to half a minute, far longer than what follows
  // takes on a loaded machine.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login(port, "127.0.0.5", "admin", "guess"), "HTTP/1.1 400") << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login(port, "127.0.0.5", "alice", "guess"), "HTTP/1.1 400") << i;
  for (const char* name : {"admin", "alice"})
    for (int a = 1; a <= 5; ++a) {
      const std::string from = "127.0.1." + std::to_string(a);
      EXPECT_EQ(login(port, from.c_str(), name, "guess"), "HTTP/1.1 400") << name << " " << from;
    }
  EXPECT_EQ(login(port, "127.0.0.5", "admin", "admin-password"), "HTTP/1.1 429");
  EXPECT_EQ(login(port, "127.0.0.5", "alice", "alice-pw"), "HTTP/1.1 429");
  // A single failed guess is enough to tie this address to the name's wait, even for the right
  // password.
  EXPECT_EQ(login(port, "127.0.1.3", "alice", "alice-pw"), "HTTP/1.1 429");
  // Several rounds show that neither the owners' successes nor the waits still running elsewhere
  // turn a later login away.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(login(port, "127.0.0.1", "admin", "admin-password"), "HTTP/1.1 200") << i;
    EXPECT_EQ(login(port, "127.0.0.9", "alice", "alice-pw"), "HTTP/1.1 200") << i;
  }
}

}  // namespace service_api_user_resources_test
}  // namespace io::swagger::server::api
