#pragma once

#include "service/core/service_session.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

// How the service makes its sessions, which live in the library above.
struct session_factory {
  // A new session with this id and owner; `loudnessMeasured` false marks its
  // loudness records as not measured.
  std::function<std::shared_ptr<service_session>(std::int32_t id, std::int64_t usrId, bool loudnessMeasured)> make;
  // A session read from its state-file entry, linked to its source, config
  // or group and album; none when the entry is not worth keeping.
  std::function<std::unique_ptr<service_session>(const juce::var& entry)> restore;
};
