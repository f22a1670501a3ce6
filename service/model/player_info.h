/*
 * Holds a snapshot of the preview player that callers fill through setters and then turn into text
 * with toJsonString. The fields are independent: changing one leaves the others as they were, and
 * there is no reader for the JSON form.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// The preview player's state for one source or element.
class Player_info {
 public:
  Player_info() = default;
  // Declaring the copy operations suppresses implicit moves, so even std::move on a whole object
  // copies it.
  Player_info(const Player_info&) = default;
  Player_info& operator=(const Player_info&) = default;
  virtual ~Player_info() = default;

  std::string toJsonString() const;

  float getPlayervol_dB() const { return Playervol_dB_; }
  void setPlayervol_dB(float v) { Playervol_dB_ = v; }
  std::int32_t getBinaural() const { return Binaural_; }
  void setBinaural(std::int32_t v) { Binaural_ = v; }
  const std::array<float, 16>& getChanPeaks() const { return ChanPeaks_; }
  // Gives write access to the stored peaks, so one channel can be updated in place without
  // setChanPeaks.
  std::array<float, 16>& getChanPeaks() { return ChanPeaks_; }
  void setChanPeaks(std::array<float, 16> v) { ChanPeaks_ = std::move(v); }
  std::int32_t getIsPlaying() const { return IsPlaying_; }
  void setIsPlaying(std::int32_t v) { IsPlaying_ = v; }
  std::int32_t getSourceID() const { return SourceID_; }
  void setSourceID(std::int32_t v) { SourceID_ = v; }
  std::int32_t getElementID() const { return ElementID_; }
  void setElementID(std::int32_t v) { ElementID_ = v; }
  double getCurrentPostion() const { return CurrentPostion_; }
  void setCurrentPostion(double v) { CurrentPostion_ = v; }
  double getTotal_time() const { return Total_time_; }
  void setTotal_time(double v) { Total_time_ = v; }
  LayoutId getOutLayout() const { return OutLayout_; }
  void setOutLayout(LayoutId v) { OutLayout_ = v; }

 private:
  float Playervol_dB_ = 0.0f;
  std::int32_t Binaural_ = 0;
  // The empty braces zero all sixteen peaks; without them a new object would hold indeterminate
  // values.
  std::array<float, 16> ChanPeaks_ = {};
  std::int32_t IsPlaying_ = 0;
  std::int32_t SourceID_ = 0;
  std::int32_t ElementID_ = 0;
  double CurrentPostion_ = 0.0;
  double Total_time_ = 0.0;
  LayoutId OutLayout_ = layoutMono;
};

}  // namespace io::swagger::server::model
