/*
 * Tells whether two stores, or two programme selections, hold the same things. Stores go through
 * one three-way comparison that walks stream entries, then bed rows, then object rows, and stops
 * at the first difference; the description and layout checks are that walk with a flag off or on,
 * tested for zero. Programme selections take a separate path of plain equality tests, without the
 * float tolerance of the stores. Nothing here keeps state or changes its arguments.
 */
#include "comp/zu/decoder/core/selection_compare.h"

#include <cmath>
#include <span>
#include <vector>

namespace vimo::zu::decoder::v1 {

namespace {

// Needs only operator< of T; two values neither of which is less count as equal.
template <typename T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int compare_float(float a, float b) {
  // The a == b test also covers equal infinities, whose difference is NaN and would fail the
  // tolerance. The tolerance is not transitive: 0 equals 0.000008 and that equals 0.000016, yet 0
  // is less than 0.000016, so the result suits equality checks rather than sorting. A NaN gives 1
  // against everything, itself included.
  if (a == b || std::fabs(a - b) < 1e-5f) return 0;
  return a < b ? -1 : 1;
}

template <typename T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  // Both sides are now present or both absent, so testing a alone makes reading *b valid too.
  return a.has_value() ? three_way(*a, *b) : 0;
}

int compare_optional_ref(const std::optional<VariantRef>& a, const std::optional<VariantRef>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? 1 : -1;
  return a.has_value() ? compare_reference(*a, *b) : 0;
}

template <typename T, typename F>
int compare_list(std::span<const T> a, std::span<const T> b, F&& element) {
  // Settling the size first keeps b[i] in range below, and puts {9} before {1, 2} whatever the
  // elements are.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (uint64_t i = 0; i < a.size(); ++i)
    if (const int r = element(a[i], b[i]); r != 0) return r;
  return 0;
}

// Returns from the enclosing function or lambda at the first nonzero result, so the order of these
// lines is the order of significance. The expression is evaluated once.
#define VIMO_COMPARE(expr)                         \
  do {                                             \
    if (const int r_ = (expr); r_ != 0) return r_; \
  } while (false)

int compare_variant(const Variant& a, const Variant& b, bool layout_only) {
  if (!layout_only) {
    VIMO_COMPARE(three_way(a.present, b.present));
    VIMO_COMPARE(three_way(a.usable, b.usable));
  }
  VIMO_COMPARE(three_way(a.layout_variant, b.layout_variant));
  VIMO_COMPARE(three_way(a.channel_mask, b.channel_mask));
  VIMO_COMPARE(compare_float(a.rate, b.rate));
  VIMO_COMPARE(three_way(a.rate_divisor, b.rate_divisor));
  VIMO_COMPARE(three_way(a.references, b.references));
  VIMO_COMPARE(three_way(a.hdmi_code, b.hdmi_code));
  VIMO_COMPARE(three_way(a.derivation, b.derivation));
  VIMO_COMPARE(compare_optional(a.derived_code, b.derived_code));
  // The element function is named with its type because a bare template name could not be deduced
  // as F.
  VIMO_COMPARE(compare_list<uint64_t>(a.streams, b.streams, three_way<uint64_t>));
  VIMO_COMPARE(compare_optional_ref(a.link, b.link));
  VIMO_COMPARE(compare_list<VariantRef>(a.dependencies, b.dependencies, compare_reference));
  VIMO_COMPARE(compare_list<uint64_t>(a.object_groups, b.object_groups, three_way<uint64_t>));
  return 0;
}

int compare_rows(std::span<const VariantRow> a, std::span<const VariantRow> b, bool layout_only) {
  return compare_list<VariantRow>(a, b, [&](const VariantRow& x, const VariantRow& y) {
    // This return leaves only the lambda; compare_list then passes the nonzero value on.
    VIMO_COMPARE(three_way(x.key, y.key));
    return compare_list<Variant>(
        x.variants, y.variants, [&](const Variant& v, const Variant& w) { return compare_variant(v, w, layout_only); });
  });
}

int compare_stores(const AssetStore& a, const AssetStore& b, bool layout_only) {
  VIMO_COMPARE(compare_list<StreamEntry>(a.streams(), b.streams(), [&](const StreamEntry& x, const StreamEntry& y) {
    // The flag has to reach the entries as well as the variants, or a layout comparison would
    // still see claimed and used.
    return compare_stream_entries(x, y, layout_only);
  }));
  VIMO_COMPARE(compare_rows(a.bed_rows(), b.bed_rows(), layout_only));
  return compare_rows(a.object_rows(), b.object_rows(), layout_only);
}

}  // namespace

int compare_reference(const VariantRef& a, const VariantRef& b) {
  VIMO_COMPARE(three_way(a.kind, b.kind));
  VIMO_COMPARE(three_way(a.second, b.second));
  VIMO_COMPARE(three_way(a.row, b.row));
  return three_way(a.variant, b.variant);
}

int compare_stream_entries(const StreamEntry& a, const StreamEntry& b, bool layout_only) {
  if (!layout_only) {
    VIMO_COMPARE(three_way(a.claimed, b.claimed));
    VIMO_COMPARE(three_way(a.used, b.used));
  }
  VIMO_COMPARE(three_way(a.rate_divisor, b.rate_divisor));
  VIMO_COMPARE(three_way(a.flag, b.flag));
  return compare_float(a.rate, b.rate);
}

int compare_bed_variant(const Variant& a, const Variant& b, bool layout_only) {
  return compare_variant(a, b, layout_only);
}

int compare_object_group_variant(const Variant& a, const Variant& b, bool layout_only) {
  return compare_variant(a, b, layout_only);
}

#undef VIMO_COMPARE

bool same_unit_description(const AssetStore& stored, const AssetStore& next) {
  return compare_stores(stored, next, false) == 0;
}

namespace {

bool same_gain(const std::optional<pdu::DbGain>& a, const std::optional<pdu::DbGain>& b) {
  if (a.has_value() != b.has_value()) return false;
  // The level counts even when both gains are mute, so two mutes with different value_in_db are
  // not the same.
  return !a.has_value() || (a->is_mute == b->is_mute && a->value_in_db == b->value_in_db);
}

bool same_pick(const BedPick& a, const BedPick& b) {
  return a.owner == b.owner && a.element == b.element && a.j == b.j && a.bed == b.bed &&
         a.setting.index == b.setting.index && same_gain(a.setting.gain, b.setting.gain) &&
         a.interactive == b.interactive;
}

bool same_pick(const ObjectGroupPick& a, const ObjectGroupPick& b) {
  const auto& p = a.setting.position;
  const auto& q = b.setting.position;
  if (p.has_value() != q.has_value()) return false;
  // Coordinates must match exactly: a move of 0.000001 that a float can hold makes a different
  // pick, where compare_float would see none.
  if (p.has_value() && (p->x != q->x || p->y != q->y || p->z != q->z)) return false;
  return a.owner == b.owner && a.element == b.element && a.j == b.j && a.object_group == b.object_group &&
         a.setting.index == b.setting.index && same_gain(a.setting.gain, b.setting.gain) &&
         a.interactive == b.interactive;
}

// Picks are matched by place, so the same picks in another order are not the same.
template <typename T>
bool same_picks(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (uint64_t i = 0; i < a.size(); ++i)
    if (!same_pick(a[i], b[i])) return false;
  return true;
}

}  // namespace

bool same_program_selection(const ProgramSelection& a, const ProgramSelection& b) {
  return a.program == b.program && same_picks(a.program_beds, b.program_beds) &&
         same_picks(a.program_object_groups, b.program_object_groups) && same_picks(a.switch_beds, b.switch_beds) &&
         same_picks(a.switch_object_groups, b.switch_object_groups);
}

bool same_unit_layout(const AssetStore& stored, const AssetStore& next) {
  return compare_stores(stored, next, true) == 0;
}

}  // namespace vimo::zu::decoder::v1
