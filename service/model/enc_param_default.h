/*
 * Holds a key and its default value as plain texts; nothing here checks either, and the JSON form
 * can be written but not read back.
 */
#pragma once

#include <string>

namespace io::swagger::server::model {

// A user's default value for one parameter key.
class Enc_param_default {
 public:
  Enc_param_default() = default;
  Enc_param_default(const Enc_param_default&) = default;
  Enc_param_default& operator=(const Enc_param_default&) = default;
  // With copies and the destructor declared, the class gets no moves of its own, so std::move on
  // an object copies it.
  virtual ~Enc_param_default() = default;

  std::string toJsonString() const;

  std::string getKeyName() const { return KeyName_; }
  void setKeyName(std::string v) { KeyName_ = std::move(v); }
  std::string getValDefault() const { return ValDefault_; }
  void setValDefault(std::string v) { ValDefault_ = std::move(v); }

 private:
  std::string KeyName_;
  std::string ValDefault_;
};

}  // namespace io::swagger::server::model
