#include "v3denc/encode/task_chains.h"

#include <cmath>

#include "v3denc/encode/typed_adders.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;

uint32_t rate_step_count(double sample_rate) {
  const double steps = 6.0 + std::ceil((sample_rate - 48000.0) * 6.0 / 48000.0);
  // Below 8 kHz the formula would leave 1; a negative value (never reached
  // for a positive rate) wraps and is capped like a large one.
  const auto order = static_cast<uint32_t>(static_cast<int64_t>(steps));
  return order > 16 ? 16 : order;
}

vimo_ReturnCode_t append_lossless_tasks(task::Plan& plan, const algo::zu::Lossless& settings, uint64_t sample_rate,
                                        const ChainLinks& links, EntryPtr& out) {
  if (sample_rate == 0 || settings.rate_divisor == 0) return VIMO_RC_ERROR;
  if (links.input == nullptr || links.time_range == nullptr || links.config == nullptr) return VIMO_RC_ERROR;
  const uint64_t order = rate_step_count(static_cast<double>(sample_rate / settings.rate_divisor));
  const task::StreamIxs& streams = settings.streams;

  auto& subblocks = add_stream_task<sp::zu::awc::DetectSubblocks<int>>(plan, streams);
  subblocks.add_input(*links.input, {0});

  auto& angle = add_task<sp::zu::icp::Angle>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.pairs = settings.pairs;
  });
  angle.add_input(subblocks, {0}).add_input(*links.input, {0});

  auto& process = add_stream_task<sp::zu::icp::Process>(plan, streams);
  process.add_input(subblocks, {0}).add_input(*links.input, {0}).add_input(angle, {0});

  auto& coefficients = add_task<sp::zu::lpc::ComputeCoefficients<int>>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.order = order;
  });
  coefficients.add_input(process, {0}).add_input(subblocks, {0});

  auto& errors = add_task<sp::zu::lpc::ComputeErrors>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.order = order;
  });
  errors.add_input(*links.time_range, {0})
      .add_input(subblocks, {0})
      .add_input(coefficients, {0})
      .add_input(process, {0});

  // The first residual group of a stream holds the samples the predictor
  // cannot reach: as many as its order.
  auto& optimize = add_task<sp::ldc::Optimize>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.first_group_length = order;
  });
  optimize.add_input(subblocks, {0}).add_input(errors, {0});

  auto& serialize = add_stream_task<sp::ldc::Serialize>(plan, streams);
  serialize.add_input(subblocks, {0}).add_input(optimize, {0}).add_input(errors, {0});

  auto& collate = add_stream_task<sp::zu::awc::lossless::CollateASG>(plan, streams);
  collate.add_input(subblocks, {0}).add_input(errors, {0}).add_input(serialize, {0}).add_input(angle, {0});

  auto& pdu = add_awc_serialize(plan, true);
  pdu.add_input(*links.config, {0}).add_input(*links.time_range, {0});
  if (links.full_time_range != nullptr) pdu.add_input(*links.full_time_range, {0});
  pdu.add_input(collate, {0});
  out = &pdu;
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
