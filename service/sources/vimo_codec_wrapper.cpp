/*
 * Turns a carrier position into a channel id through one of five fixed rows chosen by channel
 * count; position 5, for example, gives 8 with six channels but 5 with eight.
 */
#include "service/sources/vimo_codec_wrapper.h"

int32_t carrierChannelIndex(int32_t position, int32_t carrierChannels) {
  if (position < 0 || position > 7) return -1;
  static constexpr int32_t kUpToTwo[8] = {0, 2, 2, 3, 4, 5, 7, 8};
  static constexpr int32_t kThree[8] = {0, 2, 8, 3, 4, 5, 7, 8};
  static constexpr int32_t kFour[8] = {0, 2, 3, 4, 4, 5, 7, 8};
  static constexpr int32_t kSix[8] = {0, 1, 2, 3, 4, 8, 7, 8};
  static constexpr int32_t kOther[8] = {0, 1, 2, 3, 4, 5, 7, 8};
  // Stays in use for counts without their own row, such as 5 or 12.
  const int32_t* row = kOther;
  if (carrierChannels <= 2) {
    row = kUpToTwo;
  } else if (carrierChannels == 3) {
    row = kThree;
  } else if (carrierChannels == 4) {
    row = kFour;
  } else if (carrierChannels == 6) {
    row = kSix;
  }
  return row[position];
}
