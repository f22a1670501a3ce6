/*
 * Turns the encoder settings into one flat JSON object and reads them back. Writing passes each
 * value through a helper for its kind, and the cut-off through lpfText. Reading fills a working
 * copy and assigns it to the object last, so a throw on the way leaves the old settings in place.
 */
#include "service/model/enc_settings.h"

#include <cmath>
#include <cstdio>

#include "service/json/json_tree.h"
#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

namespace {

// The low-pass setting is a cut-off in whole hertz; "-" means none.
std::string lpfText(double lpf) {
  // Testing it this way round also sends NaN to "-".
  if (!(lpf > 0)) return "-";
  // The largest double has 309 digits before the point, so 400 bytes hold any result.
  char buf[400];
  // Truncating first keeps %.0f from rounding up: 48000.7 gives 48000, not 48001.
  std::snprintf(buf, sizeof buf, "%.0f", std::trunc(lpf));
  return buf;
}

}  // namespace

std::string Enc_settings::toJsonString() const {
  return json_tree::flat_text()
      .real("Framesize", Framesize_)
      .text("LPF", lpfText(LPF_))
      .text("OutFileType", OutFileType_)
      .text("ChannelOrder", ChannelOrder_)
      .onOff("PreRollActivate", PreRollActivate_)
      .real("PreRollTime", PreRollTime_)
      .onOff("LdsMeasureOutp", LdsMeasureOutp_)
      .onOff("DiscardTOC", DiscardTOC_ != 0)
      .onOff("OutputMonoWavs", OutputMonoWavs_)
      .onOff("OutputMultiWav", OutputMultiWav_)
      .onOff("OutputFlac", OutputFlac_)
      .str();
}

void Enc_settings::fromJsonString(const std::string& json) {
  typed_reader r(json);
  Enc_settings s(*this);
  s.Framesize_ = r.real("Framesize", 0.0);
  s.Framerate_ = r.real("Framerate", 0.0);
  s.Profile_ = r.text("Profile", "");
  s.LPF_ = r.real("LPF", 0.0);
  s.OutFileType_ = r.text("OutFileType", "multi channel WAV");
  s.ChannelOrder_ = r.text("ChannelOrder", "ITU");
  // Older clients send true/false or 1/0, newer ones "on"/"off": accept all.
  s.PreRollActivate_ = r.trueFalse("PreRollActivate", false);
  // The read above settles true/false and 1/0. An explicit "on" or "off" then overrides it, while
  // another text such as "true" leaves it alone; a missing key comes back as "off".
  const std::string preRoll = r.flagText("PreRollActivate", "off");
  if (preRoll == "on")
    s.PreRollActivate_ = true;
  else if (preRoll == "off")
    s.PreRollActivate_ = false;
  s.PreRollTime_ = r.real("PreRollTime", 0.0);
  s.LdsMeasureOutp_ = r.onOff("LdsMeasureOutp", "off");
  s.DiscardTOC_ = r.onOff("DiscardTOC", "off") ? 1 : 0;
  s.OutputMonoWavs_ = r.onOff("OutputMonoWavs", "off");
  s.OutputMultiWav_ = r.onOff("OutputMultiWav", "on");
  s.OutputFlac_ = r.onOff("OutputFlac", "off");
  *this = std::move(s);
}

}  // namespace io::swagger::server::model
