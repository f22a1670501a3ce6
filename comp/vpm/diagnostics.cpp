/*
 * Turns streamed values into messages in a context's diagnostics record. A stream's constructor
 * claims the message and sets its code, the << operators gather text in a string, and the
 * destructor copies that text into memory from the context's manager. The streams hold the context
 * by reference, so it must outlive them.
 */
#include "comp/vpm/diagnostics.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace vimo::vpm::v1 {
namespace {

// Clearing makes a new message's text null until finish() stores one.
void* allocate_cleared(const vimo::memory::Manager& manager, uint64_t size, uint64_t alignment) {
  void* memory = manager.allocate(size, alignment);
  if (memory != nullptr) std::memset(memory, 0, size);
  return memory;
}

}  // namespace

Context Context::make_owned(vimo::memory::Manager manager) {
  // The record starts with null pointers and a count of 0. Its address is taken before the move,
  // because record is null afterwards.
  auto record = std::make_shared<vimo_vpm_v1_diagnostic_Diagnostics_t>();
  Context context;
  context.diagnostics = record.get();
  context.diagnostics_owner = std::move(record);
  context.manager = std::move(manager);
  return context;
}

namespace diagnostic {

MessageStream& MessageStream::operator<<(std::string_view text) {
  text_.append(text);
  return *this;
}

MessageStream& MessageStream::operator<<(const char* text) {
  if (text != nullptr) text_.append(text);
  return *this;
}

MessageStream& MessageStream::operator<<(char c) {
  text_.push_back(c);
  return *this;
}

MessageStream& MessageStream::operator<<(int32_t value) { return *this << static_cast<int64_t>(value); }
MessageStream& MessageStream::operator<<(uint32_t value) { return *this << static_cast<uint64_t>(value); }

MessageStream& MessageStream::operator<<(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters plus the terminator.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
  return *this << std::string_view(buffer);
}

MessageStream& MessageStream::operator<<(uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%" PRIu64, value);
  return *this << std::string_view(buffer);
}

MessageStream& MessageStream::operator<<(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return *this << std::string_view(buffer);
}

void MessageStream::finish(vimo_vpm_v1_diagnostic_Message_t* message) noexcept {
  if (message == nullptr) return;
  // One byte more than the text: "lost" asks for 5 bytes, and the fifth stays 0 from the clearing
  // and ends the string.
  const uint64_t size = static_cast<uint64_t>(text_.size()) + 1;
  char* text = static_cast<char*>(allocate_cleared(context_.manager, size, 1));
  if (text == nullptr) return;  // no memory for the text: the record keeps null
  std::memcpy(text, text_.data(), text_.size());
  message->text = text;
}

ErrorStream::ErrorStream(const Context& context, uint64_t code) : MessageStream(context) {
  vimo_vpm_v1_diagnostic_Diagnostics_t* record = context.diagnostics;
  if (record == nullptr) return;
  if (record->error == nullptr) {
    record->error = static_cast<vimo_vpm_v1_diagnostic_Message_t*>(
        allocate_cleared(context.manager, sizeof(vimo_vpm_v1_diagnostic_Message_t), 8));
  }
  message_ = record->error;
  if (message_ == nullptr) return;
  message_->code = code;
  // An earlier text must never stand for this failure, even when the new
  // text cannot be stored.
  message_->text = nullptr;
}

ErrorStream::~ErrorStream() { finish(message_); }

WarningStream::WarningStream(const Context& context, uint64_t code) : MessageStream(context) {
  vimo_vpm_v1_diagnostic_Diagnostics_t* record = context.diagnostics;
  if (record == nullptr) return;
  const uint64_t count = record->nr_warnings + 1;
  // Keeps the array's byte size within 32 bits. With 16-byte messages the limit is 268435455
  // warnings; beyond it the new one is dropped.
  if (count > UINT32_MAX / sizeof(vimo_vpm_v1_diagnostic_Message_t)) return;
  auto* warnings = static_cast<vimo_vpm_v1_diagnostic_Message_t*>(
      allocate_cleared(context.manager, count * sizeof(vimo_vpm_v1_diagnostic_Message_t), 8));
  if (warnings == nullptr) return;  // the warning is dropped, the old list stays
  // Copies the text pointers, not the texts, so only the old array is released below.
  if (record->nr_warnings != 0 && record->warnings != nullptr)
    std::memcpy(warnings, record->warnings, record->nr_warnings * sizeof(vimo_vpm_v1_diagnostic_Message_t));
  context.manager.deallocate(record->warnings);
  record->warnings = warnings;
  record->nr_warnings = count;
  // Points into the new array, so this stream must end before another warning on the same record
  // replaces that array.
  message_ = &warnings[count - 1];
  message_->code = code;
}

WarningStream::~WarningStream() { finish(message_); }

}  // namespace diagnostic
}  // namespace vimo::vpm::v1
