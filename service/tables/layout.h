/*
 * Holds one speaker layout as plain data that can be written out as JSON: an id, two names, a
 * channel count and seven lists of strings. The setters store what they are given without
 * comparing the count with the lists or the lists with each other, so whoever fills the object
 * keeps them consistent. Writing the JSON reads the stored fields and changes nothing.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/tables/speaker_layouts.h"

namespace io::swagger::server::model {

// One speaker layout with its channel names and channel orders.
class Layout {
 public:
  Layout() = default;
  // Declaring the copy operations keeps the compiler from adding move operations, so moving a
  // Layout copies its strings and vectors.
  Layout(const Layout&) = default;
  Layout& operator=(const Layout&) = default;
  virtual ~Layout() = default;

  // The three two-file orders only when not empty.
  std::string toJsonString() const;

  std::string getName() const { return Name_; }
  // Taken by value and moved in, so a temporary is stored without a second copy of its text.
  void setName(std::string v) { Name_ = std::move(v); }
  std::string getShortName() const { return ShortName_; }
  void setShortName(std::string v) { ShortName_ = std::move(v); }
  LayoutId getId() const { return Id_; }
  void setId(LayoutId v) { Id_ = v; }
  std::int32_t getNrChan() const { return NrChan_; }
  void setNrChan(std::int32_t v) { NrChan_ = v; }
  const std::vector<std::string>& getChanNames() const { return ChanNames_; }
  // The non-const overload returns the member itself, so a caller can append names in place; the
  // reference must not outlive the Layout.
  std::vector<std::string>& getChanNames() { return ChanNames_; }
  void setChanNames(std::vector<std::string> v) { ChanNames_ = std::move(v); }
  const std::vector<std::string>& getITU_Order() const { return ITU_Order_; }
  std::vector<std::string>& getITU_Order() { return ITU_Order_; }
  void setITU_Order(std::vector<std::string> v) { ITU_Order_ = std::move(v); }
  const std::vector<std::string>& getSMPTE_Order() const { return SMPTE_Order_; }
  std::vector<std::string>& getSMPTE_Order() { return SMPTE_Order_; }
  void setSMPTE_Order(std::vector<std::string> v) { SMPTE_Order_ = std::move(v); }
  const std::vector<std::string>& getProToolsChanOrder() const { return ProToolsChanOrder_; }
  std::vector<std::string>& getProToolsChanOrder() { return ProToolsChanOrder_; }
  void setProToolsChanOrder(std::vector<std::string> v) { ProToolsChanOrder_ = std::move(v); }
  const std::vector<std::string>& getDualWav_ITU_Order() const { return DualWav_ITU_Order_; }
  std::vector<std::string>& getDualWav_ITU_Order() { return DualWav_ITU_Order_; }
  void setDualWav_ITU_Order(std::vector<std::string> v) { DualWav_ITU_Order_ = std::move(v); }
  const std::vector<std::string>& getDualWav_SMPTE_Order() const { return DualWav_SMPTE_Order_; }
  std::vector<std::string>& getDualWav_SMPTE_Order() { return DualWav_SMPTE_Order_; }
  void setDualWav_SMPTE_Order(std::vector<std::string> v) { DualWav_SMPTE_Order_ = std::move(v); }
  const std::vector<std::string>& getDualWav_ProToolsChanOrder() const { return DualWav_ProToolsChanOrder_; }
  std::vector<std::string>& getDualWav_ProToolsChanOrder() { return DualWav_ProToolsChanOrder_; }
  void setDualWav_ProToolsChanOrder(std::vector<std::string> v) { DualWav_ProToolsChanOrder_ = std::move(v); }

 private:
  std::string Name_;
  std::string ShortName_;
  // A default-built object carries the mono id together with a channel count of zero; both hold
  // until the setters run.
  LayoutId Id_ = layoutMono;
  std::int32_t NrChan_ = 0;
  std::vector<std::string> ChanNames_;
  std::vector<std::string> ITU_Order_;
  std::vector<std::string> SMPTE_Order_;
  std::vector<std::string> ProToolsChanOrder_;
  std::vector<std::string> DualWav_ITU_Order_;
  std::vector<std::string> DualWav_SMPTE_Order_;
  std::vector<std::string> DualWav_ProToolsChanOrder_;
};

}  // namespace io::swagger::server::model
