#pragma once
// Long names (metadata documents, value dumps) and short labels (messages,
// plan descriptions) of bed channels and ambisonic components.

#include "core/std/types.h"

namespace vimo::channel {

// The long name of ids 0..30; `fallback` for any other id.
const char* long_name(vimo_channel_Id_t id, const char* fallback);
// The short label of ids 0..30; `fallback` for any other id.
const char* short_name(vimo_channel_Id_t id, const char* fallback);
// The id whose long or short name equals the text exactly (case-sensitive);
// VIMO_CHANNEL_ID_NONE for a null or any other text.
vimo_channel_Id_t id_of(const char* text);
[[nodiscard]] bool is_known_id(vimo_channel_Id_t id);

// "AmbiW" .. "AmbiQ" for 0..15; `fallback` otherwise.
const char* ambisonic_name(vimo_ambisonics_channel_Id_t index, const char* fallback);
// The index whose name ("AmbiW") or last letter alone ("W") equals the text
// exactly; VIMO_AMBISONICS_CHANNEL_ID_NONE otherwise.
vimo_ambisonics_channel_Id_t ambisonic_index_of(const char* text);
[[nodiscard]] bool is_ambisonic_index(vimo_ambisonics_channel_Id_t index);

}  // namespace vimo::channel
