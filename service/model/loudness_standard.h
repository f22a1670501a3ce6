#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LoudnessStandardDef;

namespace io::swagger::server::model {

// One loudness standard with its limits (levels in LUFS, true peak in dBTP).
class LoudnessStandard {
 public:
  LoudnessStandard() = default;
  LoudnessStandard(const LoudnessStandard&) = default;
  LoudnessStandard& operator=(const LoudnessStandard&) = default;
  virtual ~LoudnessStandard() = default;

  std::string toJsonString() const;
  // The answer form of a built-in or custom standard.
  static LoudnessStandard of(std::int32_t id, const LoudnessStandardDef& def);

  std::int32_t getId() const { return Id_; }
  void setId(std::int32_t v) { Id_ = v; }
  std::string getName() const { return Name_; }
  void setName(std::string v) { Name_ = std::move(v); }
  double getMaxIntegrated() const { return MaxIntegrated_; }
  void setMaxIntegrated(double v) { MaxIntegrated_ = v; }
  double getMinIntegrated() const { return MinIntegrated_; }
  void setMinIntegrated(double v) { MinIntegrated_ = v; }
  double getMaxIntegratedDialog() const { return MaxIntegratedDialog_; }
  void setMaxIntegratedDialog(double v) { MaxIntegratedDialog_ = v; }
  double getMaxShortTerm() const { return MaxShortTerm_; }
  void setMaxShortTerm(double v) { MaxShortTerm_ = v; }
  double getMaxTruePeak() const { return MaxTruePeak_; }
  void setMaxTruePeak(double v) { MaxTruePeak_ = v; }

 private:
  std::int32_t Id_ = 0;
  std::string Name_;
  double MaxIntegrated_ = 0.0;
  double MinIntegrated_ = 0.0;
  double MaxIntegratedDialog_ = 0.0;
  double MaxShortTerm_ = 0.0;
  double MaxTruePeak_ = 0.0;
};

// The loudness standards offered to a client, with the selected one.
class LoudnessStandardsList {
 public:
  LoudnessStandardsList(const LoudnessStandardsList&) = default;
  LoudnessStandardsList& operator=(const LoudnessStandardsList&) = default;
  virtual ~LoudnessStandardsList() = default;

  // Every built-in standard, in ascending id order; SelectedID 0.
  LoudnessStandardsList();

  // { "SelectedID" : 0 , "List" : [ ... ]  }
  std::string toJsonString() const;

  std::int32_t getSelectedID() const { return SelectedID_; }
  void setSelectedID(std::int32_t v) { SelectedID_ = v; }
  const std::vector<LoudnessStandard>& getList() const { return List_; }
  std::vector<LoudnessStandard>& getList() { return List_; }
  void setList(std::vector<LoudnessStandard> v) { List_ = std::move(v); }

 private:
  std::int32_t SelectedID_ = 0;
  std::vector<LoudnessStandard> List_;
};

}  // namespace io::swagger::server::model
