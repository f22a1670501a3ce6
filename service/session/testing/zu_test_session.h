#pragma once
// A session as the Zu set-up leaves it, over the stand-in engine: shared by
// the tests that drive a run's frames without the encoding thread.

#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/enc_source.h"
#include "service/sources/engines/testing/fake_v3denc_tables.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

// Session `id` of user `owner` for `source`: the bed's layout, a range of
// `samples` frames of 1,024, channel buffers, and an adapter over the
// stand-in engine with one lossless output written to `output`.
inline std::shared_ptr<enc_session> makeZuTestSession(vse_server& server, std::int64_t owner, std::int32_t id,
                                                      const enc_source& source, std::int64_t samples, LayoutId layout,
                                                      const std::string& output) {
  EXPECT_EQ(server.addSession(std::make_unique<enc_session>(id, owner, &server)), id);
  const auto session = asEncSession(server.getSession(id));
  EXPECT_EQ(session->setSourceId(source.srcId), sesErrOk);
  session->mEncoderType = encTypeZu;
  session->mSetup.bedLayout = layout;
  session->mSetup.encChannelCount = getLayoutNrChannels(layout);
  session->mSetup.frameSize = 1024;
  {
    frame_plan frames = session->mRun.framePlan();
    frames.totalSamples = samples;
    session->mRun.takeFrames(frames);
  }
  session->mEncodingSubState = enc_session::subStateReady;
  session->mRun.allocChannelBuffers(1024);
  auto encoder = std::make_unique<v3dencWrapper>(v3denc_test::fakeTables());
  v3dencWrapper::Settings settings;
  settings.sampleRate = 48000.0f;
  settings.frameSize = 1024;
  settings.frameCount = static_cast<std::int32_t>((samples + 1023) / 1024);
  settings.inputLayout = layout;
  settings.outputs = {v3denc_test::output(v3dencWrapper::kindLossless, output)};
  encoder->setUp(settings);
  session->mRun.useZuEncoder(std::move(encoder));
  return session;
}
