/*
 * Checks that a new server has no sources or files, and that shutdown ends a media job still
 * running. The sources are put straight into the store, so the second test controls their ids and
 * media.
 */
#include "service/core/vse_server.h"

#include "service/core/temp_folder.h"
#include "service/sources/enc_source_maker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace service_sources_vse_server_sources_test {

// The caller keeps the folder alive longer than the server, so tests declare it first.
std::unique_ptr<vse_server> makeServer(const temp_folder& temp) {
  testing::internal::CaptureStdout();
  auto server =
      std::make_unique<vse_server>(service_paths::under(temp.path()), user_id_key(std::vector<unsigned char>(32, 3)),
                                   initial_account{"admin", "pw", "token-1"});
  testing::internal::GetCapturedStdout();
  useEncSources(*server);
  return server;
}

TEST(VseServerSources, SourceAndFileRegistriesStartEmpty) {
  temp_folder temp;
  const auto server = makeServer(temp);
  EXPECT_TRUE(server->sourceStore.count() == 0 && server->sourceStore.draftCount() == 0 &&
              server->sourceStore.editCount() == 0);
  EXPECT_EQ(server->sourceStore.counter(), 0);
  EXPECT_EQ(server->fileStore.count(), 0u);
}

TEST(VseServerSources, ShutdownStopsTheRunningMediaJobOfEverySource) {
  temp_folder temp;
  const auto server = makeServer(temp);
  // Idle media come before the busy one, so shutdown has to look past them.
  auto quiet = std::make_shared<enc_source>(1, users::initialAccountId);
  quiet->addMediaElement(-1, nullptr);
  auto busy = std::make_shared<enc_source>(2, users::initialAccountId);
  busy->addMediaElement(-1, nullptr);
  const auto media = busy->getMediaElement(busy->addMediaElement(-1, nullptr));
  server->sourceStore.put(1, quiet);
  server->sourceStore.put(2, busy);

  // The job holds these by reference and they are destroyed before the server, so it must have
  // ended by then.
  std::atomic<bool> started{false};
  std::atomic<bool> stopped{false};
  ASSERT_EQ(media->worker.post([&](const std::atomic<std::int32_t>* cancel) {
    started = true;
    while (cancel->load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    stopped = true;
  }),
            0);
  while (!started) std::this_thread::sleep_for(std::chrono::microseconds(50));

  // The job is known to be running by now, not just queued. It ends only on cancel, and the flag
  // is read without a wait, so shutdown itself must wait for it.
  server->shutdown();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(media->worker.isBusy());
}

}  // namespace service_sources_vse_server_sources_test
