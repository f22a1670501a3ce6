#pragma once

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// Names of the render parameters of a bed (0 "Backs_Mode" .. 11 "AutoGainDistribution")
// and of the parameters of an audio object (0 "Name" .. 13 "ObjectLanguageString").
// They are the keys by which the service and its web client address these values.
extern const StaticTable<IdTextMap> renderParamNames;
extern const StaticTable<IdTextMap> objectParamNames;
