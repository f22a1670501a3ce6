#pragma once

#include "service/core/enc_file.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// What the last server-side file or folder chooser, or folder scan, gave:
// the entries offered, the folder chosen, and the export and encode base
// folders, under one lock. A chooser job writes them whole inside change();
// that work may take the file store's, the sources' and the folder aliases'
// locks (and ask for a state save), so change() is never called with one of
// those held.
class chooser_results {
 public:
  struct results {
    std::vector<std::shared_ptr<enc_file>> files;  // entries offered by the last chooser or scan job
    std::string chosenFolder;
    std::string exportBaseFolder;
    std::string encodeRootFolder;
  };

  // Runs `change` on the results under the lock.
  template <class Change>
  void change(Change&& change) {
    std::lock_guard<std::mutex> guard(lock_);
    std::forward<Change>(change)(results_);
  }

  // The entries offered and the folder chosen, read together.
  std::pair<std::vector<std::shared_ptr<enc_file>>, std::string> offered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return {results_.files, results_.chosenFolder};
  }
  std::string exportBaseFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return results_.exportBaseFolder;
  }
  std::string encodeRootFolder() const {
    std::lock_guard<std::mutex> guard(lock_);
    return results_.encodeRootFolder;
  }

 private:
  mutable std::mutex lock_;
  results results_;
};
