#pragma once

#include <cstdint>
#include <string>

namespace io::swagger::server::model {

// The result of one loudness measurement. -145 marks a level that has not
// been measured: it lies below every level a measurement reports.
class LoudnessValues {
 public:
  static constexpr double kNotMeasured = -145.0;

  LoudnessValues() = default;
  LoudnessValues(const LoudnessValues&) = default;
  LoudnessValues& operator=(const LoudnessValues&) = default;
  virtual ~LoudnessValues() = default;

  // Back to not measured; the true-peak validity is kept.
  void reset();

  std::string toJsonString() const;
  // Absent levels read as 0, not as not measured. Throws json_tree::parse_error
  // for text that is not JSON and then changes nothing.
  void fromJsonString(const std::string& json);

  double getLoudnessIntegrated() const { return LoudnessIntegrated_; }
  void setLoudnessIntegrated(double v) { LoudnessIntegrated_ = v; }
  double getLoudnessTruePeak() const { return LoudnessTruePeak_; }
  void setLoudnessTruePeak(double v) { LoudnessTruePeak_ = v; }
  double getLoudnessMaxMomentary() const { return LoudnessMaxMomentary_; }
  void setLoudnessMaxMomentary(double v) { LoudnessMaxMomentary_ = v; }
  double getLoudnessMaxShortTerm() const { return LoudnessMaxShortTerm_; }
  void setLoudnessMaxShortTerm(double v) { LoudnessMaxShortTerm_ = v; }
  double getLoudnessRange() const { return LoudnessRange_; }
  void setLoudnessRange(double v) { LoudnessRange_ = v; }
  std::int32_t getLoudnessValid() const { return LoudnessValid_; }
  void setLoudnessValid(std::int32_t v) { LoudnessValid_ = v; }
  double getLoudnessProgress() const { return LoudnessProgress_; }
  void setLoudnessProgress(double v) { LoudnessProgress_ = v; }
  std::int32_t getLoudnessTPValid() const { return LoudnessTPValid_; }
  void setLoudnessTPValid(std::int32_t v) { LoudnessTPValid_ = v; }

 private:
  double LoudnessIntegrated_ = kNotMeasured;
  double LoudnessTruePeak_ = kNotMeasured;
  double LoudnessMaxMomentary_ = kNotMeasured;
  double LoudnessMaxShortTerm_ = kNotMeasured;
  double LoudnessRange_ = 0.0;
  std::int32_t LoudnessValid_ = 0;  // 0 not measured, 1 measured, 2 running
  double LoudnessProgress_ = 0.0;
  std::int32_t LoudnessTPValid_ = 0;
};

}  // namespace io::swagger::server::model
