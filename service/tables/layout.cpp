/*
 * Turns a Layout into JSON text by handing its fields to an answer_text in a fixed order and
 * returning the collected string.
 */
#include "service/tables/layout.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

std::string Layout::toJsonString() const {
  answer_text a;
  a.integer("Id", layoutNumber(Id_)).text("Name", Name_).text("ShortName", ShortName_).integer("NrChan", NrChan_);
  if (!DualWav_ITU_Order_.empty()) a.textArray("DualWav_ITU_Order", DualWav_ITU_Order_);
  if (!DualWav_SMPTE_Order_.empty()) a.textArray("DualWav_SMPTE_Order", DualWav_SMPTE_Order_);
  if (!DualWav_ProToolsChanOrder_.empty()) a.textArray("DualWav_ProToolsChanOrder", DualWav_ProToolsChanOrder_);
  // These four lists are passed on even when empty, unlike the three before them.
  a.textArray("ITU_Order", ITU_Order_)
      .textArray("SMPTE_Order", SMPTE_Order_)
      .textArray("ProToolsChanOrder", ProToolsChanOrder_)
      .textArray("ChanNames", ChanNames_);
  return a.str();
}

}  // namespace io::swagger::server::model
