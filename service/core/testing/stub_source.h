#pragma once

// Test support: a source that holds nothing and answers every question
// about its media with nothing, for tests that need a source of the
// service's own kind and override only what they watch.

#include "service/core/service_source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class stub_source : public service_source {
 public:
  stub_source(std::int32_t id, std::int64_t usrId) : service_source(id, usrId) {}
  void setName(const std::string&) override {}
  void addMetadataKey(const std::string&) override {}
  std::vector<io::swagger::server::model::Metadata_kv> getMetadata() const override { return {}; }
  std::int64_t getLongestMedia() const override { return 0; }
  void cancelMediaJobs() override {}
  std::vector<std::shared_ptr<enc_file>> filesCopy() const override { return {}; }
  void saveState(juce::DynamicObject&) const override {}
  int restoreState(const juce::var&) override { return 0; }
  void reportChangesTo(change_callback) override {}
};
