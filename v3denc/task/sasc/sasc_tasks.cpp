#include "v3denc/task/sasc/sasc_tasks.h"

#include "comp/zu/schema/audio_stream_group.h"
#include "core/std/debug_check.h"
#include "v3denc/task/port_table.h"

namespace vimo::v3denc::v1::task::zu::sasc {

namespace {

constexpr uint32_t kSascGroupType = 6;

}  // namespace

vimo_ReturnCode_t Plan::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  planned_valid_ = false;  // a new header: its group is yet to be planned
  sender_ = msg::Sender(config.receiver);
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  return zu_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Plan::append_jobs(std::vector<async::Job>& jobs, const PortSet&) {
  if (zu_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration");
  jobs.push_back(async::make_job<Capture, &Plan::run_>(ports_of(kIndex).job_name, Capture{this}));
  return VIMO_RC_OK;
}

bool Plan::run_(const Capture& capture) { return capture.task->run_block_(); }

bool Plan::run_block_() {
  if (zu_ == nullptr) return false;
  // The plan reads only the header, fixed until the next configure, and the
  // block's stream configuration: when that equals the one last planned, the
  // plan published for it is this block's plan too. A refused block changes
  // neither, so it is planned (and reported) again.
  if (planned_valid_ && ::vimo::zu::sasc::scg::same_planning_input(planned_.config, zu_->config)) return true;
  ::vimo::zu::sasc::scg::Planner planner;
  const vimo_ReturnCode_t rc =
      planner.initialize(config_.header.get(), zu_->config, memory::Manager::heap(), true, true);
  if (rc != VIMO_RC_OK) {
    if (!planner.failure().empty())
      sender_.send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, rc, planner.failure());
    return false;
  }
  if (!planner.publish(plan_)) return false;
  planned_ = *zu_;
  planned_valid_ = !planned_.copy_failed();
  return true;
}

vimo_ReturnCode_t Serialize::configure(const Config& config, const PortSet& ports) {
  config_ = config;
  zu_ = ports.bound<::vimo::zu::schema::ManagedConfig>(DataType::ZuConfig);
  return zu_ != nullptr ? VIMO_RC_OK : VIMO_RC_ERROR;
}

vimo_ReturnCode_t Serialize::append_jobs(std::vector<async::Job>&, const PortSet&) {
  bits_.clear();
  if (zu_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no Zu configuration");
  if (write_()) return VIMO_RC_OK;
  bits_.clear();  // a failed PDU hands on nothing
  return VIMO_FAIL(VIMO_RC_ERROR, "scalable set payload not written");
}

bool Serialize::write_() {
  const auto& h = config_.header.get();
  const auto& range = h.audio_stream_idx_range;
  if (range.first != range.last) return false;
  ::vimo::zu::schema::SizeContext ctx = ::vimo::zu::schema::SizeContext::with_identity_map();
  ctx.header = &zu_->config.header;
  ctx.config = &zu_->config;
  ctx.update_widths();
  ctx.stream_position = range.first;
  vimo_zu_schema_pdu_AudioStreamGroup_t group{};
  group.asg_type = VIMO_ZU_SCHEMA_PDU_ASG_sasc;
  group.header.sasc = h;
  header_.clear();
  if (!::vimo::zu::schema::write_asg_header(header_, group, ctx)) return false;
  if (!bits_.write(kSascGroupType, 3, "sasc.header.asg_type") || !bits_.write_bytes(header_, "sasc.header"))
    return false;
  return bits_.total_bits() == 3 + header_.bit_size();
}

}  // namespace vimo::v3denc::v1::task::zu::sasc
