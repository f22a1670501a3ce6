#pragma once

#include <string>

// Short label of a channel id ("L", "HLs", "LFE"...), or the empty text for an
// id without one. With `dualFile` set the id names one of the two files of a
// dual multichannel WAV: "low" for 0, "high" for any other id.
std::string channelLabelText(int channelId, bool dualFile);
