/*
 * Joins the fragments of a selection and decodes the result. parse() appends the bits behind each
 * fragment's two flags to buffer_; the last fragment sends a padded copy through
 * read_user_selection. A selection is stored only once it has decoded completely, so payload()
 * keeps the previous one until then. All plain numbers in a selection share one bit width, read at
 * its start.
 */
#include "comp/zu/decoder/sync_packet.h"

#include "core/std/debug_check.h"

namespace vimo::zu::decoder {

namespace {

bool read_selection_number(bitstream::Reader& r, uint32_t u, uint64_t& out) {
  // Width 0 consumes no bits, and every number is then 0.
  out = 0;
  return u == 0 || r.read_guarded(u, out);
}

// A count whose entries need at least `bits_each` bits each must fit the
// bits left; checked before anything is allocated.
bool read_selection_count(bitstream::Reader& r, uint32_t u, uint64_t bits_each, uint64_t& count) {
  if (!read_selection_number(r, u, count)) return false;
  // A negative bits_left would turn into a huge unsigned value, so it counts as 0. Dividing below,
  // instead of multiplying the count, cannot overflow: with 20 bits left and 5 per entry, 4
  // entries pass and 5 fail.
  const uint64_t left = r.bits_left > 0 ? static_cast<uint64_t>(r.bits_left) : 0;
  return count <= left / bits_each;
}

bool read_selection_gain(bitstream::Reader& r, std::optional<pdu::DbGain>& out) {
  uint32_t flag = 0;
  if (!r.read_flag(flag)) return false;
  // An absent gain stays distinct from an explicit gain of 0 dB.
  if (flag == 0) {
    out.reset();
    return true;
  }
  vimo_IntegralGain_t g{};
  if (!r.read_gain(10, g)) return false;
  out = pdu::integral_gain_to_db(g);
  return true;
}

}  // namespace

bool read_user_selection(bitstream::Reader& r, UserSelection& out) {
  out = UserSelection{};
  uint32_t u = 0;
  // Numbers are read into 64 bits, so a larger width is refused. On any failure out may be left
  // partly filled.
  if (!r.read_unary_guarded(u) || u > 64) return false;
  uint32_t flag = 0;
  if (!r.read_flag(flag)) return false;
  if (flag != 0) {
    uint64_t program = 0;
    if (!read_selection_number(r, u, program)) return false;
    out.program = program;
  }
  uint64_t count = 0;
  if (!read_selection_count(r, u, uint64_t{2} * u + 1, count)) return false;
  out.switch_choices.resize(count);
  for (SwitchGroupChoice& c : out.switch_choices)
    if (!read_selection_number(r, u, c.switch_group) || !read_selection_number(r, u, c.element)) return false;
  if (!read_selection_count(r, u, uint64_t{u} + 1, count)) return false;
  out.beds.resize(count);
  for (BedSetting& b : out.beds)
    if (!read_selection_number(r, u, b.index) || !read_selection_gain(r, b.gain)) return false;
  // The minimum is the number, the gain flag and the position flag; gain and position bits only
  // add to it.
  if (!read_selection_count(r, u, uint64_t{u} + 2, count)) return false;
  out.object_groups.resize(count);
  for (ObjectGroupSetting& g : out.object_groups) {
    if (!read_selection_number(r, u, g.index) || !read_selection_gain(r, g.gain) || !r.read_flag(flag)) return false;
    if (flag != 0) {
      int32_t x = 0, y = 0, z = 0;
      if (!r.read_signed(8, x) || !r.read_signed(8, y) || !r.read_signed(8, z)) return false;
      g.position = pdu::position_from_codes(x, y, z);
    }
  }
  return true;
}

void SyncPacket::reset() {
  buffer_.clear();
  collecting_ = false;
  selection_.reset();
}

vimo_ReturnCode_t SyncPacket::parse(const bitstream::Span& payload, bool& finished) {
  finished = false;
  bitstream::Reader r;
  if (!r.open(payload)) return VIMO_FAIL(VIMO_RC_ERROR, "sync packet payload not opened");
  uint32_t first = 0, last = 0;
  if (!r.read_flag(first) || !r.read_flag(last)) return VIMO_RC_OK;
  if (first != 0) {
    // A new first fragment discards whatever an unfinished selection had collected.
    buffer_.clear();
    collecting_ = true;
  } else if (!collecting_) {
    return VIMO_RC_OK;  // a fragment without its beginning
  }
  if (buffer_.byte_size() + payload.size > bitstream::Reader::kMaxBytes) {
    // A selection this large cannot be read; drop it.
    buffer_.clear();
    collecting_ = false;
    return VIMO_RC_OK;
  }
  while (r.bits_left > 0) {
    const uint32_t n = r.bits_left >= 32 ? 32 : static_cast<uint32_t>(r.bits_left);
    if (!buffer_.put(r.read(n), n)) {
      buffer_.clear();
      collecting_ = false;
      return VIMO_FAIL(VIMO_RC_ERROR, "sync packet beyond its buffer");
    }
  }
  if (last == 0) return VIMO_RC_OK;
  std::vector<uint8_t> bytes(buffer_.data(), buffer_.data() + buffer_.byte_size());
  const uint64_t bits = buffer_.bit_size();
  // The reader needs zero bytes behind its data; they are left out of the size passed to open().
  bytes.resize(bytes.size() + bitstream::Reader::kZeroTail, 0);
  buffer_.clear();
  collecting_ = false;
  bitstream::Reader s;
  if (!s.open({bytes.data(), bytes.size() - bitstream::Reader::kZeroTail, bytes.size()})) return VIMO_RC_OK;
  // The copy is whole bytes, so the limit is cut back to the bits actually collected.
  s.bits_left = static_cast<int32_t>(bits);
  UserSelection selection;
  if (!read_user_selection(s, selection)) return VIMO_RC_OK;
  selection_ = std::move(selection);
  finished = true;
  return VIMO_RC_OK;
}

}  // namespace vimo::zu::decoder
