#pragma once

#include "service/sources/enc_source.h"

#include <cstdint>
#include <tuple>
#include <vector>

// A measured loudness with this integrated value.
inline io::swagger::server::model::LoudnessValues measuredLoudness(double integrated) {
  io::swagger::server::model::LoudnessValues values;
  values.setLoudnessIntegrated(integrated);
  values.setLoudnessValid(1);
  return values;
}

// Records the change notifications of a source, and what the source looked
// like when each arrived.
struct notification_log {
  struct entry {
    int kind;
    std::int32_t sourceId;
    std::int32_t elementId;
    std::int32_t mediaId;
    bool elementPresent;  // the named element (or medium) still existed
    bool operator==(const entry&) const = default;
  };
  std::vector<entry> entries;

  void attach(enc_source& source) {
    source.updateCallback = [this](int kind, enc_source* from, std::int32_t sourceId, std::int32_t elementId,
                                   std::int32_t mediaId) {
      bool present = false;
      if (kind == sourceMediaRemoved)
        present = from->getMediaElement(mediaId) != nullptr;
      else if (kind == sourceElementRemoved)
        present = from->getElement(elementId) != nullptr;
      entries.push_back({kind, sourceId, elementId, mediaId, present});
    };
  }

  std::vector<int> kinds() const {
    std::vector<int> result;
    for (const auto& e : entries) result.push_back(e.kind);
    return result;
  }
};
