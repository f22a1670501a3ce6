#pragma once
// Entropy coding of the perceptual coder's integers with the LDC matrix
// coder: per frame, the quantised spectrum of every stream and the scale
// factors of the group. Optimize chooses the coding and states its exact
// bit count; Serialize writes exactly that coding into one bit string per
// frame and fails when the count differs (the decision was made for other
// numbers). After the choice of a rate search's pass, Serialize writes only
// the block's best pass, once the search ends (saving its inputs when the
// search goes on after it).

#include <cstdint>
#include <memory>
#include <vector>

#include "comp/zu/ldc/facade.h"
#include "comp/zu/schema/bit_writer.h"
#include "v3denc/core/async/job.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/pwc/bwe_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/zu/rate_search_tasks.h"

namespace vimo::v3denc::v1::task::zu::pwc::ldc {

// One frame's coding decision and the bits it writes.
struct Decision {
  std::shared_ptr<const ::vimo::zu::ldc::details::ParamsBase> params;
  uint64_t bits = 0;
};

namespace mdct_coefficients {

using Facade = ::vimo::zu::ldc::matrix::encoder::Facade<1, int>;

class Optimize {
 public:
  static constexpr size_t kIndex = 81;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    std::vector<std::vector<Decision>> streams;  // per row, per frame
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run(uint64_t row);

 private:
  Config config_;
  uint64_t frames_ = 0;
  const Quantizer::MyOutput* quantized_ = nullptr;
  std::vector<std::unique_ptr<Facade>> facades_;  // per row, per frame
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class Serialize {
 public:
  static constexpr size_t kIndex = 82;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    std::vector<std::vector<::vimo::zu::schema::BitWriter>> streams;  // per row, per frame
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run(uint64_t row);

 private:
  Config config_;
  uint64_t frames_ = 0;
  const Optimize::MyOutput* decisions_ = nullptr;
  const Quantizer::MyOutput* quantized_ = nullptr;
  const task::zu::BestSolution::MyOutput* choice_ = nullptr;  // may be null
  // What the jobs write: the current pass, or the one a choice saved.
  task::zu::PassInputs<Optimize::MyOutput, Quantizer::MyOutput> inputs_;
  std::vector<std::unique_ptr<Facade>> facades_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

}  // namespace mdct_coefficients

namespace scale_factors {

using Facade = ::vimo::zu::ldc::matrix::encoder::Facade<0, unsigned int>;

// The scale factors as coded: 256 becomes 255, the largest index the stream
// carries (such a band holds only zeros, which every step decodes alike).
struct CodedFrame {
  uint64_t groups = 0;
  uint64_t bands = 0;
  std::vector<uint32_t> indices;  // [group][band]
  int32_t short_flag = 0;
};

class Optimize {
 public:
  static constexpr size_t kIndex = 83;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    std::vector<Decision> frames;
    std::vector<CodedFrame> coded;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run();

 private:
  Config config_;
  uint64_t frames_ = 0;
  const ScaleFactors::MyOutput* scale_factors_ = nullptr;
  const Quantizer::MyOutput* quantized_ = nullptr;
  Facade facade_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class Serialize {
 public:
  static constexpr size_t kIndex = 84;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    std::vector<::vimo::zu::schema::BitWriter> frames;
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run();

 private:
  Config config_;
  uint64_t frames_ = 0;
  const Optimize::MyOutput* decisions_ = nullptr;
  const Quantizer::MyOutput* quantized_ = nullptr;
  const task::zu::BestSolution::MyOutput* choice_ = nullptr;  // may be null
  // What the job writes: the current pass's decisions and coded line
  // counts, or the ones a choice saved.
  task::zu::PassInputs<Optimize::MyOutput, std::vector<uint64_t>> inputs_;
  Facade facade_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

}  // namespace scale_factors

namespace bwe {

// The gains of a row that a frame's difference pairs name as `b` are
// differences (signed); all other gains are coded as they stand.
using SignedFacade = ::vimo::zu::ldc::matrix::encoder::Facade<1, int>;
using PlainFacade = ::vimo::zu::ldc::matrix::encoder::Facade<0, int>;

struct Choice {
  bool has_data = false;      // the frame has BWE gains
  bool short_frame = false;   // eight rows of one window each
  bool differential = false;  // coded as signed differences
  Decision decision;
};

class Optimize {
 public:
  static constexpr size_t kIndex = 79;
  using Config = SpecAlternative<kIndex>;
  struct MyOutput {
    std::vector<std::vector<Choice>> streams;  // per row, per frame
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run(uint64_t row);

 private:
  struct Facades {
    SignedFacade differential;
    PlainFacade absolute;
  };

  Config config_;
  uint64_t frames_ = 0;
  const BWEdiff::MyOutput* input_ = nullptr;
  const TransformSubblocker::MyOutput* windows_ = nullptr;
  std::vector<std::unique_ptr<Facades>> facades_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

class Serialize {
 public:
  static constexpr size_t kIndex = 80;
  using Config = SpecAlternative<kIndex>;
  struct Bits {
    bool has_data = false;
    ::vimo::zu::schema::BitWriter bits;
  };
  struct MyOutput {
    std::vector<std::vector<Bits>> streams;  // per row, per frame
  };

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);
  const MyOutput& value() const { return value_; }
  [[nodiscard]] bool run(uint64_t row);

 private:
  struct Facades {
    SignedFacade differential;
    PlainFacade absolute;
  };

  Config config_;
  uint64_t frames_ = 0;
  const Optimize::MyOutput* decisions_ = nullptr;
  const BWEdiff::MyOutput* input_ = nullptr;
  std::vector<std::unique_ptr<Facades>> facades_;
  MyOutput value_;
  AnyValue any_ = AnyValue::of(value_);
};

}  // namespace bwe
}  // namespace vimo::v3denc::v1::task::zu::pwc::ldc
