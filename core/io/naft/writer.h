#pragma once
// The NAFT writer: indented text of named nodes "[name]", key/value leaves
// "(key:value)" on the node's line, brace blocks around children and fenced
// text lines. It writes straight into an output stream and never goes back:
// a node's "{" is written when its first child is opened, its end when the
// node is closed. Every line break is a single LF followed by a flush.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace vimo::naft {

// The cursor of one node. A scope is handed over, never duplicated: moving it
// leaves the source in state kHandedOver, so each node is closed exactly once,
// by whoever holds it last (destruction closes).
class Scope {
 public:
  static constexpr int32_t kDocument = 0;    // a writer's root: never opens a block
  static constexpr int32_t kFresh = 1;       // heading written, no child yet
  static constexpr int32_t kBlockOpen = 2;   // "{" written
  static constexpr int32_t kHandedOver = 3;  // closing writes nothing

  Scope(std::ostream* stream, int32_t state, int32_t depth, bool line_break, int32_t compact)
      : stream(stream), state(state), depth(depth), line_break(line_break), compact(compact) {}
  Scope(Scope&& other) noexcept;
  Scope& operator=(Scope&& other) noexcept;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  ~Scope();

  // Opens a named child; a fresh parent first writes "{" and a line break.
  Scope open_member(std::string_view name, bool line_break);

  // One leaf behind whatever was written last. With `line_break` set, the leaf
  // starts on a new line indented one level deeper than the node. The
  // decoration is written in front unless the scope is compact.
  Scope& write_key_value(std::string_view key, std::string_view value, bool line_break, const char* decoration);

  // One fenced text line; false (nothing written) for an empty text.
  [[nodiscard]] bool write_text_line(std::string text, bool line_break);

  // Ends the node. Afterwards the scope is handed over, so that a later close
  // or the destruction writes nothing more.
  void close();

  // Typed leaves, written with the line-break flag clear.
  Scope& write_string_value(std::string_view key, const std::string& value, const char* decoration);
  Scope& write_cstring_value(std::string_view key, const char* const& value, const char* decoration);
  Scope& write_u64_value(std::string_view key, const uint64_t& value, const char* decoration);
  Scope& write_u32_value(std::string_view key, const uint32_t& value, const char* decoration);
  Scope& write_u16_value(std::string_view key, const uint16_t& value, const char* decoration);
  Scope& write_small_int_value(std::string_view key, const int32_t& value, const char* decoration);
  Scope& write_float_value(std::string_view key, const float& value, const char* decoration);
  Scope& put_formatted(std::string_view key, const uint64_t& value, bool line_break);

  // Key/value writers of the encoder library's dumps (literal or text keys);
  // each formats key and value and ends in write_key_value.
  Scope& write_u64_value_for_literal_key(std::string_view key, const uint64_t& value, int32_t line_break);
  Scope& write_string_value_for_literal_key(std::string_view key, const std::string& value, int32_t line_break);
  Scope& write_cstring_ptr_value_for_literal_key(std::string_view key, const char* const& value, int32_t line_break);
  Scope& write_float_value_for_key(const char* key, const float& value, int32_t line_break);
  Scope& write_capacity_value(const char* key, const uint64_t& value, const char* extra);
  Scope& write_u64_value_for_key(const char* key, const uint64_t& value, int32_t line_break);
  Scope& write_size_value_for_key(const char* key, const uint64_t& value, int32_t line_break);
  Scope& write_u32_value_for_key(const char* key, const uint32_t& value, int32_t line_break);

  std::ostream* stream;  // not owned
  int32_t state;
  int32_t depth;
  bool line_break;
  int32_t compact;

 private:
  void new_line_();
  void spaces_(int64_t levels);
};

// Two spaces per level; nothing for 0.
void indent(Scope& scope, uint32_t levels);

// The root of one document: top-level nodes are opened on `root`.
class Writer {
 public:
  Writer(std::ostream& stream, bool compact);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // One leaf with an unsigned decimal value and no decoration.
  static Scope& put_named(Scope& scope, const char* key, const uint64_t* value, bool line_break);

  std::ostream& stream;
  Scope root;
};

}  // namespace vimo::naft
