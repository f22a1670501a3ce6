#pragma once
// The reporting path of the production-metadata components: a diagnostics
// record that the caller provides (one error and a list of warnings), the
// context that says where messages go and which manager their memory comes
// from, and the streams through which one message is written.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/std/memory_handle.h"

// One message: its text and a number chosen by the reporting component (the
// XML reader stores a document line; the validator always 0).
struct vimo_vpm_v1_diagnostic_Message_t {
  const char* text;
  uint64_t code;
};

// Provided by the caller cleared to zero and read after a call. All memory it
// points to comes from the reporting context's manager.
struct vimo_vpm_v1_diagnostic_Diagnostics_t {
  // The error of the most recent failure; null until the first one.
  vimo_vpm_v1_diagnostic_Message_t* error;
  // nr_warnings warnings in reporting order.
  vimo_vpm_v1_diagnostic_Message_t* warnings;
  uint64_t nr_warnings;
};

namespace vimo::vpm::v1 {

// Where messages go. Copies share the owner and the manager.
struct Context {
  // Keeps the object that holds `diagnostics` alive; may be empty when the
  // caller owns the record.
  std::shared_ptr<void> diagnostics_owner;
  vimo::memory::Manager manager;
  vimo_vpm_v1_diagnostic_Diagnostics_t* diagnostics = nullptr;

  // A context that owns a fresh, cleared diagnostics record.
  static Context make_owned(vimo::memory::Manager manager);
};

namespace diagnostic {

// Collects one message; the text is copied into the record when the stream
// ends (at the end of the full expression that created a temporary stream).
// Reals are written as %g writes them, integers in decimal.
//
// When the context has no record, or its manager refuses a request, the
// message (or the part that could not be allocated) is dropped: nothing is
// written through a null pointer.
class MessageStream {
 public:
  MessageStream(const MessageStream&) = delete;
  MessageStream& operator=(const MessageStream&) = delete;

  MessageStream& operator<<(std::string_view text);
  MessageStream& operator<<(const char* text);
  MessageStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  MessageStream& operator<<(char c);
  MessageStream& operator<<(int32_t value);
  MessageStream& operator<<(uint32_t value);
  MessageStream& operator<<(int64_t value);
  MessageStream& operator<<(uint64_t value);
  MessageStream& operator<<(double value);
  MessageStream& operator<<(float value) { return *this << static_cast<double>(value); }

 protected:
  explicit MessageStream(const Context& context) : context_(context) {}
  // Stores the finished text into `message` (when it exists).
  void finish(vimo_vpm_v1_diagnostic_Message_t* message) noexcept;

  const Context& context_;
  std::string text_;
};

// Sets the record's error: creates the error record on first use, sets its
// code at once and its text when the stream ends. A new error replaces the
// text of an earlier one.
class ErrorStream : public MessageStream {
 public:
  ErrorStream(const Context& context, uint64_t code);
  ~ErrorStream();

 private:
  vimo_vpm_v1_diagnostic_Message_t* message_ = nullptr;
};

// Appends a warning: the warning array grows by one record at once (with its
// code), the text arrives when the stream ends.
class WarningStream : public MessageStream {
 public:
  WarningStream(const Context& context, uint64_t code);
  ~WarningStream();

 private:
  vimo_vpm_v1_diagnostic_Message_t* message_ = nullptr;
};

}  // namespace diagnostic
}  // namespace vimo::vpm::v1
