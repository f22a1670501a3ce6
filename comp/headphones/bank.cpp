/*
 * Loads, searches and interpolates HRTF bank data for two families of banks. A BankBuffer must be
 * built from an arena first; load then checks the name and lets parse write filters, weights and
 * grid into storage that the header already points to, where find_rate, has_filter_order and
 * find_filter look things up. The version-1 classes read tables they do not own: direction_cells
 * picks four grid entries, interpolate_weights blends them, and filter finds a component's
 * coefficients. BankRegistry maps a name and filter order to such a bank, with one prepared view
 * per order for banks added at run time.
 */
#include "comp/headphones/bank.h"
#include "core/std/debug_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace vimo::headphones {

const vimo_headphones_v2_PCABankRate_t* find_rate(const vimo_headphones_v2_PCABank_t& bank, uint32_t sample_rate) {
  if (bank.rates == nullptr) return nullptr;
  for (uint32_t r = 0; r < bank.nr_sample_rates; ++r) {
    if (bank.rates[r].sample_rate == int32_t(sample_rate)) return &bank.rates[r];
  }
  return nullptr;
}

bool has_filter_order(const vimo_headphones_v2_PCABank_t& bank, uint32_t order) {
  if (bank.filter_orders == nullptr) return false;
  for (uint32_t i = 0; i < bank.nr_filter_orders; ++i) {
    if (bank.filter_orders[i] == order) return true;
  }
  return false;
}

const vimo_headphones_v2_PCABankFilter_t* find_filter(const vimo_headphones_v2_PCABank_t& bank, uint32_t component,
                                                      int ear, uint32_t order, uint32_t sample_rate) {
  const auto* rate = find_rate(bank, sample_rate);
  if (rate == nullptr || component >= bank.nr_components || bank.filter_orders == nullptr) return nullptr;
  for (uint32_t i = 0; i < bank.nr_filter_orders; ++i) {
    if (bank.filter_orders[i] != order) continue;
    const auto* filters = ear == 0 ? rate->left_filters : rate->right_filters;
    if (filters == nullptr) return nullptr;
    // Filters lie component by component with the orders side by side. With orders 2, 4 and 6,
    // component 2 at order 4 is entry 2 * 3 + 1 = 7.
    return &filters[component * bank.nr_filter_orders + i];
  }
  return nullptr;
}

// ---- Load buffer ----

void BankBuffer::count_size(memory::SizeCounter& counter) {
  // These requests mirror the allocations in build, in order, size and alignment. Changing one
  // list without the other makes size() disagree with what build takes from the arena.
  counter.add(4, uint64_t(BankLimits::coefficient_units) * 3 * sizeof(float));
  counter.add(4, BankLimits::weights * sizeof(float));
  counter.add(8, uint64_t(BankLimits::grid_entries) * sizeof(vimo_headphones_v2_PCABankGridEntry_t));
  counter.add(8, uint64_t(BankLimits::filters_per_ear) * sizeof(vimo_headphones_v2_PCABankFilter_t));
  counter.add(8, uint64_t(BankLimits::filters_per_ear) * sizeof(vimo_headphones_v2_PCABankFilter_t));
  counter.add(1, BankLimits::filter_orders);
  counter.add(1, BankLimits::name_length);
  counter.add(8, uint64_t(BankLimits::sample_rates) * sizeof(vimo_headphones_v2_PCABankRate_t));
}

uint64_t BankBuffer::size() {
  memory::SizeCounter counter;
  count_size(counter);
  return counter.bytes;
}

// Has to succeed before load, because load and parse write through these pointers without testing
// them. Nothing here frees the storage, so the arena's memory must outlive the buffer.
bool BankBuffer::build(memory::Arena& arena) {
  // 8400 units are exactly enough for orders 1 to 10 at the other limits: an odd order rounds up
  // to even, which gives 60 units per component, times 10 components, 7 rates and 2 ears.
  units = static_cast<float*>(arena.allocate(4, uint64_t(BankLimits::coefficient_units) * 3 * sizeof(float)));
  weights = static_cast<float*>(arena.allocate(4, BankLimits::weights * sizeof(float)));
  grid = static_cast<vimo_headphones_v2_PCABankGridEntry_t*>(
      arena.allocate(8, uint64_t(BankLimits::grid_entries) * sizeof(vimo_headphones_v2_PCABankGridEntry_t)));
  left = static_cast<vimo_headphones_v2_PCABankFilter_t*>(
      arena.allocate(8, uint64_t(BankLimits::filters_per_ear) * sizeof(vimo_headphones_v2_PCABankFilter_t)));
  right = static_cast<vimo_headphones_v2_PCABankFilter_t*>(
      arena.allocate(8, uint64_t(BankLimits::filters_per_ear) * sizeof(vimo_headphones_v2_PCABankFilter_t)));
  orders = static_cast<uint8_t*>(arena.allocate(1, BankLimits::filter_orders));
  name = static_cast<char*>(arena.allocate(1, BankLimits::name_length));
  rates = static_cast<vimo_headphones_v2_PCABankRate_t*>(
      arena.allocate(8, uint64_t(BankLimits::sample_rates) * sizeof(vimo_headphones_v2_PCABankRate_t)));
  if (!units || !weights || !grid || !left || !right || !orders || !name || !rates) return false;
  // The name, order and rate pointers are set once here. parse later fills the arrays behind them
  // and updates just the counts in the header.
  header = {};
  header.name = name;
  header.filter_orders = orders;
  header.rates = rates;
  name[0] = '\0';
  loaded = 0;
  return true;
}

vimo_ReturnCode_t BankBuffer::load(const vimo_binary_Buffer_const_t* image, const char* bank_name) {
  // Cleared before the checks, so even a call refused for a null argument withdraws the bank
  // loaded earlier. Test this flag before using the header: a failed parse can leave new counts
  // beside old contents.
  loaded = 0;
  if (image == nullptr || bank_name == nullptr) return VIMO_RC_NULLPTR;
  const size_t length = strnlen(bank_name, BankLimits::name_length);
  // The longest accepted name has 511 characters, which leaves room for the terminator copied
  // below.
  if (length >= BankLimits::name_length) return VIMO_HEADPHONES_V2_RC_HRTF_BANK_NAME_TOO_LONG;
  // Null data with size 0 passes as an empty image, and parse then reports the end of the file at
  // its first read.
  if (image->data == nullptr && image->size != 0) return VIMO_RC_NULLPTR;
  std::memcpy(name, bank_name, length + 1);
  const vimo_ReturnCode_t rc = parse(image->data, image->size);
  if (rc == VIMO_RC_OK) loaded = 1;
  return rc;
}

namespace {

// Bounds-checked cursor over the image. pos_ never passes size_, so the unsigned difference size_
// - pos_ cannot wrap, and a failed u8, i32 or f32 leaves the position where it was.
class ImageReader {
 public:
  ImageReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
  bool u8(uint8_t& v) {
    if (size_ - pos_ < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool i32(int32_t& v) {
    if (size_ - pos_ < 4) return false;
    // Building the value from single bytes gives the same result on any host byte order and needs
    // no alignment of the data.
    uint32_t u = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
                 uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    v = int32_t(u);
    return true;
  }
  bool f32(float& v) {
    int32_t i;
    if (!i32(i)) return false;
    // The bits are copied, not converted: 0x3f800000 becomes 1.0f.
    std::memcpy(&v, &i, 4);
    return true;
  }
  bool floats(float* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (!f32(out[i])) return false;
    }
    return true;
  }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

// Both macros return from the enclosing function. Inside the read_filter lambda that ends just the
// lambda, so parse has to test its result and pass it on.
#define VIMO_READ(expr) \
  if (!(expr)) return VIMO_RC_UNEXPECTED_END_OF_FILE
#define VIMO_CHECK(cond) \
  if (!(cond)) return VIMO_HEADPHONES_V2_RC_HRTF_BANK_FILE_VALUE_OUT_OF_RANGE

}  // namespace

// Reads in one pass, straight into the buffer's storage. Each count is checked against its limit
// before a loop writes by it, so a new field needs its check in the same place.
vimo_ReturnCode_t BankBuffer::parse(const uint8_t* data, uint64_t size) {
  if (data == nullptr) size = 0;
  ImageReader in(data, size);
  uint8_t k = 0, m = 0, r = 0, a = 0, e = 0;
  VIMO_READ(in.u8(k));
  // The image stores the component count minus one: byte 0 means one component, byte 9 the maximum
  // of ten.
  const uint32_t components = uint32_t(k) + 1;
  VIMO_CHECK(components <= BankLimits::components);
  header.nr_components = uint8_t(components);
  VIMO_READ(in.u8(m));
  VIMO_CHECK(m <= BankLimits::filter_orders);
  header.nr_filter_orders = m;
  for (uint32_t i = 0; i < m; ++i) {
    VIMO_READ(in.u8(orders[i]));
    VIMO_CHECK(orders[i] < 20);
  }
  VIMO_READ(in.u8(r));
  VIMO_CHECK(r <= BankLimits::sample_rates);
  header.nr_sample_rates = r;
  for (uint32_t i = 0; i < r; ++i) {
    int32_t rate;
    VIMO_READ(in.i32(rate));
    VIMO_CHECK(rate >= 16000 && rate <= 768000);
    rates[i].sample_rate = rate;
  }
  VIMO_READ(in.u8(a));
  VIMO_CHECK(a <= BankLimits::azimuths);
  VIMO_READ(in.u8(e));
  VIMO_CHECK(e <= BankLimits::elevations);
  header.nr_azimuths = a;
  header.nr_elevations = e;

  // Filters: per rate a warping coefficient, then per component and order
  // both ears' coefficients.
  uint32_t units_used = 0;
  uint32_t filter_index = 0;
  const auto read_filter = [&](uint8_t order, float warping, vimo_headphones_v2_PCABankFilter_t& out) {
    // Two units of three floats make one section, so order 3 takes 3 + 1 = 4 units, or 12 floats
    // for two sections. Orders up to 19 are accepted, so a bank within every count limit can still
    // exhaust the pool.
    const uint32_t need = uint32_t(order) + (order & 1u);
    if (units_used + need > BankLimits::coefficient_units)
      return VIMO_FAIL(VIMO_RC_ERROR, "a bank's filters need more coefficients than it holds");
    float* c = units + uint64_t(units_used) * 3;
    units_used += need;
    out = {warping, order, c};
    if ((order & 1) != 0) {
      // The image holds four values for an odd order's first section, b0 b1 a0 a1, which go to
      // slots 0, 1, 3 and 4. Slots 2 and 5 are zeroed because the storage may still hold an
      // earlier bank.
      VIMO_READ(in.f32(c[0]) && in.f32(c[1]) && in.f32(c[3]) && in.f32(c[4]));
      c[2] = c[5] = 0.0f;
      c += 6;
    }
    VIMO_READ(in.floats(c, uint32_t(order / 2) * 6));
    return VIMO_RC_OK;
  };
  for (uint32_t ri = 0; ri < r; ++ri) {
    float warping;
    VIMO_READ(in.f32(warping));
    // Both comparisons are false for NaN, so a NaN is refused too. Testing for the bad range
    // instead would let it through.
    VIMO_CHECK(warping > -10.0f && warping < 10.0f);
    rates[ri].left_filters = left + filter_index;
    rates[ri].right_filters = right + filter_index;
    for (uint32_t c = 0; c < components; ++c) {
      for (uint32_t o = 0; o < m; ++o) {
        uint8_t order;
        VIMO_READ(in.u8(order));
        // One order byte precedes each left and right pair. It must repeat the listed order, since
        // find_filter locates a filter by the order's position in that list.
        VIMO_CHECK(order == orders[o]);
        vimo_ReturnCode_t rc = read_filter(order, warping, left[filter_index]);
        if (rc != VIMO_RC_OK) return rc;
        rc = read_filter(order, warping, right[filter_index]);
        if (rc != VIMO_RC_OK) return rc;
        ++filter_index;
      }
    }
  }

  // Direction grid.
  uint64_t entry = 0;
  uint64_t weight = 0;
  for (uint32_t ri = 0; ri < r; ++ri) {
    // entry and weight run on across the rates, so the grids follow each other: with 24 x 13
    // directions the second rate starts at entry 312.
    rates[ri].grid = grid + entry;
    for (uint32_t i = 0; i < uint32_t(e) * a; ++i, ++entry) {
      int32_t delay;
      VIMO_READ(in.i32(delay));
      VIMO_CHECK(delay >= -1023 && delay <= 1023);
      float* lw = weights + weight;
      float* rw = lw + components;
      weight += 2 * components;
      // The right weights directly follow the left ones, so one read and one range check cover
      // both ears.
      VIMO_READ(in.floats(lw, 2 * components));
      for (uint32_t j = 0; j < 2 * components; ++j) VIMO_CHECK(lw[j] >= -10.0f && lw[j] <= 10.0f);
      grid[entry] = {delay, lw, rw};
    }
  }
  return VIMO_RC_OK;
}

#undef VIMO_READ
#undef VIMO_CHECK

// ---- Version-1 banks ----

int IPCABank::filter_kind() const {
  const auto* left = static_cast<const PCAFilter*>(tables[0]);
  if (left == nullptr) return 0;
  // Judged by the first left-ear entry alone, which stands for the whole bank.
  return left[0].warping == 0.0f ? 1 : 2;
}

// Converts the direction to fractional grid positions and returns the corners as low row then high
// row, each with its low column first. interpolate_weights depends on that order.
bool IPCABank::direction_cells(double azimuth, double elevation, int32_t sample_rate, const PCADirection* out[4],
                               double fractions[2]) const {
  uint32_t r = 0;
  while (r < nr_sample_rates && sample_rates[r] != sample_rate) ++r;
  if (r == nr_sample_rates || tables[2] == nullptr || nr_azimuths == 0 || nr_elevations == 0) return false;
  const double pi = std::numbers::pi;
  double h = std::fmod(elevation, 2 * pi);
  double az = azimuth;
  // Beyond a pole the direction comes down on the other side: elevation 100 degrees becomes 80,
  // with the azimuth turned by 180.
  if (h < -pi / 2) {
    h = -pi - h;
    az = azimuth + pi;
  } else if (h > pi / 2) {
    h = pi - h;
    az = azimuth + pi;
  }
  // The rows include both poles, so 13 rows span 12 intervals and elevation 0 gives 12 * 0.5 = 6.
  // The columns close a circle and use the full count.
  const double row = double(nr_elevations - 1) * (h / pi + 0.5);
  double u = std::fmod(az / (2 * pi), 1.0);
  if (u < 0) u += 1.0;
  const double col = double(nr_azimuths) * u;
  // With 24 columns, position 23.5 lies between columns 23 and 0. The modulo also covers a tiny
  // negative u that rounds to 1.0 when 1 is added.
  const uint32_t c0 = uint32_t(std::floor(col)) % nr_azimuths;
  const uint32_t c1 = uint32_t(std::ceil(col)) % nr_azimuths;
  const uint32_t last = uint32_t(nr_elevations - 1);
  // Rows are clamped rather than wrapped, so at the upper pole both rows are the last one.
  const uint32_t r0 = std::min(last, uint32_t(std::max(0.0, std::floor(row))));
  const uint32_t r1 = std::min(last, uint32_t(std::max(0.0, std::ceil(row))));
  const auto* grid = static_cast<const PCADirection*>(tables[2]) + uint64_t(r) * nr_elevations * nr_azimuths;
  out[0] = &grid[r0 * nr_azimuths + c0];
  out[1] = &grid[r0 * nr_azimuths + c1];
  out[2] = &grid[r1 * nr_azimuths + c0];
  out[3] = &grid[r1 * nr_azimuths + c1];
  fractions[0] = col - std::floor(col);
  fractions[1] = row - std::floor(row);
  return true;
}

void IPCABank::interpolate_weights(const PCADirection* const cells[4], const double fractions[2], DirectionWeights& out,
                                   uint32_t k) const {
  // 16 is the size of the arrays in DirectionWeights. Entries from n on keep whatever the caller
  // had in them.
  const uint32_t n = std::min<uint32_t>({nr_components, k, 16u});
  std::fill(out.left, out.left + n, 0.0f);
  std::fill(out.right, out.right + n, 0.0f);
  const double fx = fractions[0], fy = fractions[1];
  const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  float delay = 0.0f;
  for (int i = 0; i < 4; ++i) {
    // A corner with almost no share is dropped, and the remaining weights are not rescaled.
    if (w[i] <= 0.0001) continue;
    for (uint32_t j = 0; j < n; ++j) {
      out.left[j] += float(w[i] * cells[i]->left_weights[j]);
      out.right[j] += float(w[i] * cells[i]->right_weights[j]);
    }
    delay += float(w[i] * cells[i]->delay);
  }
  // The conversion truncates toward zero, so a blended delay of 456.5 becomes 456.
  out.delay = int32_t(delay);
}

bool IPCABank::lookup_direction(double azimuth, double elevation, int32_t sample_rate, DirectionWeights& out,
                                uint32_t k) const {
  const PCADirection* cells[4];
  double fractions[2];
  if (!direction_cells(azimuth, elevation, sample_rate, cells, fractions)) {
    out = {};
    return false;
  }
  interpolate_weights(cells, fractions, out, k);
  return true;
}

const PCAFilter* PCABankLumV1::filter(uint8_t component, int32_t table, int32_t sample_rate) const {
  // Tables 0 and 1 hold the left and right filters. Index 2 is the direction grid, a different
  // type, and must not reach the cast below.
  if (table < 0 || table > 1 || component >= uint32_t(nr_components) * nr_sample_rates) return nullptr;
  const auto* entries = static_cast<const PCAFilter*>(tables[table]);
  if (entries == nullptr) return nullptr;
  // Stepping by nr_components visits the same component in each rate's group: with 3 components
  // and 2 rates, component 1 tests entries 1 and 4.
  for (uint32_t i = component; i < uint32_t(nr_components) * nr_sample_rates; i += nr_components) {
    if (entries[i].sample_rate == sample_rate) return &entries[i];
  }
  return nullptr;
}

const PCAFilter* PCABankLumV2::filter(uint8_t component, int32_t table, int32_t sample_rate) const {
  if (!order_selected || table < 0 || table > 1) return nullptr;
  int32_t r = -1;
  for (int32_t i = 0; i < nr_sample_rates; ++i) {
    if (sample_rates[i] == sample_rate) r = i;
  }
  // component may equal nr_components, because each rate has nr_components + 1 groups.
  if (r < 0 || component > nr_components) return nullptr;
  const auto* entries = static_cast<const PCAFilter*>(tables[table]);
  if (entries == nullptr) return nullptr;
  return &entries[(uint32_t(nr_components) + 1) * nr_filter_orders * uint32_t(r) +
                  uint32_t(component) * nr_filter_orders + uint32_t(selected_order_index)];
}

std::vector<uint8_t> PCABankLumV2::filter_orders() const {
  if (filter_orders_ == nullptr) return {};
  return {filter_orders_, filter_orders_ + nr_filter_orders};
}

void PCABankLumV2::select_filter_order(uint8_t order) {
  for (int32_t i = 0; i < nr_filter_orders; ++i) {
    if (filter_orders_[i] == order) {
      selected_order_index = i;
      order_selected = true;
      return;
    }
  }
}

std::unique_ptr<IPCABank> PCABankLumV2::with_order(uint8_t order) const {
  auto view = std::make_unique<PCABankLumV2>(*this);
  // select_filter_order leaves the selection alone for an unlisted order, so a flag copied from
  // this bank would look like success. The copy shares the tables by pointer, and they must
  // outlive the view.
  view->order_selected = false;
  view->select_filter_order(order);
  if (!view->order_selected) return nullptr;
  return view;
}

// The first bank for a name and order stays. A successful call also renames the bank, and a null
// bank is stored but looks like a missing order to find.
bool BankRegistry::register_bank(const std::string& bank_name, uint32_t order, IPCABank* bank) {
  if (bank_name.empty()) return false;
  auto& orders = registered_[bank_name];
  if (orders.count(order) != 0) return false;
  orders[order] = bank;
  if (bank != nullptr) bank->name = bank_name;
  return true;
}

bool BankRegistry::add_bank(IPCABank* bank) {
  if (bank == nullptr || bank->name.empty() || registered_.count(bank->name) != 0) return false;
  for (const auto& r : runtime_) {
    if (r.bank->name == bank->name) return false;
  }
  // Each listed order gets its own view up front, so `find` never changes
  // the bank another caller is building from.
  Runtime entry{bank, {}};
  for (uint8_t order : bank->filter_orders()) {
    if (auto view = bank->with_order(order)) entry.views.emplace_back(order, std::move(view));
  }
  // Views are held by pointer, so the addresses find has handed out stay valid when this vector
  // grows.
  runtime_.push_back(std::move(entry));
  return true;
}

const IPCABank* BankRegistry::find(const std::string& bank_name, uint32_t order) const {
  if (auto it = registered_.find(bank_name); it != registered_.end()) {
    auto o = it->second.find(order);
    // A registered name settles the search: a missing order gives null without trying the run-time
    // banks.
    return o == it->second.end() ? nullptr : o->second;
  }
  for (const auto& r : runtime_) {
    if (r.bank->name != bank_name) continue;
    for (const auto& [view_order, view] : r.views) {
      if (view_order == order) return view.get();
    }
    return nullptr;
  }
  return nullptr;
}

// Indices count the registered names in map order first, then the run-time banks in the order they
// were added. Registering a new name therefore shifts the indices after it.
bool BankRegistry::info(uint32_t index, Info& out) const {
  if (index < registered_.size()) {
    auto it = std::next(registered_.begin(), index);
    out.name = it->first;
    out.stored_name = it->first.c_str();
    out.min_filter_order = it->second.empty() ? 0 : it->second.begin()->first;
    out.max_filter_order = it->second.empty() ? 0 : it->second.rbegin()->first;
    out.nr_components = 0;
    for (const auto& [order, bank] : it->second) {
      if (bank != nullptr) out.nr_components = std::max<uint32_t>(out.nr_components, bank->nr_components);
    }
    return true;
  }
  index -= uint32_t(registered_.size());
  if (index >= runtime_.size()) return false;
  const auto orders = runtime_[index].bank->filter_orders();
  if (orders.empty()) return false;
  out.name = runtime_[index].bank->name;
  // Points into the bank's own string, so it lasts only while that bank and its name stay
  // unchanged.
  out.stored_name = runtime_[index].bank->name.c_str();
  out.min_filter_order = orders.front();
  out.max_filter_order = orders.back();
  out.nr_components = runtime_[index].bank->nr_components;
  return true;
}

vimo_ReturnCode_t default_personalization(vimo_headphones_v1_parameter_PersonalizationInfo_t* out, int32_t level) {
  if (out == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no personalization to fill");
  // Each row holds the filter order, then the explicit and implicit component counts: level 3
  // gives order 9 with 5 and 3 components. A level outside the table leaves out untouched.
  static constexpr uint32_t kLevels[5][3] = {{4, 2, 2}, {7, 2, 2}, {7, 4, 2}, {9, 5, 3}, {10, 9, 6}};
  if (level < 0 || level > 4) return VIMO_RC_OUT_OF_RANGE;
  out->pca_bank_name = kGeneric1Id;
  out->filter_order = kLevels[level][0];
  out->explicit_source_nr_components = kLevels[level][1];
  out->implicit_source_nr_components = kLevels[level][2];
  return VIMO_RC_OK;
}

}  // namespace vimo::headphones
