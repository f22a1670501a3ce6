#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "service/tables/static_table.h"

// A loudness standard. The service keeps users' own (custom) standards in the same
// record; levels are LUFS, the true peak dBTP.
struct LoudnessStandardDef {
  LoudnessStandardDef() = default;
  LoudnessStandardDef(std::string name, float maxIntegrated, float minIntegrated, float maxIntegratedDialog,
                      float maxShortTerm, float maxTruePeak, float reserved)
      : Name(std::move(name)),
        MaxIntegrated(maxIntegrated),
        MinIntegrated(minIntegrated),
        MaxIntegratedDialog(maxIntegratedDialog),
        MaxShortTerm(maxShortTerm),
        MaxTruePeak(maxTruePeak),
        Reserved(reserved) {}

  std::string Name;
  float MaxIntegrated = -23;        // the target (upper limit)
  float MinIntegrated = -144;       // -144: no lower limit
  float MaxIntegratedDialog = -23;  // 0 in the built-in entries that set none
  float MaxShortTerm = 0;           // 0: no short-term limit
  float MaxTruePeak = -1;
  float Reserved = 0;  // 0 everywhere; read by nothing
};

// The 16 built-in standards, ids 0 to 15. Custom standards are numbered from
// loudnessStandards.size() on, so they never collide with a built-in id.
extern const StaticTable<std::map<int32_t, LoudnessStandardDef>> loudnessStandards;

// The id of the first built-in standard (in id order) whose name equals `name` byte for
// byte, or the number of built-in standards (16) when none has it.
int32_t loudnessStandardIdFromName(std::string_view name);

// The loudness method the Zu encoder is given for a standard id: 0 "R128", 2 "A85",
// 3 "OP59", 4 "TRB32", every other id "Manual".
const char* loudnessMethodOfStandard(int32_t standardId);
