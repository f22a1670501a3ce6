/*
 * Writes vectors through write_data and, with logging on, mirrors a vector that carries its
 * constraints as one row across three table files. encode_logged notes the bit range the values
 * took and hands it to the shared Logger, which appends values, constraints and encoded bits in
 * that order under its lock. OTable lays elements end to end and keeps their sizes in memory; the
 * index reaches the disk when write_index runs, normally through close or the destructor.
 */
#include "comp/zu/ldc/vector_log.h"

#include <iostream>

#include "core/io/log/context.h"

namespace vimo::binary {

std::vector<uint8_t> base128_be(uint64_t size) {
  std::vector<uint8_t> out;
  int groups = 1;
  while (groups < 10 && (size >> (7 * groups)) != 0) ++groups;
  for (int g = groups - 1; g >= 0; --g) {
    const auto bits = static_cast<uint8_t>((size >> (7 * g)) & 0x7F);
    out.push_back(g == 0 ? bits : static_cast<uint8_t>(bits | 0x80));
  }
  return out;
}

OTable::~OTable() { close(); }

bool OTable::open(const std::string& path) {
  path_ = path;
  index_.clear();
  stream_ = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
  if (!stream_->good()) {
    stream_.reset();
    return false;
  }
  const char header[8] = {};
  stream_->write(header, sizeof header);
  return stream_->good();
}

bool OTable::append_element(uint64_t start, uint64_t size) {
  if (size > kMaxElementSize) {
    std::cout << "Max element size is on 32bit boundary" << std::endl;
    return false;
  }
  // The index stores sizes but no starts, so a reader has to sum them, and a gap would shift every
  // later element. Elements of 5 and 3 bytes start at 8 and 13, and the next must start at 16.
  const uint64_t expected = index_.empty() ? 8 : index_.back().start + index_.back().size;
  if (start != expected) return false;
  index_.push_back({start, size});
  return true;
}

bool OTable::append(std::span<const uint8_t> bytes) {
  if (!good()) return false;
  const auto start = static_cast<uint64_t>(stream_->tellp());
  stream_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!stream_->good()) return false;
  return append_element(start, bytes.size());
}

bool OTable::write_index() {
  if (!good()) return false;
  uint64_t end = 8;
  for (const Entry& e : index_) {
    if (e.start != end) return false;
    end += e.size;
  }
  stream_->seekp(static_cast<std::streamoff>(end));
  std::vector<uint8_t> bytes;
  const auto count = static_cast<uint32_t>(index_.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(count >> (8 * i)));
  for (const Entry& e : index_) {
    const auto size = base128_be(e.size);
    bytes.insert(bytes.end(), size.begin(), size.end());
  }
  stream_->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  stream_->seekp(0);
  uint8_t header[8];
  for (int i = 0; i < 8; ++i) header[i] = static_cast<uint8_t>(end >> (8 * i));  // low half first
  stream_->write(reinterpret_cast<const char*>(header), sizeof header);
  // From here the next append lands where append_element expects it and overwrites this index,
  // which must then be written again.
  stream_->seekp(static_cast<std::streamoff>(end));
  return stream_->good();
}

void OTable::close() {
  // A second close, or the destructor after a close, finds no stream and does nothing.
  if (!stream_) return;
  const auto position = stream_->tellp();
  (void)write_index();
  stream_->seekp(position);
  stream_.reset();
}

}  // namespace vimo::binary

namespace vimo::zu::ldc::vector::encoder {

namespace {

// The folder of the "ldc" logger's enabled file sink, if it has one.
std::optional<std::string> ldc_sink_directory() {
  auto record = log2::Registry::instance().thread_context().open("ldc", {"ldc"}, 0, {});
  if (!record || record->logger == nullptr || !record->logger->enabled()) return std::nullopt;
  return record->logger->directory();
}

void announce(const binary::OTable& table) {
  auto record = log2::Registry::instance().thread_context().open(
      "table", {"ldc"}, 0, [&](log2::AttributeLogger& a) { a.put("filename", table.path()); });
}

// The bits [p0, p1) of a written buffer appended to `out`, at most 8 at a time.
bool copy_bits(const BitWriter& from, uint64_t p0, uint64_t p1, BitWriter& out) {
  const uint8_t* data = from.data();
  for (uint64_t p = p0; p < p1;) {
    // The first piece stops at a byte boundary and the last at p1: the range 5 to 18 is copied as
    // 3, 8 and 2 bits. The output may stand at another bit offset, so whole bytes cannot simply be
    // copied.
    const uint32_t in_byte = static_cast<uint32_t>(p & 7);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(8 - in_byte, p1 - p));
    const uint64_t bits = (data[p >> 3] >> in_byte) & ((1u << n) - 1);
    if (!out.put(bits, n)) return false;
    p += n;
  }
  return true;
}

std::span<const uint8_t> bytes_of(const BitWriter& w) { return {w.data(), w.byte_size()}; }

}  // namespace

std::string table_path(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  for (char c : name) path += c == '\\' ? '/' : c;
  return path + ".bin";
}

Logger& Logger::instance() {
  // Built once, so the folder is fixed by the first call.
  static Logger logger(ldc_sink_directory());
  return logger;
}

Logger::Logger(const std::optional<std::string>& directory) {
  if (!directory) return;
  enabled_ = true;
  // A table that fails to open stays closed, and every later record fails.
  for (auto [table, name] :
       {std::pair{&data_, "data"}, std::pair{&constraints_, "constraints"}, std::pair{&encoded_, "encoded"}}) {
    if (table->open(table_path(*directory, name))) announce(*table);
  }
}

void Logger::close() {
  const std::lock_guard lock(mutex_);
  data_.close();
  constraints_.close();
  encoded_.close();
}

bool debug_tables_enabled() { return Logger::instance().is_enabled(); }

bool constraints_element(const Coding::Recorded& recorded, uint64_t count, bool is_signed, schema::BitWriter& out) {
  const auto& f = recorded.options.flags;
  bool ok = out.put(f[0] != 0, 1);
  // The flag order is part of the element's layout: 2 goes before 1 here, and 10 before 9 and 18
  // before 17 below. The second set is present only when flag 27 is set. With that flag clear and
  // no groups the element takes 10 + 32 + 1 + 32 + 1 = 76 bits, so 10 bytes.
  for (int i : {2, 1, 3, 4, 5, 6, 7, 8}) ok = ok && out.put(f[i] != 0, 1);
  ok = ok && out.put(f[27] != 0, 1);
  if (f[27])
    for (int i : {10, 9, 11, 12, 13, 14, 15, 16, 18, 17, 19, 20, 21, 22, 23, 24}) ok = ok && out.put(f[i] != 0, 1);
  ok = ok && out.put(recorded.default_groups.size() & 0xFFFFFFFFu, 32);
  for (uint64_t i = 0; i < recorded.default_groups.size(); ++i)
    ok = ok && out.put(recorded.default_groups[i] & 0xFFFFFFFFu, 32);
  ok = ok && out.put(recorded.truncatable != 0, 1) && out.put(count & 0xFFFFFFFFu, 32) && out.put(is_signed, 1);
  return ok;
}

bool Logger::record(std::span<const int32_t> values, bool is_signed, const Coding& coding, const BitWriter& writer,
                    uint64_t p0, uint64_t p1) {
  const std::lock_guard lock(mutex_);
  // Checking all three before the first append lets one closed table stop the row before any of it
  // is written.
  if (!data_.good() || !constraints_.good() || !encoded_.good()) return false;
  scratch_.resize(values.size() * 4);
  for (size_t i = 0; i < values.size(); ++i) {
    // The low byte goes first whatever the host's byte order: -2 is stored as FE FF FF FF.
    const auto u = static_cast<uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) scratch_[4 * i + b] = static_cast<uint8_t>(u >> (8 * b));
  }
  if (!data_.append(scratch_)) return false;
  BitWriter bits;
  if (!constraints_element(coding.constraints, values.size(), is_signed, bits) || !constraints_.append(bytes_of(bits)))
    return false;
  if (p1 < p0 || p1 > writer.bit_size()) return false;
  BitWriter encoded;
  // The range from encode_logged begins after the coding header, so the header is written again
  // here, ahead of the value bits.
  if (!coding.write(encoded) || !copy_bits(writer, p0, p1, encoded)) return false;
  return encoded_.append(bytes_of(encoded));
}

bool encode_logged(std::span<const int32_t> values, bool is_signed, const Coding& coding, BitWriter& writer) {
  const uint64_t p0 = writer.bit_size();
  if (!write_data(values, is_signed, coding, writer)) return false;
  if (!coding.constraints.present) return true;
  Logger& logger = Logger::instance();
  if (!logger.is_enabled()) return true;
  return logger.record(values, is_signed, coding, writer, p0, writer.bit_size());
}

}  // namespace vimo::zu::ldc::vector::encoder
