#include "core/io/naft/writer.h"

#include <utility>

#include "core/io/naft/escape.h"
#include "core/io/naft/text.h"

namespace vimo::naft {

Scope::Scope(Scope&& other) noexcept
    : stream(other.stream),
      state(other.state),
      depth(other.depth),
      line_break(other.line_break),
      compact(other.compact) {
  other.state = kHandedOver;
}

Scope& Scope::operator=(Scope&& other) noexcept {
  if (this != &other) {
    close();
    stream = other.stream;
    state = other.state;
    depth = other.depth;
    line_break = other.line_break;
    compact = other.compact;
    other.state = kHandedOver;
  }
  return *this;
}

Scope::~Scope() { close(); }

void Scope::new_line_() {
  stream->put('\n');
  stream->flush();
}

void Scope::spaces_(int64_t levels) {
  for (int64_t i = 0; i < levels; ++i) *stream << "  ";
}

Scope Scope::open_member(std::string_view name, bool child_line_break) {
  if (state == kFresh) {
    state = kBlockOpen;
    stream->put('{');
    new_line_();
  }
  Scope child(stream, kFresh, depth + 1, child_line_break, compact);
  spaces_(child.depth);
  *stream << '[' << escape_name(name) << ']';
  return child;
}

Scope& Scope::write_key_value(std::string_view key, std::string_view value, bool leaf_line_break,
                              const char* decoration) {
  if (leaf_line_break) {
    new_line_();
    spaces_(int64_t{depth} + 1);
  }
  if (decoration != nullptr && compact == 0) *stream << decoration;
  *stream << '(' << naft::make_pair(key, value) << ')';
  return *this;
}

bool Scope::write_text_line(std::string text, bool text_line_break) {
  const std::string fenced = fence_quote(std::move(text), '`');
  if (fenced.empty()) return false;
  if (text_line_break) {
    new_line_();
    spaces_(int64_t{depth} + 1);
  }
  *stream << fenced;
  if (text_line_break) new_line_();
  return true;
}

void Scope::close() {
  if (state == kHandedOver) return;
  if (state == kBlockOpen) {
    spaces_(depth);
    stream->put('}');
  }
  if (line_break) new_line_();
  state = kHandedOver;
}

Scope& Scope::write_string_value(std::string_view key, const std::string& value, const char* decoration) {
  return write_key_value(to_text_chars(key), value, false, decoration);
}

Scope& Scope::write_cstring_value(std::string_view key, const char* const& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_cstring(value), false, decoration);
}

Scope& Scope::write_u64_value(std::string_view key, const uint64_t& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_u64(value), false, decoration);
}

Scope& Scope::write_u32_value(std::string_view key, const uint32_t& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_u32(value), false, decoration);
}

Scope& Scope::write_u16_value(std::string_view key, const uint16_t& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_u16(value), false, decoration);
}

Scope& Scope::write_small_int_value(std::string_view key, const int32_t& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_i32(value), false, decoration);
}

Scope& Scope::write_float_value(std::string_view key, const float& value, const char* decoration) {
  return write_key_value(to_text_chars(key), to_text_float(value), false, decoration);
}

Scope& Scope::put_formatted(std::string_view key, const uint64_t& value, bool leaf_line_break) {
  return write_key_value(to_text_chars(key), to_text_u64(value), leaf_line_break, nullptr);
}

void indent(Scope& scope, uint32_t levels) {
  for (uint32_t i = 0; i < levels; ++i) *scope.stream << "  ";
}

Writer::Writer(std::ostream& out, bool compact)
    : stream(out), root(&out, Scope::kDocument, -1, false, compact ? 1 : 0) {}

Writer::~Writer() { root.close(); }

Scope& Writer::put_named(Scope& scope, const char* key, const uint64_t* value, bool line_break) {
  return scope.write_key_value(to_string(key), to_text_u64(value != nullptr ? *value : 0), line_break, nullptr);
}

}  // namespace vimo::naft
