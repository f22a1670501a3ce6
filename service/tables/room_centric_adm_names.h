#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "service/tables/static_table.h"
#include "service/tables/table_lookup.h"

// Room-centric speaker name -> standard ADM speaker name, 12 entries. Two keys share
// each side-surround value, so the table has no inverse.
extern const StaticTable<TextTextMap> roomCentricToAdmName;

// The speaker number of an ADM bed channel's name: its entry in admSpeakerNumbers;
// else, for a room-centric name, the number of the ADM name it translates to; else
// kUnknownAdmSpeaker (27). Names match byte for byte.
int32_t admSpeakerNumberOfChannelName(std::string_view channelName);

// The speaker number of an ADM speaker label: its entry in admSpeakerLabelNumbers,
// bare ("M+030") or as the label's URN ("urn:itu:bs:2051:0:speaker:M+030"); else
// kUnknownAdmSpeaker (27).
int32_t admSpeakerNumberOfSpeakerLabel(std::string_view label);
