#pragma once

#include <string>
#include <utility>

// The result of a service operation that can fail: success, or failure with
// the reason in words for the caller to log or to answer with. A result that
// is dropped unread is a compile warning.
class [[nodiscard]] outcome {
 public:
  static outcome success() { return outcome(); }
  static outcome failure(std::string reason) {
    outcome result;
    result.failed_ = true;
    result.reason_ = std::move(reason);
    return result;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Empty on success.
  const std::string& reason() const { return reason_; }

 private:
  bool failed_ = false;
  std::string reason_;
};
