#include "v3denc/encode/task_chains.h"

#include <cmath>
#include <type_traits>

#include "core/std/debug_check.h"
#include "v3denc/encode/typed_adders.h"
#include "v3denc/task/interface.h"
#include "v3denc/task/task.h"
#include "v3denc/task/zu/rate_search_tasks.h"

namespace vimo::v3denc::v1::encode::zu {

namespace sp = task::spec;

uint32_t rate_step_count(double sample_rate) {
  const double steps = 6.0 + std::ceil((sample_rate - 48000.0) * 6.0 / 48000.0);
  // Below 8 kHz the formula would leave 1; a negative value (never reached
  // for a positive rate) wraps and is capped like a large one.
  const auto order = static_cast<uint32_t>(static_cast<int64_t>(steps));
  return order > 16 ? 16 : order;
}

namespace {

// The waveform front of a lossless (S = int) or transparent (S = float)
// chain: subblocks, the pair angles, the rotated streams and their LPC
// coefficients.
struct WaveformFront {
  EntryPtr subblocks = nullptr;
  EntryPtr angle = nullptr;
  EntryPtr process = nullptr;
  EntryPtr coefficients = nullptr;
};

template <class S, class Angle, class Process, class Settings>
WaveformFront add_waveform_front(task::Plan& plan, const Settings& settings, const task::Plan::Entry& input,
                                 uint64_t order) {
  const task::StreamIxs& streams = settings.streams;
  WaveformFront f;
  f.subblocks = &add_stream_task<sp::zu::awc::DetectSubblocks<S>>(plan, streams);
  f.subblocks->add_input(input, {0});
  f.angle = &add_task<Angle>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.pairs = settings.pairs;
  });
  f.angle->add_input(*f.subblocks, {0}).add_input(input, {0});
  f.process = &add_stream_task<Process>(plan, streams);
  f.process->add_input(*f.subblocks, {0}).add_input(input, {0}).add_input(*f.angle, {0});
  f.coefficients = &add_task<sp::zu::lpc::ComputeCoefficients<S>>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.order = order;
  });
  f.coefficients->add_input(*f.process, {0}).add_input(*f.subblocks, {0});
  // The integer Process task writes two stream positions per job, as the
  // coefficients' jobs read them: each pair's analysis starts as soon as its
  // streams are ready.
  if constexpr (std::is_same_v<S, int>) f.coefficients->row_source = f.process->id;
  return f;
}

// The LDC search and writing of the residuals; returns the writer. With
// `by_stream`, each stream's search and writing follow its residuals at
// once (the errors task must have one job per stream, in stream order, like
// these two; see Plan::Entry::row_source).
EntryPtr add_residual_ldc(task::Plan& plan, const task::StreamIxs& streams, uint64_t order,
                          const task::Plan::Entry& subblocks, const task::Plan::Entry& errors, bool by_stream) {
  // The first residual group of a stream holds the samples the predictor
  // cannot reach: as many as its order.
  auto& optimize = add_task<sp::ldc::Optimize>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.first_group_length = order;
  });
  optimize.add_input(subblocks, {0}).add_input(errors, {0});
  auto& serialize = add_stream_task<sp::ldc::Serialize>(plan, streams);
  serialize.add_input(subblocks, {0}).add_input(optimize, {0}).add_input(errors, {0});
  if (by_stream) {
    optimize.row_source = errors.id;
    serialize.row_source = optimize.id;
  }
  return &serialize;
}

// The waveform PDU of the collated group.
task::Plan::Entry& add_waveform_pdu(task::Plan& plan, bool lossless, const ChainLinks& links,
                                    const task::Plan::Entry& collate) {
  auto& pdu = add_awc_serialize(plan, lossless);
  pdu.add_input(*links.config, {0}).add_input(*links.time_range, {0});
  if (links.full_time_range != nullptr) pdu.add_input(*links.full_time_range, {0});
  pdu.add_input(collate, {0});
  return pdu;
}

// The search around a chain's quality-dependent tasks: the best-solution
// task (its entry id names its trace table) and the root finder, which
// reads the previous block's best solution.
struct Search {
  EntryPtr best = nullptr;
  EntryPtr root = nullptr;
};

template <class Settings>
Search add_search(task::Plan& plan, const Settings& settings, const SearchLinks& search) {
  Search s;
  s.best = &add_task<sp::zu::BestSolution>(plan, [&](auto& c) {
    c.trace = search.trace;
    c.receiver = search.receiver;
    c.stream_ixs = settings.streams;
    c.encode_id = search.encode_id;
  });
  std::get<sp::zu::BestSolution>(s.best->spec).task_id = s.best->id;
  return s;
}

template <class Settings>
void add_root_finder(task::Plan& plan, const Settings& settings, const ChainLinks& links, Search& s) {
  s.root = &add_task<sp::zu::RootFinder>(plan, [&](auto& c) {
    c.initial_quality = settings.setting;
    c.stream_ixs = settings.streams;
    c.budget_factor = settings.budget_fraction;
    c.min_quality_step = 0.001F;
  });
  // The previous block's search: added where the search is finished.
  s.root->add_input(*links.time_range, {0}).add_input(*links.rate_control, {0});
}

// The last steps of both searching chains: the best solution reads the
// pass's PDU and decides; the block input hands the kept PDU on.
EntryPtr finish_search(task::Plan& plan, const Search& s, const task::Plan::Entry& pdu, task::Plan::Entry& flat,
                       const ChainLinks& links) {
  flat.hook = task::Plan::Hook{&jump_back_from_flat_state, s.root->id};
  s.best->add_input(pdu, {0}).add_input(*s.root, {0}).add_input(flat, {0}).add_input(*links.time_range, {0});
  s.best->hook = task::Plan::Hook{&jump_back_from_best_solution, s.root->id};
  s.root->add_input(*s.best, {-1});
  auto& block_input = add_task<sp::zu::BestSolutionBlockInput>(plan);
  block_input.add_input(*s.best, {0});
  return &block_input;
}

// The same around a chain whose passes are counted: the choice decides on
// the count, the writers after it write the passes it keeps, and the keeper
// keeps their bits and heads the search (the root finder reads it).
EntryPtr finish_counted_search(task::Plan& plan, Search& s, const task::Plan::Entry& count,
                               const task::Plan::Entry& pdu, task::Plan::Entry& flat, const ChainLinks& links) {
  std::get<sp::zu::BestSolution>(s.best->spec).role = sp::zu::BestSolution::Role::Choice;
  flat.hook = task::Plan::Hook{&jump_back_from_flat_state, s.root->id};
  s.best->add_input(count, {0}).add_input(*s.root, {0}).add_input(flat, {0}).add_input(*links.time_range, {0});
  auto& keeper = add_task<sp::zu::BestSolution>(plan, [](auto& c) { c.role = sp::zu::BestSolution::Role::Keeper; });
  keeper.add_input(pdu, {0}).add_input(*s.best, {0}).add_input(*links.time_range, {0});
  keeper.hook = task::Plan::Hook{&jump_back_from_best_solution, s.root->id};
  s.root->add_input(keeper, {-1});
  auto& block_input = add_task<sp::zu::BestSolutionBlockInput>(plan);
  block_input.add_input(keeper, {0});
  return &block_input;
}

template <class T>
T* any_output(task::Interface& task) {
  auto* any = task::output_of<task::AnyValue>(task, task::DataType::Any);
  if (any == nullptr || any->type == nullptr || *any->type != typeid(T)) return nullptr;
  return static_cast<T*>(any->value);
}

}  // namespace

vimo_ReturnCode_t append_lossless_tasks(task::Plan& plan, const algo::zu::Lossless& settings, uint64_t sample_rate,
                                        const ChainLinks& links, EntryPtr& out) {
  if (sample_rate == 0 || settings.rate_divisor == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a lossless chain without a sample rate or rate divisor");
  if (links.input == nullptr || links.time_range == nullptr || links.config == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a lossless chain without its input, time range or configuration");
  const uint64_t order = rate_step_count(static_cast<double>(sample_rate / settings.rate_divisor));
  const task::StreamIxs& streams = settings.streams;

  const WaveformFront f =
      add_waveform_front<int, sp::zu::icp::Angle, sp::zu::icp::Process>(plan, settings, *links.input, order);
  // The subblock detection measures each stream right after its word
  // length is set, where that task makes one job per stream in this order.
  if (const auto* reduce = std::get_if<sp::bit_depth::Reduce>(&links.input->spec);
      reduce != nullptr && reduce->stream_ixs == streams)
    f.subblocks->row_source = links.input->id;

  auto& errors = add_task<sp::zu::lpc::ComputeErrors>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.order = order;
  });
  errors.add_input(*links.time_range, {0})
      .add_input(*f.subblocks, {0})
      .add_input(*f.coefficients, {0})
      .add_input(*f.process, {0});

  // The residuals of a stream follow the coefficients of its stream pair
  // (one job per two streams, in stream order), and its LDC follows them:
  // each stream goes through the chain without waiting for the others. (The
  // bit-rate search of the transparent chain runs these tasks again as a
  // group; the lossless residuals are coded once.)
  errors.row_source = f.coefficients->id;
  errors.rows_per_source_row = 2;
  const EntryPtr residuals = add_residual_ldc(plan, streams, order, *f.subblocks, errors, true);

  auto& collate = add_stream_task<sp::zu::awc::lossless::CollateASG>(plan, streams);
  collate.add_input(*f.subblocks, {0}).add_input(errors, {0}).add_input(*residuals, {0}).add_input(*f.angle, {0});

  out = &add_waveform_pdu(plan, true, links, collate);
  return VIMO_RC_OK;
}

// ---- the bit-rate search ----

vimo_ReturnCode_t jump_back_from_best_solution(task::Interface& root_finder, task::Interface& best_solution) {
  const auto* best = any_output<task::zu::BestSolution::MyOutput>(best_solution);
  auto* root = dynamic_cast<task::Task<task::zu::RootFinder>*>(&root_finder);
  if (best == nullptr || root == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no best solution or root finder");
  if (!best->jump_back) return VIMO_RC_STOP;
  root->feedback = task::zu::RootFinder::Feedback{best->current_bit_size, best->current_quality};
  return VIMO_RC_OK;
}

vimo_ReturnCode_t jump_back_from_flat_state(task::Interface& root_finder, task::Interface& flat_state) {
  const auto* flat = any_output<task::zu::details::FlatState::MyOutput>(flat_state);
  auto* root = dynamic_cast<task::Task<task::zu::RootFinder>*>(&root_finder);
  if (flat == nullptr || root == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no flat state or root finder");
  if (flat->unchanged == 0) return VIMO_RC_STOP;
  // Scale factors that carry no level (all silent or all zero) stay the same
  // at any quality: repeating cannot change them, and the best solution
  // decides on such passes.
  if (flat->all_silent != 0 || flat->all_zero != 0) return VIMO_RC_STOP;
  const float quality = root->value().quality;
  if (!std::isfinite(quality) || root->value().quality_step_too_low) return VIMO_RC_STOP;
  if (!root->feedback) return VIMO_FAIL(VIMO_RC_ERROR, "the root finder has no feedback");
  root->feedback->quality = quality;
  return VIMO_RC_OK;
}

// ---- transparent coding ----

vimo_ReturnCode_t append_transparent_tasks(task::Plan& plan, const algo::zu::Transparent& settings,
                                           uint64_t sample_rate, uint32_t bit_depth, const ChainLinks& links,
                                           const SearchLinks& search, EntryPtr& out) {
  if (sample_rate == 0 || settings.rate_divisor == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a rated chain without a sample rate or rate divisor");
  if (links.input == nullptr || links.time_range == nullptr || links.config == nullptr || links.rate_control == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a rated chain without its input, time range, configuration or rate control");
  const uint64_t order = rate_step_count(static_cast<double>(sample_rate / settings.rate_divisor));
  const task::StreamIxs& streams = settings.streams;
  const auto depth = static_cast<int32_t>(bit_depth);

  const WaveformFront f =
      add_waveform_front<float, sp::zu::pca::Angle, sp::zu::pca::Process>(plan, settings, *links.input, order);

  Search s = add_search(plan, settings, search);

  auto& rms = add_stream_task<sp::audio::RMS>(plan, streams);
  rms.add_input(*f.subblocks, {0}).add_input(*links.input, {0});

  add_root_finder(plan, settings, links, s);

  auto& factors = add_task<sp::zu::awc::ScaleFactors>(plan, [&](auto& c) {
    c.stream_ixs = streams;
    c.bit_depth = depth;
  });
  factors.add_input(*f.coefficients, {0}).add_input(rms, {0}).add_input(*s.root, {0}).add_input(*f.subblocks, {0});

  auto& flat = add_task<sp::zu::awc::FlatState>(plan);
  flat.add_input(factors, {0}).add_input(*links.time_range, {0}).add_input(*s.root, {0});

  auto& errors = add_task<sp::zu::lpc::ComputeErrorsNL>(plan, [&](auto& c) {
    c.bit_depth = depth;
    c.stream_ixs = streams;
    c.order = order;
  });
  errors.add_input(*links.time_range, {0})
      .add_input(*f.subblocks, {0})
      .add_input(*f.coefficients, {0})
      .add_input(*f.process, {0})
      .add_input(factors, {0})
      .add_input(flat, {0});

  const EntryPtr residuals = add_residual_ldc(plan, streams, order, *f.subblocks, errors, false);

  auto& collate = add_stream_task<sp::zu::awc::transparent::CollateASG>(plan, streams);
  collate.add_input(*links.config, {0})
      .add_input(*f.subblocks, {0})
      .add_input(errors, {0})
      .add_input(*residuals, {0})
      .add_input(*f.angle, {0})
      .add_input(factors, {0})
      .add_input(flat, {0});

  const auto& pdu = add_waveform_pdu(plan, false, links, collate);
  out = finish_search(plan, s, pdu, flat, links);
  return VIMO_RC_OK;
}

// ---- lossy coding ----

TransientWindows transient_windows(uint64_t group_rate) {
  switch (group_rate) {
    case 32000:
      return {257, 33};
    case 44100:
      return {353, 50};
    case 48000:
      return {385, 50};
    default:
      return {1, 0};
  }
}

TransientDetectors append_transient_detectors(task::Plan& plan, const task::StreamIxs& streams, uint64_t divisor,
                                              uint64_t group_rate, uint64_t group_block_size,
                                              const task::Plan::Entry& signal, const task::Plan::Entry& time_range) {
  const uint64_t f = divisor;
  const TransientWindows w = transient_windows(group_rate);
  const auto params = [&](auto& c) {
    c.block_size = group_block_size;
    c.sample_rate = group_rate;
    c.stream_ixs = streams;
  };
  // Two followers, one of the signal and one of its high band, each with a
  // detector that looks one release ahead.
  auto& follower = add_task<sp::transient::EnvelopeFollower>(plan, params);
  follower.add_input(signal, {0});
  auto& detector = add_task<sp::transient::EnvelopeDetector>(plan, params);
  detector.add_input(time_range, {0}).add_time_input(follower, {0, w.look_ahead, f});
  auto& high = add_task<sp::transient::HighPassEnvelopeFollower>(plan, params);
  high.add_input(time_range, {0}).add_time_input(signal, {w.high_pass, w.high_pass, f});
  auto& high_detector = add_task<sp::transient::EnvelopeDetector>(plan, params);
  high_detector.add_input(time_range, {0}).add_time_input(high, {0, w.look_ahead, f});
  return {&detector, &high_detector};
}

EntryPtr append_transient_detection(task::Plan& plan, const algo::zu::Lossy& settings, uint64_t group_rate,
                                    uint64_t group_block_size, const task::Plan::Entry& delayed,
                                    const task::Plan::Entry& time_range) {
  const auto detectors = append_transient_detectors(plan, settings.streams, settings.rate_divisor, group_rate,
                                                    group_block_size, delayed, time_range);
  // The combiner decides per block.
  auto& combiner = add_task<sp::transient::DetectionCombiner>(plan, [&](auto& c) { c.stream_ixs = settings.streams; });
  combiner.add_input(*detectors.plain, {0}).add_input(*detectors.high_band, {0});
  return &combiner;
}

vimo_ReturnCode_t lossy_tools_of(const algo::zu::Lossy& settings, uint64_t total_kbps,
                                 const vimo_vpm_v1_ZuV1InternalParameters_t& internal, LossyTools& out) {
  out = {};
  const double rate = static_cast<double>(total_kbps) * static_cast<double>(settings.share);
  const size_t n = settings.streams.size();
  bool on = false;
  if (n == 1) {
    on = rate < 64.0;
  } else if (n == 2) {
    on = rate < 96.0;
  } else if (n > 2) {
    on = rate / static_cast<double>(n) < 64.0;
  }
  if (internal.bwe.is_enabled.has_value()) on = internal.bwe.is_enabled.value != 0;
  out.bwe_long = on;
  out.bwe_short = on;
  if (internal.bwe.resolution.has_value()) {
    switch (internal.bwe.resolution.value) {
      case 0:
        out.bwe_resolution = 1;
        break;
      case 1:
        out.bwe_resolution = 0;
        break;
      case 2:
        out.bwe_resolution = 2;
        break;
      default:
        return VIMO_FAIL(VIMO_RC_ERROR, "a rated chain of an unknown waveform coding type");
    }
  }
  out.rotate_pairs = !(internal.pca.is_force_disabled.has_value() && internal.pca.is_force_disabled.value != 0);
  return VIMO_RC_OK;
}

vimo_ReturnCode_t append_lossy_tasks(task::Plan& plan, const algo::zu::Lossy& settings, uint64_t sample_rate,
                                     uint64_t block_size, const ChainLinks& links, const SearchLinks& search,
                                     EntryPtr& out, const LossyTools& tools) {
  const uint64_t f = settings.rate_divisor;
  if (sample_rate == 0 || f == 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a lossy chain without a sample rate or rate divisor");
  const uint64_t r = sample_rate / f;
  if (r != 32000 && r != 44100 && r != 48000)
    return VIMO_FAIL(VIMO_RC_ERROR, "a lossy rate other than 32, 44.1 or 48 kHz");
  if (block_size == 0 || block_size % (f * 1024) != 0)
    return VIMO_FAIL(VIMO_RC_ERROR, "a block size that is no whole number of lossy frames");
  if (links.input == nullptr || links.time_range == nullptr || links.config == nullptr || links.rate_control == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "a lossy chain without its input, time range, configuration or rate control");
  const uint64_t n = block_size / f;
  const task::StreamIxs& streams = settings.streams;
  // Every band table of this encoder is at its coarsest resolution.
  constexpr int64_t kResolution = 0;

  // The analysis runs 512 samples behind the input.
  auto& delayed = add_shift<float>(plan, streams, -512);
  delayed.add_input(*links.time_range, {0}).add_time_input(*links.input, {512, 0, f});

  const EntryPtr decision = append_transient_detection(plan, settings, r, n, delayed, *links.time_range);

  auto& windows = add_task<sp::zu::pwc::TransformSubblocker>(plan, [&](auto& c) {
    c.sample_rate = r;
    c.block_size = n;
    c.stream_ixs = streams;
  });
  windows.add_input(*links.time_range, {0}).add_time_input(delayed, {0, 1024, f});
  if (decision != nullptr) windows.add_time_input(*decision, {0, 2048, f});

  const auto rate_block_streams = [&](auto& c) {
    c.sample_rate = r;
    c.block_size = n;
    c.stream_ixs = streams;
  };
  auto& power = add_task<sp::zu::pwc::PowerSpectrum>(plan, rate_block_streams);
  power.add_input(windows, {0});
  auto& mdct = add_task<sp::zu::pwc::MDCT>(plan, rate_block_streams);
  mdct.add_input(windows, {0});

  // Bandwidth extension replaces the upper bands by coded gains and powers
  // (clearing their lines); a stream of a pair may carry its difference to
  // its partner.
  EntryPtr bwe = nullptr;
  EntryPtr bwe_diff = nullptr;
  EntryPtr bwe_bits = nullptr;
  const task::IxPairs pairs = tools.rotate_pairs ? task::IxPairs(settings.pairs) : task::IxPairs();
  if (tools.bwe_long || tools.bwe_short) {
    bwe = &add_task<sp::zu::pwc::BWE>(plan, [&](auto& c) {
      rate_block_streams(c);
      c.bwe_long = tools.bwe_long;
      c.bwe_short = tools.bwe_short;
      c.search_params.resolution = tools.bwe_resolution;
    });
    bwe->add_input(windows, {0}).add_input(mdct, {0});
    bwe_diff = &add_task<sp::zu::pwc::BWEdiff>(plan, [&](auto& c) {
      rate_block_streams(c);
      c.ix_pairs = pairs;
    });
    bwe_diff->add_input(*bwe, {0});
    auto& bwe_optimize = add_task<sp::zu::pwc::ldc::bwe::Optimize>(plan, rate_block_streams);
    bwe_optimize.add_input(*bwe_diff, {0}).add_input(windows, {0});
    bwe_bits = &add_task<sp::zu::pwc::ldc::bwe::Serialize>(plan, rate_block_streams);
    bwe_bits->add_input(*bwe_diff, {0}).add_input(bwe_optimize, {0});
  }
  // Band-wise rotation of the pairs; the quantiser reads its spectra.
  auto& rotation = add_task<sp::zu::pwc::PCA>(plan, [&](auto& c) {
    rate_block_streams(c);
    c.ix_pairs = pairs;
  });
  rotation.add_input(windows, {0}).add_input(bwe != nullptr ? *bwe : mdct, {0});
  const EntryPtr lines = &rotation;

  const auto with_resolution = [&](auto& c) {
    c.sample_rate = r;
    c.block_size = n;
    c.resolution = kResolution;
  };
  const auto with_resolution_streams = [&](auto& c) {
    with_resolution(c);
    c.stream_ixs = streams;
  };
  auto& model = add_task<sp::zu::pwc::PerceptualModel>(plan, with_resolution_streams);
  model.add_input(windows, {0}).add_input(power, {0});

  Search s = add_search(plan, settings, search);
  add_root_finder(plan, settings, links, s);

  auto& masking = add_task<sp::zu::pwc::GroupMaskingThreshold>(plan, with_resolution_streams);
  masking.add_input(windows, {0}).add_input(model, {0});

  auto& factors = add_task<sp::zu::pwc::ScaleFactors>(plan, with_resolution);
  factors.add_input(masking, {0}).add_input(*s.root, {0});

  auto& flat = add_task<sp::zu::pwc::FlatState>(plan);
  flat.add_input(factors, {0}).add_input(*links.time_range, {0}).add_input(*s.root, {0});

  auto& quantizer = add_task<sp::zu::pwc::Quantizer>(plan, with_resolution_streams);
  quantizer.add_input(*lines, {0}).add_input(factors, {0}).add_input(flat, {0});

  auto& factor_optimize = add_task<sp::zu::pwc::ldc::scale_factors::Optimize>(plan, with_resolution);
  factor_optimize.add_input(factors, {0}).add_input(quantizer, {0}).add_input(flat, {0});
  auto& line_optimize = add_task<sp::zu::pwc::ldc::mdct_coefficients::Optimize>(plan, rate_block_streams);
  line_optimize.add_input(quantizer, {0});

  // The PDU of a pass, from the given scale-factor and coefficient inputs
  // (their decisions to count it, their bits to write it).
  const auto add_pdu = [&](const task::Plan::Entry& factor_input, const task::Plan::Entry& line_input) -> auto& {
    auto& pdu = add_task<sp::zu::pwc::Serialize>(plan, [&](auto& c) {
      c.sample_rate = r;
      c.resolution = kResolution;
    });
    pdu.add_input(*links.config, {0})
        .add_input(windows, {0})
        .add_input(factor_input, {0})
        .add_input(line_input, {0})
        .add_input(quantizer, {0});
    if (bwe != nullptr) pdu.add_input(*bwe_diff, {0}).add_input(*bwe_bits, {0});
    pdu.add_input(rotation, {0});
    return pdu;
  };
  // Each pass is counted and chosen on its count; only the passes the
  // choice keeps are written (most passes of the search are thrown away).
  auto& count = add_pdu(factor_optimize, line_optimize);
  auto& factor_bits = add_task<sp::zu::pwc::ldc::scale_factors::Serialize>(plan, with_resolution);
  factor_bits.add_input(quantizer, {0}).add_input(factor_optimize, {0}).add_input(*s.best, {0});
  auto& line_bits = add_task<sp::zu::pwc::ldc::mdct_coefficients::Serialize>(plan, rate_block_streams);
  line_bits.add_input(quantizer, {0}).add_input(line_optimize, {0}).add_input(*s.best, {0});
  auto& pdu = add_pdu(factor_bits, line_bits);
  pdu.add_input(*s.best, {0});

  out = finish_counted_search(plan, s, count, pdu, flat, links);
  return VIMO_RC_OK;
}

}  // namespace vimo::v3denc::v1::encode::zu
