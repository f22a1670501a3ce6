#pragma once

#include <cstdint>
#include <string>

// The channel label id of a label text as users write it (in mono file
// names, custom channel orders, output channel requests): several spellings
// of one speaker give one id ("Ls", "Ls(s)", "Lss" 3), "low"/"Low" and
// "high"/"High" name the two files of a dual set (0 and 1). Whole text,
// case-sensitive; -1 for an unknown label.
std::int32_t channelIdFromLabel(const std::string& label);
