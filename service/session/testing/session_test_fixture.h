#pragma once

#include "service/core/temp_folder.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// A service under a temporary folder with its initial account (id 1);
// everything it prints is captured and can be read with printed().
class SessionTest : public testing::Test {
 protected:
  static constexpr std::int64_t admin = users::initialAccountId;

  SessionTest() {
    testing::internal::CaptureStdout();
    server =
        std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                     initial_account{"admin", "pw", "token-1"});
    useEncSources(*server);
    // Sessions a test leaves queued or encoding must not hold the end up.
    server->setShutdownSleep([](std::chrono::milliseconds) {});
    printed();  // the start-up lines are not the test's
  }
  ~SessionTest() override { testing::internal::GetCapturedStdout(); }

  // What was printed since the last call; capturing goes on.
  std::string printed() {
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }

  // A registered session of the initial account with the given status.
  std::shared_ptr<enc_session> addSession(std::int32_t id, enc_session_status status = sesStatusIdle) {
    auto session = std::make_unique<enc_session>(id, admin, server.get());
    session->mEncodingStatus = status;
    EXPECT_EQ(server->addSession(std::move(session)), id);
    return asEncSession(server->getSession(id));
  }

  // The server's source as the enc_source it is.
  std::shared_ptr<enc_source> sourceAt(std::int32_t id, std::int64_t usrId) {
    return asEncSource(server->sources.getSource(id, usrId));
  }

  temp_folder temp;
  std::unique_ptr<vse_server> server;
};
