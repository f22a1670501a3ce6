#pragma once
// Encoded blobs of one encode, in time order.

#include "v3denc/core/pool/range_pool.h"
#include "v3denc/core/zu/blob.h"

namespace vimo::v3denc::v1::data {

class BlobPool : public pool::RangePool<zu::Blob> {};

}  // namespace vimo::v3denc::v1::data
