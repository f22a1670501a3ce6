/*
 * Declares a plain value type that carries the description of one parameter from the code that
 * fills it to the JSON answer. An object is filled either by the long constructor or by the
 * setters, and toJsonString then reads the fields without changing them. Nothing checks the fields
 * against each other, so whoever fills them keeps range, default and options consistent.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// Describes one parameter to the web client: how to label it, which widget
// shows it, its range and options, and where it applies.
class Enc_param_descr {
 public:
  // Leaves texts and lists empty and numbers at 0, thanks to the initialisers at the members.
  Enc_param_descr() = default;
  // The last two arguments are the labels of the range ends, far from the numbers they belong to;
  // count the positions when adding a call.
  Enc_param_descr(std::string KeyName, std::string ParName, std::string ValType, std::string ParUnit,
                  std::vector<std::string> ValItems, std::string ValDefault, double ValMin, double ValMax,
                  double ValNumberDefault, double ParStep, std::int32_t UsedByEncoder, std::string UItype,
                  std::int32_t ParamGroup, std::vector<std::string> UsedByFileTypes,
                  std::vector<LayoutId> UsedByLayouts, std::string ValMinLabel, std::string ValMaxLabel);
  // Declaring the copy operations keeps the compiler from adding move operations, so even
  // std::move on an object copies its strings and lists.
  Enc_param_descr(const Enc_param_descr&) = default;
  Enc_param_descr& operator=(const Enc_param_descr&) = default;
  // Virtual, so an object of a derived class can be deleted through a pointer to this one.
  virtual ~Enc_param_descr() = default;

  // { "KeyName" : "..." , ... , "ValItems" : [ ... ]  }
  std::string toJsonString() const;

  // Text getters return a copy, which stays valid after the object changes or is gone.
  std::string getKeyName() const { return KeyName_; }
  // Takes the text by value and moves it, so a caller passing a temporary pays for no copy.
  void setKeyName(std::string v) { KeyName_ = std::move(v); }
  std::int32_t getUsedByEncoder() const { return UsedByEncoder_; }
  void setUsedByEncoder(std::int32_t v) { UsedByEncoder_ = v; }
  std::string getUItype() const { return UItype_; }
  void setUItype(std::string v) { UItype_ = std::move(v); }
  std::string getParName() const { return ParName_; }
  void setParName(std::string v) { ParName_ = std::move(v); }
  std::string getParUnit() const { return ParUnit_; }
  void setParUnit(std::string v) { ParUnit_ = std::move(v); }
  double getParStep() const { return ParStep_; }
  void setParStep(double v) { ParStep_ = v; }
  std::string getValType() const { return ValType_; }
  void setValType(std::string v) { ValType_ = std::move(v); }
  // List getters return a reference into the object, unlike the text getters. It must not outlive
  // the object, and a later call of the setter changes what it shows.
  const std::vector<std::string>& getValItems() const { return ValItems_; }
  void setValItems(std::vector<std::string> v) { ValItems_ = std::move(v); }
  std::string getValDefault() const { return ValDefault_; }
  void setValDefault(std::string v) { ValDefault_ = std::move(v); }
  double getValMin() const { return ValMin_; }
  // Stores the number as it comes; a minimum above the maximum is not rejected.
  void setValMin(double v) { ValMin_ = v; }
  std::string getValMinLabel() const { return ValMinLabel_; }
  void setValMinLabel(std::string v) { ValMinLabel_ = std::move(v); }
  double getValMax() const { return ValMax_; }
  void setValMax(double v) { ValMax_ = v; }
  std::string getValMaxLabel() const { return ValMaxLabel_; }
  void setValMaxLabel(std::string v) { ValMaxLabel_ = std::move(v); }
  double getValNumberDefault() const { return ValNumberDefault_; }
  void setValNumberDefault(double v) { ValNumberDefault_ = v; }
  const std::vector<std::string>& getUsedByFileTypes() const { return UsedByFileTypes_; }
  void setUsedByFileTypes(std::vector<std::string> v) { UsedByFileTypes_ = std::move(v); }
  // Gives layout ids, not numbers; the conversion happens only when the JSON text is written.
  const std::vector<LayoutId>& getUsedByLayouts() const { return UsedByLayouts_; }
  void setUsedByLayouts(std::vector<LayoutId> v) { UsedByLayouts_ = std::move(v); }
  std::int32_t getParamGroup() const { return ParamGroup_; }
  void setParamGroup(std::int32_t v) { ParamGroup_ = v; }

 private:
  std::string KeyName_;
  // The numbers need their initialisers, because the default constructor would otherwise leave
  // them undefined.
  std::int32_t UsedByEncoder_ = 0;
  std::string UItype_;
  std::string ParName_;
  std::string ParUnit_;
  double ParStep_ = 0.0;
  std::string ValType_;
  std::vector<std::string> ValItems_;
  // The default as text. It is kept apart from the numeric default below, and setting one does not
  // update the other.
  std::string ValDefault_;
  double ValMin_ = 0.0;
  // A text that goes out beside the number and does not replace it; the same holds for the label
  // of the maximum.
  std::string ValMinLabel_;
  double ValMax_ = 0.0;
  std::string ValMaxLabel_;
  double ValNumberDefault_ = 0.0;
  std::vector<std::string> UsedByFileTypes_;
  std::vector<LayoutId> UsedByLayouts_;
  std::int32_t ParamGroup_ = 0;
};

}  // namespace io::swagger::server::model
