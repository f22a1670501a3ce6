/*
 * Decodes a sample stream block by block, late enough that a unit is parsed and checked before its
 * first sample is put out. decode() stores the input in a ring and runs three stages at staggered
 * stream positions: sync_stage queues the units it finds in `detected`, parse_stage moves those
 * that pass into `parsed`, and output_stage restores their channels. Samples that no parsed unit
 * covers go out as they came in. The buffers are carved from one arena, so init() has to succeed
 * before decode() can work.
 */
#include "comp/codec/stream_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comp/codec/carrier_groups.h"
#include "comp/codec/layouts.h"
#include "comp/codec/residual_reader.h"
#include "comp/codec/stream_parser.h"
#include "core/std/debug_check.h"

namespace vimo::codec::v3::stream::decoder {

// A unit found by the sync stage, in absolute stream positions with `end` one past its last
// sample. The first channel_count entries of `ids` hold its channels in ascending order; the index
// k into them also selects the parser, reader and restorer. A 0 in `data` marks a channel that is
// copied rather than decoded.
struct Decoder::Detected {
  int64_t start = 0;
  int64_t end = 0;
  uint32_t length = 0;
  uint32_t layout = 0;
  uint32_t channel_count = 0;
  uint32_t ids[9] = {};
  uint32_t data[9] = {};
};

// Filled in place in the queue's next free slot over one or more calls, and seen by the output
// stage only after push().
struct Decoder::Parsed {
  Detected unit;
  uint32_t original_layout = 0;
  GroupSetup setup[9];
  vimo_codec_decoder_v3_stream_decoder_Gain_t downmix[9] = {};
  ChannelUnit units[9];  // by channel entry of the unit
};

// A ring over memory it does not own. next() with push() requires that it is not full, and at()
// and the pops that it is not empty. With capacity 4, head 3 and count 2, the items sit in slots 3
// and 0.
template <typename T>
struct Decoder::Queue {
  T* items = nullptr;
  uint32_t capacity = 0;
  uint32_t head = 0;
  uint32_t count = 0;

  T& at(uint32_t i) { return items[(head + i) % capacity]; }
  bool full() const { return count == capacity; }
  // The slot a push would fill; commit with push().
  T& next() { return items[(head + count) % capacity]; }
  void push() { ++count; }
  void pop_front() {
    head = (head + 1) % capacity;
    --count;
  }
  void pop_back() { --count; }
};

struct Decoder::Storage {
  int32_t* samples = nullptr;        // ring slots x input channels x block
  uint32_t* slot_layouts = nullptr;  // ring slots
  int32_t channel_index[31] = {};    // position among the max input channels, -1 for none
  Queue<Detected> detected;
  Queue<Parsed> parsed;
  int32_t* scratch = nullptr;    // 3 x block: outputs that are not written
  int32_t* residuals = nullptr;  // 2 x block: one channel's residuals of a piece
  UnitParser parsers[9];         // by channel entry of the unit being parsed
  ResidualReader readers[9];     // by channel entry of the unit being output
};

namespace {

uint32_t bit_count(uint32_t mask) { return static_cast<uint32_t>(__builtin_popcount(mask)); }

// Unit lengths are at least 256 samples: queue capacities follow from the
// spans the stages hold.
uint32_t detected_capacity(const Settings& s) { return static_cast<uint32_t>((2 * s.block + 255) / 256) + 2; }
// For blocks of 512, n is 2: the span of 1536 samples needs 6 entries and 2 more are added, giving
// 8. The detected queue gets 4 + 2 = 6.
uint32_t parsed_capacity(const Settings& s) { return static_cast<uint32_t>(((s.n + 1) * s.block + 255) / 256) + 2; }

}  // namespace

vimo_ReturnCode_t derive_parameters(const Parameters& p, Settings* out) {
  // The sync stage works in steps of 32 samples, so a block has to be a whole number of them.
  if (p.block_size < 32 || p.block_size % 32 != 0) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE;
  Settings s;
  s.block = p.block_size;
  s.sub_blocks = p.block_size / 32;
  s.sample_rate = p.sample_rate;
  s.parse_delay = 1;
  // The number of blocks that cover 1024 samples, rounded up: 2 for blocks of 512, 3 for 480, and
  // 1 from 1024 upwards.
  s.n = (p.block_size + 1023) / p.block_size;
  s.output_delay = s.n + 1;
  // The output window trails the input by n + 1 blocks, so with the block being written n + 2 have
  // to be held.
  s.ring_slots = s.n + 2;
  s.max_input_layout = p.max_input_layout;
  s.max_output_layout = p.max_output_layout;
  s.input_channels = bit_count(p.max_input_layout & 0x7FFFFFFFu);
  s.output_channels = bit_count(p.max_output_layout & 0x7FFFFFFFu);
  s.decode_backs = p.decode_backs;
  s.pass_through = 0;
  if (p.max_input_layout >> 31) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_INPUT_LAYOUT;
  if (p.max_output_layout >> 31) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_OUTPUT_LAYOUT;
  // Input channels can be passed through to the output of the same number, and decode() checks for
  // null only the outputs in the maximum output layout. Each input channel must therefore be in
  // that layout.
  if ((p.max_input_layout & ~p.max_output_layout) != 0) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_MAX_IO_LAYOUT;
  if (out != nullptr) *out = s;
  return VIMO_RC_OK;
}

// One list of requests serves both arena_size(), which just adds them up, and init(), which
// allocates them, so the two cannot drift apart. With a null `st` nothing is constructed.
template <typename Carver>
bool Decoder::carve(Carver& take, const Settings& s, Storage** st) {
  void* storage = take(alignof(Storage), sizeof(Storage));
  // At least one channel is reserved, so an empty input layout still asks for a non-zero size. The
  // clearing in init() repeats this expression and must stay in step with it.
  void* samples = take(4, 4ull * s.ring_slots * std::max<uint32_t>(s.input_channels, 1) * s.block);
  void* layouts = take(4, 4ull * s.ring_slots);
  void* detected = take(alignof(Detected), sizeof(Detected) * detected_capacity(s));
  void* parsed = take(alignof(Parsed), sizeof(Parsed) * parsed_capacity(s));
  void* scratch = take(4, 4ull * 3 * s.block);
  void* residuals = take(4, 4ull * 2 * s.block);
  if (!storage || !samples || !layouts || !detected || !parsed || !scratch || !residuals) return false;
  if (st == nullptr) return true;
  Storage* out = new (storage) Storage();
  out->samples = static_cast<int32_t*>(samples);
  out->slot_layouts = static_cast<uint32_t*>(layouts);
  out->detected.items = static_cast<Detected*>(detected);
  out->detected.capacity = detected_capacity(s);
  out->parsed.items = static_cast<Parsed*>(parsed);
  out->parsed.capacity = parsed_capacity(s);
  out->scratch = static_cast<int32_t*>(scratch);
  out->residuals = static_cast<int32_t*>(residuals);
  *st = out;
  return true;
}

uint64_t Decoder::arena_size(const Parameters& p) {
  Settings s;
  // Invalid parameters are reported as a size of 0.
  if (derive_parameters(p, &s) != VIMO_RC_OK) return 0;
  memory::SizeCounter counter;
  static uint8_t dummy;
  // carve() takes a null pointer as a failed request, so counting has to return some address;
  // nothing is written to it.
  auto count = [&](uint64_t a, uint64_t n) -> void* {
    counter.add(a, n);
    return &dummy;
  };
  carve(count, s, nullptr);
  return counter.bytes;
}

Decoder::~Decoder() = default;

bool Decoder::init(memory::Arena& arena, const Parameters& p) {
  gain_table();
  if (derive_parameters(p, &settings_) != VIMO_RC_OK) return false;
  auto take = [&](uint64_t a, uint64_t n) { return arena.allocate(a, n); };
  Storage* st = nullptr;
  if (!carve(take, settings_, &st)) return false;
  storage_ = st;
  const Settings& s = settings_;
  std::memset(st->samples, 0, 4ull * s.ring_slots * std::max<uint32_t>(s.input_channels, 1) * s.block);
  std::memset(st->slot_layouts, 0, 4ull * s.ring_slots);
  int32_t index = 0;
  // Packs the channels in use: layout 11 gives channels 0, 1 and 3 the indices 0, 1 and 2, and the
  // others -1.
  for (uint32_t ch = 0; ch < 31; ++ch) st->channel_index[ch] = (s.max_input_layout >> ch) & 1u ? index++ : -1;
  // The slots are constructed here because the stages later assign to them as existing objects.
  for (uint32_t i = 0; i < st->detected.capacity; ++i) new (&st->detected.items[i]) Detected();
  for (uint32_t i = 0; i < st->parsed.capacity; ++i) new (&st->parsed.items[i]) Parsed();
  parsing_ = false;
  parse_ok_ = false;

  input_position_ = 0;
  current_slot_ = 0;
  sync_.reset();
  sync_.set_callback(&Decoder::on_sync_event, this);
  sync_position_ = input_position_;
  // Parsing starts one block and output n + 1 blocks before the stream, at -512 and -1536 for
  // blocks of 512. The ring has no layout at negative positions, so the first n + 1 output blocks
  // are silent.
  parse_position_ = input_position_ - static_cast<int64_t>(s.block);
  output_position_ = input_position_ - static_cast<int64_t>((s.n + 1) * s.block);
  info_ = UnitInfo{};
  latency_ = s.block * (s.n + 1);
  return true;
}

void Decoder::set_state_listener_0(StateListener f, void* c) {
  detection_listener_ = f;
  detection_context_ = c;
}

void Decoder::set_state_listener_1(StateListener f, void* c) {
  decoding_listener_ = f;
  decoding_context_ = c;
}

void Decoder::set_user_callback(vimo_codec_decoder_v3_stream_decoder_UnitCallback_t f, void* c) {
  unit_callback_ = f;
  unit_context_ = c;
}

// Reports whatever it is given, so callers test in_unit_ first to keep the listener from hearing
// the same state twice. set_decoding() makes that comparison itself.
void Decoder::set_detection(uint32_t state) {
  in_unit_ = state;
  if (detection_listener_ != nullptr) detection_listener_(detection_context_, state);
}

void Decoder::set_decoding(uint32_t state) {
  if (state == decoding_state_) return;
  decoding_state_ = state;
  if (decoding_listener_ != nullptr) decoding_listener_(decoding_context_, state);
}

// Null for a position before the stream or a channel without ring space. With blocks of 512 and 4
// slots, position 2600 is sample 40 of block 5, which lies in slot 1. The pointer is good up to
// the end of that block only, as the next samples are in another slot.
const int32_t* Decoder::ring_at(int64_t position, uint32_t channel) const {
  if (position < 0 || channel >= 31 || storage_->channel_index[channel] < 0) return nullptr;
  const uint64_t block = settings_.block;
  const uint64_t slot = (static_cast<uint64_t>(position) / block) % settings_.ring_slots;
  const uint64_t index = static_cast<uint64_t>(storage_->channel_index[channel]);
  return storage_->samples + (slot * settings_.input_channels + index) * block +
         static_cast<uint64_t>(position) % block;
}

uint32_t Decoder::ring_layout_at(int64_t position) const {
  if (position < 0) return 0;
  return storage_->slot_layouts[(static_cast<uint64_t>(position) / settings_.block) % settings_.ring_slots];
}

vimo_ReturnCode_t Decoder::decode(const vimo_Frames_const_int32_t& in, uint32_t L, vimo_Frames_void_t& out,
                                  uint32_t* output_layout) {
  if (storage_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "decode before the decoder was made");
  const Settings& s = settings_;
  // The checks down to the input layout come before any state changes, so a refused call does not
  // advance the stream.
  if (in.frame_size != s.block) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE;
  if (in.sample_rate != s.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (in.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  if (out.frame_size != s.block) return VIMO_CODEC_V3_STREAM_DECODER_RC_INVALID_BLOCK_SIZE;
  if (out.sample_rate != s.sample_rate) return VIMO_CODEC_V3_RC_INVALID_SAMPLE_RATE;
  if (out.bit_depth != 24) return VIMO_CODEC_V3_RC_INVALID_BIT_DEPTH;
  for (uint32_t ch = 0; ch < 31; ++ch) {
    if ((L >> ch) & 1u && in.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_INPUT_CHANNEL;
    if ((s.max_output_layout >> ch) & 1u && out.channels[ch] == nullptr) return VIMO_CODEC_V3_RC_MISSING_OUTPUT_CHANNEL;
  }
  // A channel outside the maximum input layout has no place in the ring.
  if ((L & ~s.max_input_layout) != 0) return VIMO_CODEC_V3_RC_INVALID_INPUT_LAYOUT;

  for (uint32_t ch = 0; ch < 31; ++ch) {
    if ((L >> ch) & 1u) {
      // input_position_ advances by whole blocks, so the copy fills exactly one slot.
      std::memcpy(const_cast<int32_t*>(ring_at(input_position_, ch)), in.channels[ch], 4ull * s.block);
    }
  }
  // Channels absent from L keep old samples in this slot; the stored layout tells the output stage
  // which ones are current.
  storage_->slot_layouts[current_slot_] = L;
  // Sync runs to the end of the new block while parsing stops at its beginning. A unit that
  // parsing reaches has thus had at least 32 samples past its start go through sync.
  sync_stage(in, L);
  parse_stage();
  uint32_t written = 0;
  output_stage(out, &written);
  if (output_layout != nullptr) *output_layout = written;
  input_position_ += static_cast<int64_t>(s.block);
  current_slot_ = (current_slot_ + 1) % s.ring_slots;
  return VIMO_RC_OK;
}

void Decoder::sync_stage(const vimo_Frames_const_int32_t& in, uint32_t L) {
  // A layout change ends the current detection before the sync search is given the new channels.
  if (L != input_layout_) {
    if (in_unit_) set_detection(0);
    input_layout_ = L;
    // The mask removes channels 7 and 8, the two that sync_event() also marks as not decoded when
    // decode_backs is off.
    sync_.set_layout(settings_.decode_backs ? L : L & ~(3u << 7));
  }
  for (uint64_t k = 0; k < settings_.sub_blocks; ++k) {
    const int32_t* channels[31] = {};
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if ((L >> ch) & 1u) channels[ch] = in.channels[ch] + 32 * k;
    }
    sync_.process(channels);
    // Advanced after process(), because sync_event() adds an offset to the position at which the
    // step began.
    sync_position_ += 32;
    // The 16 samples of slack let a unit that follows directly be found without a drop in between.
    // For an end at 1000 the state falls at position 1024, the first step beyond 1016.
    if (in_unit_ && sync_position_ > last_unit_end_ + 16) set_detection(0);
  }
}

void Decoder::on_sync_event(void* self, int32_t kind, int32_t offset, uint32_t length) {
  static_cast<Decoder*>(self)->sync_event(kind, offset, length);
}

void Decoder::sync_event(int32_t kind, int32_t offset, uint32_t length) {
  auto& queue = storage_->detected;
  if (kind == format::kUnitStart) {
    // A unit that finds no room is not recorded, so its samples are passed through undecoded.
    if (queue.full()) return;
    Detected& d = queue.next();
    d = Detected{};
    d.start = sync_position_ + offset;
    d.end = d.start + length;
    d.length = length;
    d.layout = input_layout_;
    for (uint32_t ch = 0; ch < 31 && d.channel_count < 9; ++ch) {
      if (!((input_layout_ >> ch) & 1u)) continue;
      d.ids[d.channel_count] = ch;
      d.data[d.channel_count] = settings_.decode_backs || (ch != 7 && ch != 8) ? 1 : 0;
      ++d.channel_count;
    }
    queue.push();
    last_unit_end_ = d.end;
    if (!in_unit_) set_detection(1);
  } else if (kind == format::kSyncLost) {
    // Withdraws the newest unit. If parsing had already begun on it, parse_stage() notices that
    // the front entry is gone or has another start.
    if (queue.count > 0) queue.pop_back();
    if (in_unit_) set_detection(0);
  }
}

bool Decoder::begin_unit(const Detected& u, Parsed& p) {
  p.unit = u;
  // The sync stage has seen the unit's first 16 samples; they may straddle
  // two ring slots.
  if (u.start + 16 > sync_position_) return false;
  for (uint32_t k = 0; k < u.channel_count; ++k) {
    // Cleared for copied channels too, since the queue slot may still hold an earlier unit.
    p.units[k].in_use = 0;
    if (!u.data[k]) continue;
    int32_t first[16];
    for (uint32_t i = 0; i < 16; ++i) {
      const int32_t* x = ring_at(u.start + i, u.ids[k]);
      if (x == nullptr) return false;
      first[i] = *x;
    }
    if (!storage_->parsers[k].init(&p.units[k], first, u.length)) return false;
  }
  return true;
}

bool Decoder::step_unit(const Detected& u, Parsed& p, int64_t from, int64_t to) {
  for (uint32_t k = 0; k < u.channel_count; ++k) {
    if (!u.data[k]) continue;
    // Pieces never cross a ring slot.
    for (int64_t at = from; at < to;) {
      const int32_t* x = ring_at(at, u.ids[k]);
      if (x == nullptr) return false;
      // With blocks of 512, a piece from 500 to 700 is fed as 12 samples and then 188.
      const uint32_t run = static_cast<uint32_t>(std::min<int64_t>(
          to - at, static_cast<int64_t>(settings_.block - static_cast<uint64_t>(at) % settings_.block)));
      if (!storage_->parsers[k].step(&p.units[k], x, run)) return false;
      at += run;
    }
  }
  return true;
}

// Accepts a unit only if its decoded channels are complete and agree on version, native content
// and original layout, and prepares their restorer setups on the way. On false the slot is not
// pushed, so its partial contents go unused.
bool Decoder::finish_unit(Parsed& p) const {
  const Detected& u = p.unit;
  p.original_layout = 0;
  for (auto& g : p.downmix) g = {};
  int first_version = -1;
  uint32_t first_native = 0;
  for (uint32_t k = 0; k < u.channel_count; ++k) {
    if (!u.data[k]) continue;
    const ChannelUnit& cu = p.units[k];
    if (!storage_->parsers[k].done() || cu.unusable) return false;
    if (first_version < 0) {
      first_version = cu.version;
      first_native = cu.native_content;
    } else if (cu.version != first_version || cu.native_content != first_native) {
      return false;
    }
    GroupSetup& setup = p.setup[k];
    setup = GroupSetup{};
    setup.c = cu.c;
    setup.d = cu.d;
    for (uint32_t i = 0; i < 5; ++i) setup.W[i] = cu.parameters[i];
    for (uint32_t i = 0; i < cu.c; ++i) {
      if (cu.slots[i] >= 31) return false;
      // Codes that sum beyond the gain table do not describe a unit.
      if (cu.limit + cu.attenuation[i] >= kGainCodeCount) return false;
      setup.gains[i] = gain_of_code(cu.limit + cu.attenuation[i]);
    }
    // A channel may leave the layout at 0, but those that name one must name the same one, and at
    // least one has to.
    if (cu.original_layout != 0) {
      if (p.original_layout == 0) {
        p.original_layout = cu.original_layout;
      } else if (p.original_layout != cu.original_layout) {
        return false;
      }
    }
    for (uint32_t id = 0; id < 9; ++id) {
      // When several channels carry a gain for the same id, the last one wins.
      if (cu.downmix[id].present) p.downmix[id] = cu.downmix[id];
    }
  }
  // Like the unit decoder: a unit names its original layout, and every group
  // carries channels that the layout folds into its carrier channel.
  if (p.original_layout == 0 || first_version < 0) return false;
  for (uint32_t k = 0; k < u.channel_count; ++k) {
    if (!u.data[k]) continue;
    GroupList configured;
    uint64_t count = 0;
    const vimo_ReturnCode_t rc = carrier_group_config(&configured, &count, p.original_layout, u.ids[k]);
    // A channel that the layout does not use as a carrier has no group to compare with, so it
    // skips this check without failing the unit.
    if (rc == VIMO_CODEC_V3_RC_UNEXPECTED_CARRIER_CHANNEL) continue;
    if (rc != VIMO_RC_OK) return false;
    for (uint32_t i = 0; i < p.setup[k].c; ++i) {
      bool known = false;
      for (uint64_t j = 0; j < count; ++j) known = known || configured.channels[j] == p.units[k].slots[i];
      if (!known) return false;
    }
  }
  return true;
}

// Advances parsing by exactly one block, which may finish several units or just part of one.
// parsing_, parsing_start_ and parse_ok_ carry an unfinished unit over to the next call. A unit
// that fails is still followed to its end, so its span is used up and the next one starts cleanly.
void Decoder::parse_stage() {
  auto& detected = storage_->detected;
  auto& parsed = storage_->parsed;
  const int64_t window_end = parse_position_ + static_cast<int64_t>(settings_.block);
  while (parse_position_ < window_end) {
    // A unit withdrawn by a lost sync is abandoned.
    if (parsing_ && (detected.count == 0 || detected.at(0).start != parsing_start_)) parsing_ = false;
    if (detected.count == 0 || detected.at(0).start >= window_end) {
      set_decoding(0);
      parse_position_ = window_end;
      break;
    }
    Detected& unit = detected.at(0);
    if (unit.end <= parse_position_) {  // left behind (its span was cut short)
      detected.pop_front();
      parsing_ = false;
      continue;
    }
    // Skips the gap before the unit, and the next pass of the loop begins it.
    if (unit.start > parse_position_) {
      set_decoding(0);
      parse_position_ = unit.start;
      continue;
    }
    // With blocks of 512, a unit from 300 to 1324 is taken as 300 to 512, 512 to 1024 and 1024 to
    // 1324, in three calls.
    const int64_t end = std::min(unit.end, window_end);
    int64_t from = parse_position_;
    if (!parsing_) {
      // A unit found late is caught up from its first sample.
      parsing_ = true;
      parsing_start_ = unit.start;
      parse_ok_ = !parsed.full() && begin_unit(unit, parsed.next());
      from = unit.start;
    }
    // next() names the same slot throughout a unit: when the output stage pops an entry between
    // calls, head goes up by one and count down by one, so their sum stays put.
    if (parse_ok_) parse_ok_ = step_unit(unit, parsed.next(), from, end);
    parse_position_ = end;
    if (end < unit.end) break;
    // The unit is complete: every data channel parsed and verified.
    parsing_ = false;
    if (parse_ok_ && finish_unit(parsed.next())) {
      parsed.push();
      set_decoding(parsed.at(parsed.count - 1).original_layout);
    } else {
      set_decoding(0);
    }
    detected.pop_front();
  }
}

// Cuts the window into pieces with a single source each. If a unit starts at sample 300 of a 512
// block, samples 0 to 299 are passed through and 300 to 511 are restored.
void Decoder::output_stage(vimo_Frames_void_t& out, uint32_t* written_layout) {
  auto& parsed = storage_->parsed;
  const int64_t window = output_position_;
  const int64_t window_end = window + static_cast<int64_t>(settings_.block);
  // One lookup is enough, because the window coincides with one ring slot.
  const uint32_t S = ring_layout_at(window);
  while (output_position_ < window_end) {
    const int64_t pos = output_position_;
    const uint32_t offset = static_cast<uint32_t>(pos - window);
    Parsed* unit = nullptr;
    int64_t end = window_end;
    while (parsed.count > 0 && parsed.at(0).unit.end <= pos) parsed.pop_front();
    if (parsed.count > 0) {
      Parsed& p = parsed.at(0);
      if (p.unit.start <= pos) {
        unit = &p;
        end = std::min(p.unit.end, window_end);
      } else if (p.unit.start < window_end) {
        // The next unit starts inside this window, so the pass-through piece stops there.
        end = p.unit.start;
      }
    }
    const uint32_t c = static_cast<uint32_t>(end - pos);
    uint32_t written = 0;
    if (unit == nullptr) {
      for (uint32_t ch = 0; ch < 31; ++ch) {
        if (!((S >> ch) & 1u)) continue;
        std::memcpy(static_cast<int32_t*>(out.channels[ch]) + offset, ring_at(pos, ch), 4ull * c);
        written |= 1u << ch;
      }
      *written_layout |= S;
    } else {
      const Detected& u = unit->unit;
      // Restorers and readers keep their state from piece to piece, so they are started at the
      // unit's first sample and not again when it continues in a later block.
      if (pos == u.start) {
        info_ = UnitInfo{};
        // Converts the input position to the output's time line: with blocks of 512 the latency is
        // 1536, so a unit at 1000 is reported at 2536.
        info_.position = u.start + static_cast<int64_t>(latency_);
        info_.length = u.length;
        for (uint32_t k = 0; k < u.channel_count; ++k) {
          if (!u.data[k]) continue;
          restorers_[k].start(unit->setup[k]);
          storage_->readers[k].start(unit->units[k]);
          for (uint32_t i = 0; i < unit->setup[k].c; ++i) {
            const int32_t id = unit->units[k].slots[i];
            if (id >= 0 && id < 31) {
              // Attenuation codes count tenths of a dB, so code 30 is reported as -3 dB. The
              // unit's limit, which is added for the restorer's gains, is left out here.
              info_.primary_downmix_gains[id] = {1, -0.1f * static_cast<float>(unit->units[k].attenuation[i])};
            }
          }
        }
        for (uint32_t id = 0; id < 9; ++id) {
          if (unit->downmix[id].present) info_.secondary_downmix_gains[id] = unit->downmix[id];
        }
        // Called before the unit's samples are written. info_ is reused for the next unit, so a
        // listener that needs it later has to copy it.
        if (unit_callback_ != nullptr) unit_callback_(unit_context_, &info_);
      }
      for (uint32_t k = 0; k < u.channel_count; ++k) {
        const uint32_t id = u.ids[k];
        if (!u.data[k]) {
          std::memcpy(static_cast<int32_t*>(out.channels[id]) + offset, ring_at(pos, id), 4ull * c);
          written |= 1u << id;
          continue;
        }
        const GroupSetup& setup = unit->setup[k];
        int32_t* o[3];
        for (uint32_t i = 0; i < 3; ++i) {
          const int32_t ch = unit->units[k].slots[i];
          // restore() is handed three destinations in any case. Those beyond the group's size or
          // outside the output layout go to separate rows of scratch.
          if (i < setup.c && ch >= 0 && ch < 31 && ((settings_.max_output_layout >> ch) & 1u)) {
            o[i] = static_cast<int32_t*>(out.channels[ch]) + offset;
            written |= 1u << ch;
          } else {
            o[i] = storage_->scratch + i * settings_.block;
          }
        }
        int32_t* r = storage_->residuals;
        // The parse stage walked every index of the unit; a failure here
        // cannot happen, and would leave silent residuals.
        if (!storage_->readers[k].read(r, c)) std::memset(r, 0, 4ull * 2 * c);
        restorers_[k].restore(ring_at(pos, id), r, o[0], o[1], o[2], c);
      }
      *written_layout |= unit->original_layout;
    }
    // Silences the outputs that this piece did not write, so no stale caller data is left in them.
    for (uint32_t ch = 0; ch < 31; ++ch) {
      if (out.channels[ch] == nullptr || ((written >> ch) & 1u)) continue;
      std::memset(static_cast<int32_t*>(out.channels[ch]) + offset, 0, 4ull * c);
    }
    output_position_ = end;
    // Frees the queue slot as soon as the unit's last sample is out.
    if (unit != nullptr && end == unit->unit.end) parsed.pop_front();
  }
}

}  // namespace vimo::codec::v3::stream::decoder
