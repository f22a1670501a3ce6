#pragma once

#include "service/core/service_vocabulary.h"
#include "service/model/config_only_settings.h"
#include "service/model/enc_hp_settings.h"
#include "service/model/enc_input_settings.h"
#include "service/model/enc_settings.h"
#include "service/model/enc_zu_settings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>
#include <string>

// Short code of an encoder type in output names: "VCE", "VZU", "INP", "VHP",
// "Meta"; every value outside 1..4 gives "VCE".
std::string encTypeShortName(encoder_type encType);

// One complete set of encoder settings: the encoder type, the settings block
// of each encoder, a name and an owner. Held by shared pointer in the
// service's config map or in a config group; carries no lock of its own (the
// map that holds it is guarded by its owner's lock).
class enc_config {
 public:
  enc_config(std::int32_t confId, std::int64_t usrId);

  // Normalises the config (pre-roll time, output-loudness flag), then sets
  // the keys of its state-file entry on `entry`, in the entry's key order.
  void toJson(juce::DynamicObject& entry);
  // Reads an entry over the current values. Id and owner are not read: the
  // caller constructed the config with them. A settings block whose text is
  // not JSON keeps its current values.
  void fromJson(const juce::var& entry);

  // Copies every member, sessions, id and owner included.
  void assign(const enc_config& other);

  void setName(const std::string& name) { conf_name = name; }

  std::set<std::int32_t> sessionIds;  // sessions using this config
  std::int64_t usr_id;
  std::int32_t conf_id;
  bool isPreset = true;
  encoder_type enc_type = encTypeVimoCodec;
  io::swagger::server::model::Config_only_settings configOnly;  // not part of the entry
  io::swagger::server::model::Enc_settings vcSettings;
  io::swagger::server::model::Enc_zu_settings zuSettings;
  io::swagger::server::model::Enc_hp_settings hpSettings;
  io::swagger::server::model::Enc_input_settings inputSettings;
  std::int32_t objMode = 0;
  // The "LdsMeasureOutp" flag of the type's block as last written.
  std::int32_t measureOutputLoudness = 0;
  std::string conf_name;

 private:
  void normalise();
};
