#include "service/core/enc_config.h"

#include "service/core/json_document.h"
#include "service/core/service_vocabulary.h"

#include <cmath>
#include <cstdio>
#include <limits>

std::string encTypeShortName(encoder_type encType) {
  switch (encType) {
    case encTypeZu:
      return "VZU";
    case encTypeConvert:
      return "INP";
    case encTypeHeadphone:
      return "VHP";
    case encTypeMeta:
      return "Meta";
    default:
      return "VCE";
  }
}

namespace {

// Entry key of the settings block an encoder type writes; none for meta.
const char* blockKeyOf(encoder_type encType) {
  switch (encType) {
    case encTypeZu:
      return "ZUpars";
    case encTypeConvert:
      return "INPpars";
    case encTypeHeadphone:
      return "HPpars";
    case encTypeMeta:
      return nullptr;
    default:
      return "VCpars";
  }
}

// A non-empty block text is read over the block's current values; text that
// is not JSON leaves the block as it was.
template <typename Block>
void readBlock(Block& block, const std::string& text) {
  if (text.empty()) return;
  try {
    block.fromJsonString(text);
  } catch (const std::exception&) {
    std::printf("\nvse_server : config settings block is not valid JSON, kept as it was");
    std::fflush(stdout);
  }
}

// Pre-roll is encoded in whole frames of 1,024 samples at 48 kHz: the stored
// time is what the encoder will actually use. Below 300 ms (and for a time
// that is not a number) the default of 500 ms stands.
double preRollOnFrameGrid(double milliseconds) {
  if (!(milliseconds >= 300.0)) milliseconds = 500.0;
  const double samples = std::trunc(
      std::min(milliseconds * 48000.0 / 1000.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  const auto s = static_cast<std::int32_t>(samples);
  // Single precision throughout, as the encoder computes it.
  const auto frames = static_cast<std::int32_t>(static_cast<float>(s) * (1.0f / 1024.0f) + 0.5f);
  return static_cast<float>(frames) * 1024.0f * 1000.0f / 48000.0f;
}

}  // namespace

enc_config::enc_config(std::int32_t confId, std::int64_t usrId) : usr_id(usrId), conf_id(confId) {
  vcSettings.setFramesize(1000.0);
  vcSettings.setFramerate(24.0);
}

void enc_config::normalise() {
  if (vcSettings.getProfile() != "Movie")
    vcSettings.setPreRollTime(preRollOnFrameGrid(vcSettings.getPreRollTime()));
  else
    vcSettings.setPreRollActivate(false);

  if (enc_type == encTypeVimoCodec)
    measureOutputLoudness = vcSettings.getLdsMeasureOutp() ? 1 : 0;
  else if (enc_type == encTypeConvert)
    measureOutputLoudness = inputSettings.getLdsMeasureOutp() ? 1 : 0;
}

void enc_config::toJson(juce::DynamicObject& entry) {
  normalise();
  entry.setProperty("usr_id", static_cast<juce::int64>(usr_id));
  entry.setProperty("conf_id", conf_id);
  entry.setProperty("conf_name", jsonText(conf_name));
  entry.setProperty("enc_type", encTypeNumber(enc_type));
  entry.setProperty("isPreset", isPreset);
  entry.setProperty("objMode", objMode);

  const char* blockKey = blockKeyOf(enc_type);
  if (blockKey == nullptr) return;
  std::string block;
  switch (enc_type) {
    case encTypeZu:
      block = zuSettings.toJsonString();
      break;
    case encTypeConvert:
      block = inputSettings.toJsonString();
      break;
    case encTypeHeadphone:
      block = hpSettings.toJsonString();
      break;
    default:
      block = vcSettings.toJsonString();
      break;
  }
  entry.setProperty(blockKey, jsonText(block));
}

void enc_config::fromJson(const juce::var& entry) {
  conf_name = readJsonText(entry, "conf_name");
  enc_type = encoder_type{readJsonInt(entry, "enc_type", 0)};
  isPreset = readJsonBool(entry, "isPreset", false);
  objMode = readJsonInt(entry, "objMode", 0);
  readBlock(vcSettings, readJsonText(entry, "VCpars"));
  if (enc_type == encTypeZu)
    readBlock(zuSettings, readJsonText(entry, "ZUpars"));
  else if (enc_type == encTypeHeadphone)
    readBlock(hpSettings, readJsonText(entry, "HPpars"));
  readBlock(inputSettings, readJsonText(entry, "INPpars"));
}

void enc_config::assign(const enc_config& other) {
  if (this != &other) *this = other;
}
