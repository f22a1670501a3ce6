#include "v3denc/encode/task_chains.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "v3denc/task/task.h"
#include "v3denc/task/zu/rate_search_tasks.h"

namespace vimo::v3denc::v1::encode::zu {
namespace task_chains_test {
namespace v3denc_encode_task_chains_test {

namespace sp = task::spec;
using task::DataType;

// The links a chain is connected to, as plain entries of their data types.
struct Links {
  // The links hold addresses of entries in this plan and are read again after a chain has added
  // its own, so the entries must keep their addresses while the plan grows.
  task::Plan plan;
  ChainLinks links;
  explicit Links(bool half_rate = false) {
    // Using the plan's size as the id numbers the entries by position: 0 to 3 at full rate, so a
    // chain starts at 4, and 0 to 4 with the extra time range, so it starts at 5. Selecting a
    // chain's entries by id depends on this numbering.
    links.input = &plan.add(plan.size(), DataType::AudioBlockFloat);
    links.time_range = &plan.add(plan.size(), DataType::TimeRange);
    // Left null otherwise, which tells the chain that the group runs at the encode's own rate.
    if (half_rate) links.full_time_range = &plan.add(plan.size(), DataType::TimeRange);
    links.config = &plan.add(plan.size(), DataType::ZuConfig);
    links.rate_control = &plan.add(plan.size(), DataType::Any);
  }
};

// Every name is followed by a space, the last one too, so the expected strings must also end in a
// space.
std::string type_names_from(const task::Plan& plan, uint64_t first) {
  std::string out;
  for (const auto& e : plan.entries())
    if (e.id >= first) out += std::string(e.spec.type_name()) + " ";
  return out;
}

// Returns the earliest match in plan order. Types that occur twice in a chain, such as the
// detectors or the lossy serialisers, need a search for all matches to reach the second one. A
// missing type throws, which fails the running test instead of handing back a dangling reference.
const task::Plan::Entry& first_of(const task::Plan& plan, const std::string& type) {
  for (const auto& e : plan.entries())
    if (type == e.spec.type_name()) return e;
  throw std::out_of_range(type);
}

// Keeps the order of the inputs and any repeats, so a comparison with this list pins the position
// of each input as well as which tasks are connected.
std::vector<uint64_t> producers(const task::Plan::Entry& e) {
  std::vector<uint64_t> out;
  for (const auto& in : e.inputs) out.push_back(in.producer);
  return out;
}

// The streams do not start at 0 and the two floats differ from each other, so the checks on the
// root finder would notice a default or a swapped value.
algo::zu::Transparent transparent(uint64_t divisor) {
  algo::zu::Transparent t;
  t.streams = {3, 4};
  t.pairs = {{0, 1}};
  t.rate_divisor = divisor;
  t.setting = 42.0F;
  t.budget_fraction = 0.25F;
  return t;
}

// Has no stream pairs; a test that looks at the rotation adds them itself.
algo::zu::Lossy lossy(uint64_t divisor) {
  algo::zu::Lossy l;
  l.streams = {0, 1};
  l.rate_divisor = divisor;
  l.setting = 10.0F;
  l.budget_fraction = 1.0F;
  return l;
}

// Every entry of the type, in plan order.
std::vector<const task::Plan::Entry*> all_of(const task::Plan& plan, const std::string& type) {
  std::vector<const task::Plan::Entry*> out;
  for (const auto& e : plan.entries())
    if (type == e.spec.type_name()) out.push_back(&e);
  return out;
}

// The search around the coding tasks: the root finder reads the time range,
// the rate control and the previous block's search (its head); both the
// head and the flat state jump back to it; the block input reads the head.
// In a counted search the first best solution is the choice (it names the
// trace table) and the second, its keeper, heads the search.
void expect_search(const task::Plan& plan, const Links& l, uint64_t encode_id, bool counted = false) {
  using Role = sp::zu::BestSolution::Role;
  const auto bests = all_of(plan, "zu.BestSolution");
  // A failed ASSERT leaves only this helper, before front() and back() could touch an empty list;
  // the calling test carries on.
  ASSERT_EQ(bests.size(), counted ? 2u : 1u);
  // With a single best solution both references name the same entry, so the checks below serve the
  // plain and the counted search alike.
  const auto& best = *bests.front();
  const auto& head = *bests.back();
  const auto& root = first_of(plan, "zu.RootFinder");
  EXPECT_EQ(producers(root), (std::vector<uint64_t>{l.links.time_range->id, l.links.rate_control->id, head.id}));
  ASSERT_TRUE(root.inputs[2].stage_offsets.has_value());
  // The offset of -1 turns the third input into a read of the preceding stage. Without it the
  // graph would hold a cycle: the root finder would wait for the head, which itself depends on the
  // coding tasks the root finder drives.
  EXPECT_EQ(*root.inputs[2].stage_offsets, task::Plan::StageOffsets{-1});
  const auto& best_config = std::get<sp::zu::BestSolution>(best.spec);
  EXPECT_EQ(best_config.task_id, best.id);
  EXPECT_EQ(best_config.encode_id, encode_id);
  EXPECT_EQ(best_config.role, counted ? Role::Choice : Role::Whole);
  if (counted) {
    EXPECT_EQ(std::get<sp::zu::BestSolution>(head.spec).role, Role::Keeper);
    // The choice comes before the writers. A jump from here would restart the pass before the PDU
    // is written and before the keeper has seen it, so only the keeper carries the hook.
    EXPECT_FALSE(best.hook.has_value());
  }
  ASSERT_TRUE(head.hook.has_value());
  EXPECT_EQ(head.hook->target, root.id);
  uint64_t flat_hooks = 0;
  // Matches on part of the name because the transparent chain uses zu.awc.FlatState and the lossy
  // chain zu.pwc.FlatState. The count after the loop makes sure that a search without any match
  // fails as well.
  for (const auto& e : plan.entries())
    if (std::string(e.spec.type_name()).find("FlatState") != std::string::npos) {
      ASSERT_TRUE(e.hook.has_value());
      EXPECT_EQ(e.hook->target, root.id);
      ++flat_hooks;
    }
  EXPECT_EQ(flat_hooks, 1u);
  const auto& block_input = first_of(plan, "zu.BestSolutionBlockInput");
  EXPECT_EQ(producers(block_input), std::vector<uint64_t>{head.id});
  EXPECT_EQ(block_input.data_type, DataType::ZuBitstream);
}

// Runs the same chain at full and at half rate. The expected names are the same for both; what
// changes is the prediction order and the inputs of the serialiser.
TEST(TaskChains, TransparentChainCodesAroundTheRateSearch) {
  for (const bool half : {false, true}) {
    SCOPED_TRACE(half);
    Links l(half);
    const uint64_t first = l.plan.size();
    EntryPtr out = nullptr;
    // A 96 kHz encode: the half-rate group predicts at the order of 48 kHz.
    ASSERT_EQ(
        append_transparent_tasks(l.plan, transparent(half ? 2 : 1), 96000, 16, l.links, {nullptr, nullptr, 7}, out),
        VIMO_RC_OK);
    // Names appear in the order of adding, not of running: the best solution stands before the
    // root finder it jumps back to, because the root finder names it as an input.
    EXPECT_EQ(type_names_from(l.plan, first),
              "zu.awc.DetectSubblocks zu.pca.Angle zu.pca.Process zu.lpc.ComputeCoefficients zu.BestSolution "
              "audio.RMS zu.RootFinder zu.awc.ScaleFactors zu.awc.FlatState zu.lpc.ComputeErrors ldc.Optimize "
              "ldc.Serialize zu.awc.transparent.CollateASG zu.awc.Serialize zu.BestSolutionBlockInput ");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->id, l.plan.size() - 1);
    expect_search(l.plan, l, 7);
    const auto& errors = std::get<sp::zu::lpc::ComputeErrorsNL>(first_of(l.plan, "zu.lpc.ComputeErrors").spec);
    // At 96 kHz the order is 6 + ceil(48000 * 6 / 48000) = 12. With divisor 2 the group runs at 48
    // kHz, the second term is 0 and the order is 6.
    EXPECT_EQ(errors.order, half ? 6u : 12u);
    EXPECT_EQ(errors.bit_depth, 16);
    EXPECT_EQ(std::get<sp::zu::awc::ScaleFactors>(first_of(l.plan, "zu.awc.ScaleFactors").spec).bit_depth, 16);
    const auto& root = std::get<sp::zu::RootFinder>(first_of(l.plan, "zu.RootFinder").spec);
    EXPECT_EQ(root.initial_quality, 42.0F);
    EXPECT_EQ(root.budget_factor, 0.25F);
    EXPECT_EQ(root.stream_ixs, (task::StreamIxs{3, 4}));
    const auto& pdu = first_of(l.plan, "zu.awc.Serialize");
    EXPECT_FALSE(std::get<sp::zu::awc::Serialize>(pdu.spec).is_lossless);
    // The serialiser reads the encode's time range only for a reduced rate.
    std::vector<uint64_t> expected = {l.links.config->id, l.links.time_range->id};
    if (half) expected.push_back(l.links.full_time_range->id);
    // The entry just before the serialiser is the collation task, as the list of names above
    // shows.
    expected.push_back(pdu.id - 1);
    EXPECT_EQ(producers(pdu), expected);
  }
}

// Follows one lossy chain input by input. The analysis up to the perceptual model stands outside
// the search; the tasks from the root finder on are repeated per pass.
TEST(TaskChains, LossyChainAnalysesOnceAndSearchesTheCoding) {
  Links l;
  const uint64_t first = l.plan.size();
  EntryPtr out = nullptr;
  algo::zu::Lossy settings = lossy(1);
  settings.pairs = {{0, 1}};
  ASSERT_EQ(append_lossy_tasks(l.plan, settings, 44100, 2048, l.links, {nullptr, nullptr, 3}, out), VIMO_RC_OK);
  EXPECT_EQ(
      type_names_from(l.plan, first),
      "audio.Shift transient.EnvelopeFollower transient.EnvelopeDetector transient.HighPassEnvelopeFollower "
      "transient.EnvelopeDetector transient.DetectionCombiner pwc.TransformSubblocker pwc.PowerSpectrum pwc.MDCT "
      "zu.pwc.PCA pwc.PerceptualModel zu.BestSolution zu.RootFinder pwc.GroupMaskingThreshold zu.pwc.ScaleFactors "
      "zu.pwc.FlatState zu.pwc.Quantizer zu.pwc.ldc.scale_factors.Optimize zu.pwc.ldc.mdct_coefficients.Optimize "
      "zu.pwc.Serialize zu.pwc.ldc.scale_factors.Serialize zu.pwc.ldc.mdct_coefficients.Serialize zu.pwc.Serialize "
      "zu.BestSolution zu.BestSolutionBlockInput ");
  ASSERT_NE(out, nullptr);
  expect_search(l.plan, l, 3, true);
  // The choice decides on the count of the pass, made from the decisions;
  // the writers after it read it, and its keeper the written PDU.
  const auto pdus = all_of(l.plan, "zu.pwc.Serialize");
  // The first serialiser measures a pass from the optimisers' decisions, the second writes the PDU
  // from coded bits. Both have the same type name, so they are told apart by plan order alone.
  ASSERT_EQ(pdus.size(), 2u);
  const auto bests = all_of(l.plan, "zu.BestSolution");
  const auto& choice = *bests.front();
  const uint64_t factor_optimize = first_of(l.plan, "zu.pwc.ldc.scale_factors.Optimize").id;
  const uint64_t line_optimize = first_of(l.plan, "zu.pwc.ldc.mdct_coefficients.Optimize").id;
  const uint64_t factor_bits = first_of(l.plan, "zu.pwc.ldc.scale_factors.Serialize").id;
  const uint64_t line_bits = first_of(l.plan, "zu.pwc.ldc.mdct_coefficients.Serialize").id;
  const uint64_t quantizer = first_of(l.plan, "zu.pwc.Quantizer").id;
  const uint64_t flat = first_of(l.plan, "zu.pwc.FlatState").id;
  const uint64_t root = first_of(l.plan, "zu.RootFinder").id;
  const uint64_t tr = l.links.time_range->id;
  EXPECT_EQ(producers(*pdus[0])[2], factor_optimize);
  EXPECT_EQ(producers(*pdus[0])[3], line_optimize);
  // The choice also reads the root finder and the flat state, while the keeper further down needs
  // only the written PDU, the choice and the time range.
  EXPECT_EQ(producers(choice), (std::vector<uint64_t>{pdus[0]->id, root, flat, tr}));
  EXPECT_EQ(producers(first_of(l.plan, "zu.pwc.ldc.scale_factors.Serialize")),
            (std::vector<uint64_t>{quantizer, factor_optimize, choice.id}));
  EXPECT_EQ(producers(first_of(l.plan, "zu.pwc.ldc.mdct_coefficients.Serialize")),
            (std::vector<uint64_t>{quantizer, line_optimize, choice.id}));
  const auto written = producers(*pdus[1]);
  // Guards the indexed reads below. The choice is the last input, so the PDU cannot be written
  // before the decision is made.
  ASSERT_EQ(written.size(), 7u);
  EXPECT_EQ(written[2], factor_bits);
  EXPECT_EQ(written[3], line_bits);
  EXPECT_EQ(written.back(), choice.id);
  EXPECT_EQ(producers(*bests.back()), (std::vector<uint64_t>{pdus[1]->id, choice.id, tr}));
  // The analysis runs 512 samples behind the input.
  const auto& shift = first_of(l.plan, "audio.Shift");
  const auto& delay = std::get<sp::audio::Shift<float>>(shift.spec);
  EXPECT_EQ(delay.shift, -512);
  EXPECT_TRUE(delay.relabel);
  ASSERT_EQ(shift.inputs.size(), 2u);
  ASSERT_TRUE(shift.inputs[1].sample_range.has_value());
  // A delay of 512 means that a block starting at sample 2048 needs input from sample 1536 on. The
  // lookback has to match the shift, or the start of the block would have no source samples.
  EXPECT_EQ(shift.inputs[1].sample_range->lookback, 512u);

  // Transient detection at 44.1 kHz: detectors look 353 samples ahead, the
  // high-pass follower reads 50 samples on either side of the block.
  std::vector<const task::Plan::Entry*> detectors;
  for (const auto& e : l.plan.entries())
    if (e.id >= first && std::string(e.spec.type_name()) == "transient.EnvelopeDetector") detectors.push_back(&e);
  ASSERT_EQ(detectors.size(), 2u);
  const auto& follower = first_of(l.plan, "transient.EnvelopeFollower");
  const auto& high = first_of(l.plan, "transient.HighPassEnvelopeFollower");
  EXPECT_EQ(producers(follower), (std::vector<uint64_t>{shift.id}));
  EXPECT_EQ(producers(high), (std::vector<uint64_t>{l.links.time_range->id, shift.id}));
  EXPECT_EQ(high.inputs[1].sample_range->lookback, 50u);
  EXPECT_EQ(high.inputs[1].sample_range->lookahead, 50u);
  // Same order as the detectors in the plan: the plain envelope first, the high band second. The
  // loop pairs them by index.
  const uint64_t followed[] = {follower.id, high.id};
  for (size_t d = 0; d < 2; ++d) {
    EXPECT_EQ(producers(*detectors[d]), (std::vector<uint64_t>{l.links.time_range->id, followed[d]}));
    EXPECT_EQ(detectors[d]->inputs[1].sample_range->lookahead, 353u);
    EXPECT_EQ(std::get<sp::transient::EnvelopeDetector>(detectors[d]->spec).sample_rate, 44100u);
    EXPECT_EQ(std::get<sp::transient::EnvelopeDetector>(detectors[d]->spec).block_size, 2048u);
  }
  const auto& combiner = first_of(l.plan, "transient.DetectionCombiner");
  EXPECT_EQ(producers(combiner), (std::vector<uint64_t>{detectors[0]->id, detectors[1]->id}));

  // Windows see 1024 samples ahead and the decisions 2048.
  const auto& windows = first_of(l.plan, "pwc.TransformSubblocker");
  ASSERT_EQ(windows.inputs.size(), 3u);
  EXPECT_EQ(windows.inputs[1].producer, shift.id);
  // The shifted signal lags by 512 samples, so 1024 samples past the block's end in it reach 512
  // samples past the end in the original input.
  EXPECT_EQ(windows.inputs[1].sample_range->lookahead, 1024u);
  EXPECT_EQ(windows.inputs[2].producer, combiner.id);
  EXPECT_EQ(windows.inputs[2].sample_range->lookahead, 2048u);
  const auto& config = std::get<sp::zu::pwc::TransformSubblocker>(windows.spec);
  EXPECT_EQ(config.sample_rate, 44100u);
  EXPECT_EQ(config.block_size, 2048u);
  // Without bandwidth extension the rotation reads the MDCT and the
  // quantiser the rotation.
  const auto& pca = first_of(l.plan, "zu.pwc.PCA");
  EXPECT_EQ(producers(pca), (std::vector<uint64_t>{windows.id, first_of(l.plan, "pwc.MDCT").id}));
  EXPECT_EQ(std::get<sp::zu::pwc::PCA>(pca.spec).ix_pairs, (task::IxPairs{{0, 1}}));
  EXPECT_EQ(producers(first_of(l.plan, "zu.pwc.Quantizer")),
            (std::vector<uint64_t>{pca.id, first_of(l.plan, "zu.pwc.ScaleFactors").id,
                                   first_of(l.plan, "zu.pwc.FlatState").id}));
  // Both serialisers must read the rotation at index 5; bandwidth extension, when on, moves it
  // further back.
  for (const auto* e : all_of(l.plan, "zu.pwc.Serialize")) {
    const auto pdu = producers(*e);
    EXPECT_EQ(pdu.front(), l.links.config->id);
    EXPECT_EQ(pdu[5], pca.id);
  }
}

// Switches on only the long-frame half of bandwidth extension, so a chain that mixed up the two
// flags would be noticed.
TEST(TaskChains, LossyChainWithBandwidthExtension) {
  Links l;
  const uint64_t first = l.plan.size();
  EntryPtr out = nullptr;
  algo::zu::Lossy settings = lossy(1);
  settings.pairs = {{0, 1}};
  LossyTools tools;
  tools.bwe_long = true;
  tools.bwe_resolution = 2;
  tools.rotate_pairs = false;
  ASSERT_EQ(append_lossy_tasks(l.plan, settings, 48000, 1024, l.links, {}, out, tools), VIMO_RC_OK);
  const std::string names = type_names_from(l.plan, first);
  // Pins just the run of tasks between the MDCT and the rotation; the whole list is printed if the
  // run is not found.
  EXPECT_NE(
      names.find("pwc.MDCT zu.pwc.BWE zu.pwc.BWEdiff zu.pwc.ldc.bwe.Optimize zu.pwc.ldc.bwe.Serialize zu.pwc.PCA "),
      std::string::npos)
      << names;
  const auto& bwe = first_of(l.plan, "zu.pwc.BWE");
  const auto& c = std::get<sp::zu::pwc::BWE>(bwe.spec);
  EXPECT_TRUE(c.bwe_long);
  EXPECT_FALSE(c.bwe_short);
  // The resolution arrives unchanged. The swap of 0 and 1 belongs to lossy_tools_of, so applying
  // it in the chain too would undo it.
  EXPECT_EQ(c.search_params.resolution, 2u);
  // No field of LossyTools carries the two step indices; the chain sets them itself.
  EXPECT_EQ(c.search_params.gain_step_ix, 3u);
  EXPECT_EQ(c.search_params.power_step_ix, 3u);
  const auto& windows = first_of(l.plan, "pwc.TransformSubblocker");
  EXPECT_EQ(producers(bwe), (std::vector<uint64_t>{windows.id, first_of(l.plan, "pwc.MDCT").id}));
  const auto& diff = first_of(l.plan, "zu.pwc.BWEdiff");
  const auto& bits = first_of(l.plan, "zu.pwc.ldc.bwe.Serialize");
  EXPECT_EQ(producers(first_of(l.plan, "zu.pwc.ldc.bwe.Optimize")), (std::vector<uint64_t>{diff.id, windows.id}));
  EXPECT_EQ(producers(bits), (std::vector<uint64_t>{diff.id, first_of(l.plan, "zu.pwc.ldc.bwe.Optimize").id}));
  // Rotation forced off: neither the rotation nor the differences pair.
  const auto& pca = first_of(l.plan, "zu.pwc.PCA");
  // The settings do contain a pair, so an empty list shows that the switch overrides it. The task
  // itself stays in the chain and passes the streams on unpaired.
  EXPECT_TRUE(std::get<sp::zu::pwc::PCA>(pca.spec).ix_pairs.empty());
  EXPECT_TRUE(std::get<sp::zu::pwc::BWEdiff>(diff.spec).ix_pairs.empty());
  EXPECT_EQ(producers(pca), (std::vector<uint64_t>{windows.id, bwe.id}));
  // Looks at the measuring serialiser. The differences and their bits take inputs 5 and 6 and push
  // the rotation from 5 to 7. These bits are written ahead of the search, so even the measuring
  // pass reads them in their final form.
  const auto pdu = producers(first_of(l.plan, "zu.pwc.Serialize"));
  ASSERT_EQ(pdu.size(), 8u);
  EXPECT_EQ(pdu[5], diff.id);
  EXPECT_EQ(pdu[6], bits.id);
  EXPECT_EQ(pdu[7], pca.id);
}

// Sits on both sides of each limit, which is exclusive: 63 is on and 64 off for one stream. Three
// streams have a limit of 3 * 64 = 192, so 150 is on and 200 off, and 300 at a share of 0.5 counts
// as 150. The last two cases show the forced switch beating the rate in either direction.
TEST(TaskChains, LossyToolsFollowTheGroupsShareOfTheRate) {
  const struct {
    size_t streams;
    uint64_t total;
    float share;
    std::optional<vimo_bool_t> forced;
    bool on;
  } cases[] = {
      {1, 63, 1.0F, std::nullopt, true},   {1, 64, 1.0F, std::nullopt, false}, {2, 95, 1.0F, std::nullopt, true},
      {2, 96, 1.0F, std::nullopt, false},  {3, 150, 1.0F, std::nullopt, true}, {3, 300, 0.5F, std::nullopt, true},
      {3, 200, 1.0F, std::nullopt, false}, {3, 150, 1.0F, 0, false},           {2, 500, 1.0F, 1, true},
  };
  for (const auto& c : cases) {
    // Encodes the case in one number, for example 3150 for three streams at 150 kbit/s. The forced
    // and the unforced case at that rate share this label.
    SCOPED_TRACE(c.streams * 1000 + c.total);
    algo::zu::Lossy settings;
    // The stream numbers are all 0, since only how many there are matters to the limit.
    settings.streams.assign(c.streams, 0);
    settings.share = c.share;
    vimo_vpm_v1_ZuV1InternalParameters_t internal{};
    // The first member marks the setting as given, the second is its value. {1, 0} therefore
    // forces the extension off, while the zeroed default leaves the decision to the rate.
    if (c.forced) internal.bwe.is_enabled = {1, *c.forced};
    LossyTools tools;
    ASSERT_EQ(lossy_tools_of(settings, c.total, internal, tools), VIMO_RC_OK);
    EXPECT_EQ(tools.bwe_long, c.on);
    EXPECT_EQ(tools.bwe_short, c.on);
    EXPECT_TRUE(tools.rotate_pairs);
  }
  algo::zu::Lossy settings;
  settings.streams = {0};
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  LossyTools tools;
  for (const auto& [given, used] : {std::pair{0, 1}, {1, 0}, {2, 2}}) {
    internal.bwe.resolution = {1, static_cast<uint8_t>(given)};
    ASSERT_EQ(lossy_tools_of(settings, 100, internal, tools), VIMO_RC_OK);
    EXPECT_EQ(tools.bwe_resolution, static_cast<uint64_t>(used));
  }
  internal.bwe.resolution = {1, 3};
  EXPECT_EQ(lossy_tools_of(settings, 100, internal, tools), VIMO_RC_ERROR);
  // Clears the refused value 3, which would make the next call fail before the rotation switch
  // could be checked.
  internal.bwe.resolution = {};
  internal.pca.is_force_disabled = {1, 1};
  ASSERT_EQ(lossy_tools_of(settings, 100, internal, tools), VIMO_RC_OK);
  EXPECT_FALSE(tools.rotate_pairs);
}

// The rates are those of the group after its divisor: a half-rate group of a 96 kHz encode uses
// the 48 kHz values, not the 96 kHz ones.
TEST(TaskChains, TransientWindowsByRate) {
  EXPECT_EQ(transient_windows(32000).look_ahead, 257u);
  EXPECT_EQ(transient_windows(32000).high_pass, 33u);
  EXPECT_EQ(transient_windows(44100).look_ahead, 353u);
  EXPECT_EQ(transient_windows(48000).look_ahead, 385u);
  EXPECT_EQ(transient_windows(48000).high_pass, 50u);
  EXPECT_EQ(transient_windows(96000).look_ahead, 1u);
  EXPECT_EQ(transient_windows(96000).high_pass, 0u);
}

// Each case breaks one condition. 1536 is one and a half times 1024; 3072 is a multiple of 1024,
// but at divisor 2 it leaves 1536. The unchanged plan size shows that the checks must come before
// the first entry is added, or a refused call would leave part of a chain behind.
TEST(TaskChains, RefusalsAddNothing) {
  const struct {
    const char* name;
    uint64_t rate;
    uint64_t block;
    uint64_t divisor;
    bool rate_control;
  } lossy_cases[] = {
      {"block of 1536 samples", 44100, 1536, 1, true},
      {"96 kHz", 96000, 2048, 1, true},
      {"rate 0", 0, 2048, 1, true},
      {"half rate block not a multiple", 96000, 3072, 2, true},
      {"no rate control", 48000, 2048, 1, false},
  };
  for (const auto& c : lossy_cases) {
    SCOPED_TRACE(c.name);
    Links l;
    // Drops only the link; the entry stays in the plan and is part of the size taken next.
    if (!c.rate_control) l.links.rate_control = nullptr;
    const uint64_t before = l.plan.size();
    EntryPtr out = nullptr;
    EXPECT_EQ(append_lossy_tasks(l.plan, lossy(c.divisor), c.rate, c.block, l.links, {}, out), VIMO_RC_ERROR);
    EXPECT_EQ(l.plan.size(), before);
  }
  // A half-rate lossy group of a 96 kHz encode codes at 48 kHz.
  {
    Links l;
    EntryPtr out = nullptr;
    EXPECT_EQ(append_lossy_tasks(l.plan, lossy(2), 96000, 4096, l.links, {}, out), VIMO_RC_OK);
    // The block size is handed on in the group's samples: 4096 / 2 = 2048.
    EXPECT_EQ(std::get<sp::zu::pwc::MDCT>(first_of(l.plan, "pwc.MDCT").spec).block_size, 2048u);
  }
  // One fault per pass: the first has a valid rate but no rate control, the second has the link
  // but a rate of 0.
  for (const bool rate_control : {false, true}) {
    Links l;
    if (!rate_control) l.links.rate_control = nullptr;
    const uint64_t before = l.plan.size();
    EntryPtr out = nullptr;
    EXPECT_EQ(append_transparent_tasks(l.plan, transparent(1), rate_control ? 0 : 48000, 24, l.links, {}, out),
              VIMO_RC_ERROR);
    EXPECT_EQ(l.plan.size(), before);
  }
}

// A task whose Any output is a given object, standing in for the summaries.
template <class T>
struct Publisher : task::Interface {
  // Must be declared before the member below, whose initialiser uses it. The tests change it after
  // construction and expect the hooks to see the change, so the published object has to refer to
  // this member.
  T value;
  task::AnyValue any = task::AnyValue::of(value);
  Publisher() : task::Interface(1, 0) {}
  vimo_ReturnCode_t configure(const task::Plan::Entry&) override { return VIMO_RC_OK; }
  // Any other data type gets a null output and false.
  bool get_output(DataType t, void*& out) override {
    out = t == DataType::Any ? &any : nullptr;
    return out != nullptr;
  }
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>&, task::Mode) override { return VIMO_RC_OK; }
};

TEST(TaskChains, JumpBackHooksFeedTheRootFinder) {
  using Best = task::zu::BestSolution::MyOutput;
  using Flat = task::zu::details::FlatState::MyOutput;
  {
    task::Task<task::zu::RootFinder> root(0);
    Publisher<Best> best;
    best.value.jump_back = false;
    // STOP ends the search and must leave the root finder without feedback.
    EXPECT_EQ(jump_back_from_best_solution(root, best), VIMO_RC_STOP);
    EXPECT_FALSE(root.feedback.has_value());
    best.value.jump_back = true;
    best.value.current_bit_size = 950;
    best.value.current_quality = 12.5F;
    EXPECT_EQ(jump_back_from_best_solution(root, best), VIMO_RC_OK);
    ASSERT_TRUE(root.feedback.has_value());
    EXPECT_EQ(root.feedback->bit_size, 950u);
    EXPECT_EQ(root.feedback->quality, 12.5F);
    // The wrong kind of task on either side.
    Publisher<Flat> other;
    // The published object has the wrong type here, and the target is no root finder in the next
    // call; both have to be refused instead of being read as the expected type.
    EXPECT_EQ(jump_back_from_best_solution(root, other), VIMO_RC_ERROR);
    EXPECT_EQ(jump_back_from_best_solution(best, best), VIMO_RC_ERROR);
  }
  const struct {
    const char* name;
    uint8_t unchanged, all_silent, all_zero;
    bool feedback;
    vimo_ReturnCode_t expected;
  } flat_cases[] = {
      {"levels changed", 0, 0, 0, true, VIMO_RC_STOP},
      {"unchanged: the quality joins the feedback", 1, 0, 0, true, VIMO_RC_OK},
      {"unchanged without feedback", 1, 0, 0, false, VIMO_RC_ERROR},
      // No level to change at any quality: the best solution decides.
      {"all silent", 1, 1, 0, true, VIMO_RC_STOP},
      {"all zero", 1, 0, 1, true, VIMO_RC_STOP},
  };
  for (const auto& c : flat_cases) {
    SCOPED_TRACE(c.name);
    task::Task<task::zu::RootFinder> root(0);
    // The current pass runs at quality 17 and the feedback holds 800 bits at 20. Equal scale
    // factors would code to the same size again, so the hook keeps the 800 and only replaces 20 by
    // 17. In the silent and zero cases the feedback must stay at 20 although the unchanged flag is
    // set.
    root.value().quality = 17.0F;
    if (c.feedback) root.feedback = task::zu::RootFinder::Feedback{800, 20.0F};
    Publisher<Flat> flat;
    flat.value.unchanged = c.unchanged;
    flat.value.all_silent = c.all_silent;
    flat.value.all_zero = c.all_zero;
    EXPECT_EQ(jump_back_from_flat_state(root, flat), c.expected);
    // The case without feedback has an empty optional, which must not be dereferenced.
    if (c.feedback) {
      EXPECT_EQ(root.feedback->bit_size, 800u);
      EXPECT_EQ(root.feedback->quality, c.expected == VIMO_RC_OK ? 17.0F : 20.0F);
    }
  }
}

}  // namespace v3denc_encode_task_chains_test
}  // namespace task_chains_test
}  // namespace vimo::v3denc::v1::encode::zu
