#pragma once

#include <memory>
#include <string>

#include "service/model/config_only_settings.h"
#include "service/model/enc_hp_settings.h"
#include "service/model/enc_input_settings.h"
#include "service/model/enc_settings.h"
#include "service/model/enc_zu_settings.h"

namespace io::swagger::server::model {

// One config: its common part and the settings of the four encoder families,
// each shared with the service state and possibly absent.
class Conf_settings {
 public:
  Conf_settings() = default;
  Conf_settings(const Conf_settings&) = default;
  Conf_settings& operator=(const Conf_settings&) = default;
  virtual ~Conf_settings() = default;

  // { "Config" : {...}\n , ... ,  "" :  ""  }: the present blocks in the order
  // Config, Enc_VC, Enc_ZU, Enc_HP, Enc_INP, then an empty member.
  std::string toJsonString() const;
  // Every block key that holds an object replaces that block with a new one
  // read from it; other blocks stay. Reads its own written text back whole.
  // Throws json_tree::parse_error for text that is not JSON (or a block that
  // does not read) and then changes nothing.
  void fromJsonString(const std::string& json);

  const std::shared_ptr<Config_only_settings>& getConfig() const { return Config_; }
  void setConfig(std::shared_ptr<Config_only_settings> v) { Config_ = std::move(v); }
  const std::shared_ptr<Enc_settings>& getEnc_VC() const { return Enc_VC_; }
  void setEnc_VC(std::shared_ptr<Enc_settings> v) { Enc_VC_ = std::move(v); }
  const std::shared_ptr<Enc_zu_settings>& getEnc_ZU() const { return Enc_ZU_; }
  void setEnc_ZU(std::shared_ptr<Enc_zu_settings> v) { Enc_ZU_ = std::move(v); }
  const std::shared_ptr<Enc_input_settings>& getEnc_INP() const { return Enc_INP_; }
  void setEnc_INP(std::shared_ptr<Enc_input_settings> v) { Enc_INP_ = std::move(v); }
  const std::shared_ptr<Enc_hp_settings>& getEnc_HP() const { return Enc_HP_; }
  void setEnc_HP(std::shared_ptr<Enc_hp_settings> v) { Enc_HP_ = std::move(v); }

 private:
  std::shared_ptr<Config_only_settings> Config_;
  std::shared_ptr<Enc_settings> Enc_VC_;
  std::shared_ptr<Enc_zu_settings> Enc_ZU_;
  std::shared_ptr<Enc_input_settings> Enc_INP_;
  std::shared_ptr<Enc_hp_settings> Enc_HP_;
};

}  // namespace io::swagger::server::model
