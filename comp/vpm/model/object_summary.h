#pragma once
// What one block of an object's subblock values leaves for the next block:
// its last gain, position and spread. The codec interpolates subblock values
// that lie on a straight line, and a line may start at the previous block's
// last value, so refreshing a summary marks the block's interpolated
// subblocks and then keeps the block's last values.

#include <optional>
#include <vector>

#include "comp/base/zu/schema_types.h"

namespace vimo::vpm::v1::model {

class ObjectSummary {
 public:
  // Marks every subblock value of the object that lies strictly inside a
  // straight run (gains in dB, silence only in runs of silence; positions
  // and spreads by x, then y, then z), the summary's values starting each
  // series when known, and then keeps the object's last subblock values.
  // An empty list leaves its part of the summary as it was. Allocates
  // nothing up to 255 subblocks.
  void refresh(vimo_zu_schema_Object_t& object);

  std::optional<vimo_IntegralGain_t> gain;
  std::optional<vimo_zu_schema_Position_t> position;
  std::optional<vimo_zu_schema_Spread_t> spread;
};

// One summary per object of the configuration, in configuration order: the
// records start afresh when the object count changed, then each object's
// summary is refreshed from its subblock values.
void refresh_object_summaries(std::vector<ObjectSummary>& summaries, vimo_zu_schema_Config_t& config);

}  // namespace vimo::vpm::v1::model
