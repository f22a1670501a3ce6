/*
 * Resets, writes and reads one set of loudness results. Writing and reading use the same eight
 * keys, so a key renamed in one must be renamed in the other for a round trip to work. Reading
 * fills a separate object and assigns it only at the end.
 */
#include "service/model/loudness_values.h"

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

void LoudnessValues::reset() {
  LoudnessIntegrated_ = kNotMeasured;
  LoudnessTruePeak_ = kNotMeasured;
  LoudnessMaxMomentary_ = kNotMeasured;
  LoudnessMaxShortTerm_ = kNotMeasured;
  LoudnessRange_ = 0.0;
  LoudnessValid_ = 0;
  LoudnessProgress_ = 0.0;
}

std::string LoudnessValues::toJsonString() const {
  return json_tree::flat_text()
      .real("LoudnessIntegrated", LoudnessIntegrated_)
      .real("LoudnessTruePeak", LoudnessTruePeak_)
      .real("LoudnessMaxMomentary", LoudnessMaxMomentary_)
      .real("LoudnessMaxShortTerm", LoudnessMaxShortTerm_)
      .real("LoudnessRange", LoudnessRange_)
      .integer("LoudnessValid", LoudnessValid_)
      .real("LoudnessProgress", LoudnessProgress_)
      .integer("LoudnessTPValid", LoudnessTPValid_)
      .str();
}

void LoudnessValues::fromJsonString(const std::string& json) {
  typed_reader r(json);
  // A new object starts its levels at -145, but each read below passes 0 as its default and
  // overwrites that. Any exception leaves before the final assignment, so the old values stay
  // whole.
  LoudnessValues v;
  v.LoudnessIntegrated_ = r.real("LoudnessIntegrated", 0.0);
  v.LoudnessTruePeak_ = r.real("LoudnessTruePeak", 0.0);
  v.LoudnessMaxMomentary_ = r.real("LoudnessMaxMomentary", 0.0);
  v.LoudnessMaxShortTerm_ = r.real("LoudnessMaxShortTerm", 0.0);
  v.LoudnessRange_ = r.real("LoudnessRange", 0.0);
  v.LoudnessValid_ = r.integer("LoudnessValid", 0);
  v.LoudnessProgress_ = r.real("LoudnessProgress", 0.0);
  v.LoudnessTPValid_ = r.integer("LoudnessTPValid", 0);
  *this = v;
}

}  // namespace io::swagger::server::model
