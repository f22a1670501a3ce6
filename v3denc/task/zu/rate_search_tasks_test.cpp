#include "v3denc/task/zu/rate_search_tasks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "v3denc/task/zu/testing/test_config.h"

namespace vimo::v3denc::v1::task::zu {
namespace v3denc_task_zu_rate_search_tasks_test {

using testing::run;

// One pass: a budget, the previous block's search, the root finder, a coded
// block of chosen size, the flat-state summary and the best solution.
struct SearchFixture {
  time::Range range{0, 1000, 48000};
  bit_rate::Output budget;
  AnyValue budget_any = AnyValue::of(budget);
  BestSolution::MyOutput previous;
  AnyValue previous_any = AnyValue::of(previous);
  RootFinder finder;
  PortSet finder_ports{ports_of(35)};

  binary::BitWriter coded;
  details::FlatState::MyOutput flat;
  AnyValue flat_any = AnyValue::of(flat);
  AnyValue proposal_any;
  BestSolution best;
  PortSet best_ports{ports_of(29)};
  ::vimo::zu::encoder::trace::Store store;
  std::vector<std::string> warnings;
  std::shared_ptr<msg::Receiver::Connection> receiver =
      msg::make_connection([this](auto m) { warnings.push_back(m.cstring.valid ? m.cstring.value : ""); });

  explicit SearchFixture(BestSolution::Role role = BestSolution::Role::Whole) {
    EXPECT_TRUE(finder_ports.find(DataType::TimeRange)->bind(&range));
    EXPECT_TRUE(finder_ports.find(DataType::Any)->bind(&budget_any));
    EXPECT_TRUE(finder_ports.find(DataType::Any)->bind(&previous_any));
    SpecAlternative<35> fc;
    fc.initial_quality = 20.0f;
    fc.stream_ixs = {0, 1};
    EXPECT_EQ(finder.configure(fc, finder_ports), VIMO_RC_OK);

    proposal_any = AnyValue::of(finder.value());
    EXPECT_TRUE(best_ports.find(DataType::ZuBitstream)->bind(&coded));
    EXPECT_TRUE(best_ports.find(DataType::TimeRange)->bind(&range));
    EXPECT_TRUE(best_ports.find(DataType::Any)->bind(&proposal_any));
    EXPECT_TRUE(best_ports.find(DataType::Any)->bind(&flat_any));
    SpecAlternative<29> bc;
    bc.trace = &store;
    bc.receiver = receiver;
    bc.encode_id = 7;
    bc.stream_ixs = {0, 1};
    bc.role = role;
    EXPECT_EQ(best.configure(bc, best_ports), VIMO_RC_OK);
  }
  // Runs the root finder, codes `bits` bits and evaluates.
  vimo_ReturnCode_t pass(uint64_t bits) {
    std::vector<async::Job> jobs;
    EXPECT_EQ(finder.append_jobs(jobs, finder_ports), VIMO_RC_OK);
    if (!run(jobs)) return VIMO_V3DENC_V1_RC_JOB_FAILURE;
    coded.clear();
    for (uint64_t left = bits; left > 0;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, 64));
      EXPECT_TRUE(coded.write(0, n));
      left -= n;
    }
    jobs.clear();
    const auto rc = best.append_jobs(jobs, best_ports);
    EXPECT_TRUE(jobs.empty());
    // The plan's jump-back connection from the best solution.
    if (rc == VIMO_RC_OK && best.value().jump_back)
      finder.feedback = RootFinder::Feedback{best.value().current_bit_size, best.value().current_quality};
    return rc;
  }
  const std::vector<::vimo::zu::encoder::trace::Record>& trace() {
    return store.tables["best_solution_encode_7_task_0"];
  }
};

TEST(RateSearch, WithoutBudgetOnePassUnconstrained) {
  SearchFixture f;
  f.store.enabled = true;
  ASSERT_EQ(f.pass(5000), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(f.finder.value().quality, 20.0f);
  EXPECT_FALSE(f.finder.value().target_bit_size.has_value());
  EXPECT_FALSE(f.best.value().jump_back);
  ASSERT_TRUE(f.best.value().best.has_value());
  EXPECT_EQ(f.best.value().best->bits.total_bits(), 5000U);
  ASSERT_EQ(f.trace().size(), 1U);
  const auto& r = f.trace()[0];
  EXPECT_EQ(r.at("03_target_bit_size"), "Unconstrained");
  EXPECT_EQ(r.at("06_percent_of_target"), "0.000000");
  EXPECT_EQ(r.at("02_jump_back_ix"), "0");
  EXPECT_EQ(r.at("05_current_quality"), "20.000000");
  EXPECT_EQ(r.at("17_stream_ixs"), "0 1");
  EXPECT_EQ(r.count("12"), 0U);
}

TEST(RateSearch, SufficientFromNinetyFivePercent) {
  struct Case {
    uint64_t bits;
    bool jump_back;
  };
  for (const Case& c : std::vector<Case>{{951, false}, {950, true}, {1000, false}, {1001, true}}) {
    SearchFixture f;
    f.budget.bits = 1000;
    ASSERT_EQ(f.pass(c.bits), VIMO_RC_OK) << c.bits;
    EXPECT_EQ(f.finder.value().target_bit_size, 1000U);
    EXPECT_EQ(f.best.value().jump_back, c.jump_back) << c.bits;
    EXPECT_EQ(f.best.value().best.has_value(), c.bits <= 1000) << c.bits;
  }
}

TEST(RateSearch, PassesRefineUntilSufficientAndKeepTheBestThatFits) {
  SearchFixture f;
  f.budget.bits = 1000;
  f.store.enabled = true;
  ASSERT_EQ(f.pass(2000), VIMO_RC_OK);  // too big
  EXPECT_TRUE(f.best.value().jump_back);
  EXPECT_FALSE(f.best.value().best.has_value());
  // error = 2000/2000 - 1000/2000 = 0.5 bits per sample: 20 - 0.5/0.2.
  ASSERT_EQ(f.pass(800), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(f.finder.value().quality, 17.5f);
  EXPECT_TRUE(f.best.value().jump_back);  // fits, 80 %
  ASSERT_TRUE(f.best.value().best.has_value());
  EXPECT_FLOAT_EQ(f.best.value().best->quality, 17.5f);
  ASSERT_EQ(f.pass(960), VIMO_RC_OK);
  EXPECT_FALSE(f.best.value().jump_back);
  EXPECT_EQ(f.best.value().best->bits.total_bits(), 960U);
  ASSERT_EQ(f.trace().size(), 3U);
  EXPECT_EQ(f.trace()[2].at("02_jump_back_ix"), "2");
  EXPECT_EQ(f.trace()[2].at("07_best_solution_sufficient"), "1");
  EXPECT_EQ(f.trace()[1].at("11_best_solution_percent_of_target"), "0.800000");

  // The block input hands the kept block on.
  AnyValue solution = AnyValue::of(const_cast<BestSolution::MyOutput&>(f.best.value()));
  PortSet ports(ports_of(30));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&solution));
  BestSolutionBlockInput input;
  ASSERT_EQ(input.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  ASSERT_EQ(input.append_jobs(jobs, ports), VIMO_RC_OK);
  EXPECT_EQ(input.bits().total_bits(), 960U);

  // The next block starts from the quality the previous block kept.
  f.previous = f.best.value();
  f.range = {1000, 2000, 48000};
  ASSERT_EQ(f.pass(990), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(f.finder.value().quality, f.previous.best->quality);
  EXPECT_EQ(f.trace().back().at("01_block_ix"), "1");
  EXPECT_EQ(f.trace().back().at("02_jump_back_ix"), "0");
}

TEST(RateSearch, NothingFitsAndAllSilentFailsWithTooLow) {
  SearchFixture f;
  f.budget.bits = 100;
  f.flat.all_silent = 1;
  EXPECT_EQ(f.pass(200), VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW);
  PortSet ports(ports_of(30));
  AnyValue solution = AnyValue::of(const_cast<BestSolution::MyOutput&>(f.best.value()));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&solution));
  BestSolutionBlockInput input;
  ASSERT_EQ(input.configure({}, ports), VIMO_RC_OK);
  std::vector<async::Job> jobs;
  EXPECT_EQ(input.append_jobs(jobs, ports), VIMO_RC_ERROR);
}

TEST(RateSearch, KeptSilenceWarnsOnceWithTheBlockIndex) {
  SearchFixture f;
  f.budget.bits = 1000;
  f.flat.any_silent = 1;
  f.range = {3000, 4000, 48000};
  ASSERT_EQ(f.pass(970), VIMO_RC_OK);  // fits and is sufficient: the search ends
  EXPECT_FALSE(f.best.value().jump_back);
  ASSERT_EQ(f.warnings.size(), 1U);
  EXPECT_EQ(f.warnings[0],
            "Target bit rate is too low for the encoder to fit all the audio data, silence will be encoded in stead. "
            "Encoded block with index 3, has at least some part of some channel/stream encoded as silence.");
}

TEST(RateSearch, EmptyStreamListFailsTheSecondPass) {
  SearchFixture g;
  g.budget.bits = 1000;
  SpecAlternative<35> fc;
  fc.initial_quality = 20.0f;  // no streams: n = 0
  ASSERT_EQ(g.finder.configure(fc, g.finder_ports), VIMO_RC_OK);
  ASSERT_EQ(g.pass(500), VIMO_RC_OK);
  EXPECT_FLOAT_EQ(g.finder.value().quality, 20.0f);
  EXPECT_EQ(g.pass(600), VIMO_V3DENC_V1_RC_JOB_FAILURE);  // the error is not a number
}

// A search whose passes are counted: the choice decides on the count, the
// writer saves and writes as it says (here: a pass of the count's size, or
// `written_bits` when given), and the keeper keeps the written bits and
// jumps back as the choice says.
struct CountedSearch : SearchFixture {
  binary::BitWriter written;
  AnyValue choice_any = AnyValue::of(const_cast<BestSolution::MyOutput&>(best.value()));
  BestSolution keeper;
  PortSet keeper_ports{ports_of(29)};
  uint64_t writes = 0;
  uint64_t saved_bits = 0;

  CountedSearch() : SearchFixture(BestSolution::Role::Choice) {
    EXPECT_TRUE(keeper_ports.find(DataType::ZuBitstream)->bind(&written));
    EXPECT_TRUE(keeper_ports.find(DataType::TimeRange)->bind(&range));
    EXPECT_TRUE(keeper_ports.find(DataType::Any)->bind(&choice_any));
    SpecAlternative<29> kc;
    kc.role = BestSolution::Role::Keeper;
    EXPECT_EQ(keeper.configure(kc, keeper_ports), VIMO_RC_OK);
  }
  vimo_ReturnCode_t pass(uint64_t bits, std::optional<uint64_t> written_bits = std::nullopt) {
    std::vector<async::Job> jobs;
    EXPECT_EQ(finder.append_jobs(jobs, finder_ports), VIMO_RC_OK);
    if (!run(jobs)) return VIMO_V3DENC_V1_RC_JOB_FAILURE;
    jobs.clear();
    coded.clear();
    EXPECT_TRUE(coded.write(0, 1));  // a stand-in count: only its size is read
    for (uint64_t left = bits - 1; left > 0; left -= std::min<uint64_t>(left, 64))
      EXPECT_TRUE(coded.write(0, static_cast<uint32_t>(std::min<uint64_t>(left, 64))));
    VIMO_RETURN_IF_ERROR(best.append_jobs(jobs, best_ports));
    const BestSolution::Writing writing = writing_of(&best.value());
    if (writing == BestSolution::Writing::Save) saved_bits = written_bits.value_or(bits);
    if (writing == BestSolution::Writing::Current || writing == BestSolution::Writing::Saved) {
      ++writes;
      written.clear();
      const uint64_t n = writing == BestSolution::Writing::Saved ? saved_bits : written_bits.value_or(bits);
      for (uint64_t i = 0; i < n; ++i) EXPECT_TRUE(written.write(i % 2, 1));
    }
    VIMO_RETURN_IF_ERROR(keeper.append_jobs(jobs, keeper_ports));
    EXPECT_TRUE(jobs.empty());
    // The plan's jump-back connection, from the keeper.
    if (keeper.value().jump_back)
      finder.feedback = RootFinder::Feedback{keeper.value().current_bit_size, keeper.value().current_quality};
    return VIMO_RC_OK;
  }
};

// Only the pass a block's search ends with is written: the last one when it
// is the best, else the best one, saved when it was kept.
TEST(RateSearch, CountedPassesWriteOnlyTheBlocksBestAtTheEnd) {
  using W = BestSolution::Writing;
  struct Step {
    uint64_t bits;
    bool all_silent;  // a pass that does not fit then ends the search
    bool kept;
    W writing;
    uint64_t best_bits;  // 0: none yet
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t written_bits;  // the block's bits
  };
  const Case cases[] = {
      // Too big; fits at 80 %; too big again; then at the budget, sufficient.
      {"last pass best",
       {{2000, false, false, W::Skip, 0},
        {800, false, true, W::Save, 800},
        {1200, false, false, W::Skip, 800},
        {1000, false, true, W::Current, 1000}},
       1000},
      // The search ends on a pass that does not fit: the saved best is
      // written.
      {"earlier pass best",
       {{2000, false, false, W::Skip, 0}, {800, false, true, W::Save, 800}, {1200, true, false, W::Saved, 800}},
       800},
      // A later best replaces the saved one, which is then not written.
      {"two saved",
       {{700, false, true, W::Save, 700}, {800, false, true, W::Save, 800}, {1300, true, false, W::Saved, 800}},
       800},
      // One pass, sufficient at once.
      {"first pass", {{990, false, true, W::Current, 990}}, 990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedSearch f;
    f.budget.bits = 1000;
    f.store.enabled = true;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(s.bits);
      f.flat.all_silent = s.all_silent ? 1 : 0;
      ASSERT_EQ(f.pass(s.bits), VIMO_RC_OK);
      const bool last = i + 1 == c.steps.size();
      EXPECT_EQ(f.writes, last ? 1U : 0U);
      EXPECT_EQ(f.best.value().kept, s.kept);
      EXPECT_EQ(f.best.value().writing, s.writing);
      EXPECT_EQ(f.keeper.value().kept, s.kept);
      EXPECT_EQ(f.keeper.value().jump_back, !last);
      EXPECT_EQ(f.keeper.value().current_bit_size, s.bits);
      EXPECT_EQ(f.keeper.value().current_quality, f.best.value().current_quality);
      ASSERT_EQ(f.best.value().best.has_value(), s.best_bits != 0);
      if (s.best_bits == 0) continue;
      // The choice keeps no bits; the keeper the written ones, at the end.
      EXPECT_EQ(f.best.value().best->bits.total_bits(), 0U);
      EXPECT_EQ(f.best.value().best->bit_size, s.best_bits);
      ASSERT_EQ(f.keeper.value().best.has_value(), last);
    }
    ASSERT_TRUE(f.keeper.value().best.has_value());
    EXPECT_EQ(f.keeper.value().best->bits.total_bits(), c.written_bits);
    EXPECT_EQ(f.keeper.value().best->bit_size, c.written_bits);
    EXPECT_EQ(f.keeper.value().best->quality, f.best.value().best->quality);
    // The choice traces every pass, the best by its size.
    ASSERT_EQ(f.trace().size(), c.steps.size());
    EXPECT_EQ(f.trace().back().at("10_best_solution_bit_size"), std::to_string(c.written_bits));

    // The next block starts with no best in either, and nothing saved.
    f.range = {1000, 2000, 48000};
    f.flat.all_silent = 0;
    ASSERT_EQ(f.pass(1500), VIMO_RC_OK);
    EXPECT_FALSE(f.keeper.value().best.has_value());
    EXPECT_FALSE(f.best.value().best.has_value());
    EXPECT_EQ(f.best.value().writing, W::Skip);
  }
}

TEST(RateSearch, AKeptPassWrittenAtAnotherSizeThanItsCountFails) {
  for (const uint64_t written : {959u, 961u}) {
    CountedSearch f;
    f.budget.bits = 1000;
    EXPECT_EQ(f.pass(960, written), VIMO_RC_ERROR) << written;
    // Saved at another size, written when the search ends on another pass.
    CountedSearch g;
    g.budget.bits = 1000;
    ASSERT_EQ(g.pass(800, written), VIMO_RC_OK) << written;
    g.flat.all_silent = 1;
    EXPECT_EQ(g.pass(1200), VIMO_RC_ERROR) << written;
  }
  // A keeper without its choice refuses.
  SearchFixture f;
  BestSolution keeper;
  PortSet ports(ports_of(29));
  ASSERT_TRUE(ports.find(DataType::ZuBitstream)->bind(&f.coded));
  ASSERT_TRUE(ports.find(DataType::TimeRange)->bind(&f.range));
  ASSERT_TRUE(ports.find(DataType::Any)->bind(&f.flat_any));
  SpecAlternative<29> kc;
  kc.role = BestSolution::Role::Keeper;
  EXPECT_EQ(keeper.configure(kc, ports), VIMO_RC_ERROR);
}

TEST(RateSearch, UnboundInputsRefuse) {
  RootFinder finder;
  PortSet ports(ports_of(35));
  EXPECT_EQ(finder.configure({}, ports), VIMO_RC_ERROR);
  BestSolution best;
  PortSet best_ports(ports_of(29));
  EXPECT_EQ(best.configure({}, best_ports), VIMO_RC_ERROR);
  BestSolutionBlockInput input;
  PortSet input_ports(ports_of(30));
  EXPECT_EQ(input.configure({}, input_ports), VIMO_RC_ERROR);
}

}  // namespace v3denc_task_zu_rate_search_tasks_test
}  // namespace vimo::v3denc::v1::task::zu
