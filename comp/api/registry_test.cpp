/*
 * Checks versioned lookup of API descriptors, through the process-wide registry with vimo_api_get
 * and on small hand-built lists with vimo_api_find and link. The program defines linked_getters()
 * itself, so the lookup cases can name the row they expect. Each row's getter logs its index when
 * it builds its descriptor, and that shared log later shows the order in which list building
 * reached the getters. Results are compared by address, which works because a getter returns the
 * same static object on each call.
 */
#include "comp/api/registry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace comp_api_registry_test {

// Filled by row_getter, one index per descriptor at its first construction. Later getter calls add
// nothing, so the log is the same whichever test runs first.
std::vector<int> g_getter_calls;

// Descriptors of the test's own build, in list order.
struct Row {
  const char* library;
  const char* interface;
  int32_t major, minor, patch, beta;
};
constexpr int32_t kRelease = VIMO_API_BETA_RELEASE;
// LookupCase::row and the getter log refer to indexes in this table, so a row inserted in the
// middle shifts both. Rows 3 and 5 share their names and differ in major; row 2's library only
// begins like theirs, so a prefix comparison would confuse them.
constexpr Row kRows[] = {
    {"vimo_headphones", "Renderer", 2, 0, 3, kRelease},   {"vimo_headphones", "Renderer", 1, 0, 1, kRelease},
    {"vimo_lyrpan_ref", "RoomCentricPanner", 3, 0, 0, 1}, {"vimo_lyrpan", "RoomCentricPanner", 2, 0, 0, kRelease},
    {"vimo_lyrpan", "SpeakerLayout", 1, 2, 1, kRelease},  {"vimo_lyrpan", "RoomCentricPanner", 1, 0, 1, kRelease},
    {"vimo_zu_encoder", "Encoder", 1, 0, 0, 7},           {"vimo_v3denc", "Encoder", 1, 0, 22, kRelease},
};
constexpr int kRowCount = sizeof kRows / sizeof kRows[0];

template <int I>
vimo_api_Descriptor_t* row_getter() {
  static vimo_api_Descriptor_t d = [] {
    g_getter_calls.push_back(I);
    const Row& r = kRows[I];
    return vimo::api::make_header(r.major, r.minor, r.patch, r.beta, r.library, r.interface, nullptr, nullptr, nullptr);
  }();
  return &d;
}

constexpr vimo::api::Getter kGetters[] = {row_getter<0>, row_getter<1>, row_getter<2>, row_getter<3>,
                                          row_getter<4>, row_getter<5>, row_getter<6>, row_getter<7>};

// Returns -1 for null or a descriptor from elsewhere, such as kSentinel. The comparison calls the
// getters, so using this before the registry is built would itself construct rows from 0 upwards
// and spoil the logged order.
int row_of(const vimo_api_Descriptor_t* d) {
  for (int i = 0; i < kRowCount; ++i) {
    if (kGetters[i]() == d) return i;
  }
  return -1;
}

}  // namespace comp_api_registry_test

// This test program's built-in list.
std::span<const vimo::api::Getter> vimo::api::linked_getters() { return comp_api_registry_test::kGetters; }

namespace comp_api_registry_test {

const char* const kHash = vimo::api::git_hash();
// Its address differs from that of every row, so an output still pointing here was not written. A
// null start value could not show this for lookups that clear the output.
const vimo_api_Descriptor_t kSentinel{};

struct LookupCase {
  const char* library;
  const char* interface;
  int32_t major, minor, patch, beta;
  const char* hash;
  vimo_ReturnCode_t rc;
  int row;  // expected row for 0; -1 otherwise
};

TEST(Registry, LookupCases) {
  // -1 is the wildcard for minor, patch and beta, and a wildcard must be followed by wildcards: 1,
  // -1, -1, -1 finds row 7, while 1, -1, 0 fails on the minor. Asking vimo_lyrpan for major 3
  // finds nothing, since the one row with that major belongs to vimo_lyrpan_ref.
  const LookupCase cases[] = {
      {"vimo_v3denc", "Encoder", 1, 0, 22, kRelease, kHash, VIMO_RC_OK, 7},
      {"vimo_v3denc", "Encoder", 1, -1, -1, -1, kHash, VIMO_RC_OK, 7},
      {"vimo_v3denc", "Encoder", 1, 0, -1, -1, nullptr, VIMO_RC_OK, 7},
      {"vimo_lyrpan", "RoomCentricPanner", 2, 0, 0, kRelease, kHash, VIMO_RC_OK, 3},
      {"vimo_lyrpan", "RoomCentricPanner", 1, 0, 1, kRelease, kHash, VIMO_RC_OK, 5},
      {"vimo_lyrpan", "RoomCentricPanner", 3, -1, -1, -1, kHash, VIMO_API_RC_NOT_FOUND, -1},
      {"vimo_headphones", "Renderer", 1, 0, 1, kRelease, kHash, VIMO_RC_OK, 1},
      {"vimo_zu_encoder", "Encoder", 1, 0, 0, kRelease, kHash, VIMO_API_RC_INVALID_BETA, -1},
      {"vimo_zu_encoder", "Encoder", 1, 0, 0, 7, kHash, VIMO_RC_OK, 6},
      // Wildcard rules are checked before the list is walked.
      {"no_such_library", "Encoder", 1, -1, 0, kRelease, kHash, VIMO_API_RC_INVALID_MINOR, -1},
      {"no_such_library", "Encoder", 1, 0, -1, kRelease, kHash, VIMO_API_RC_INVALID_PATCH, -1},
      {"no_such_library", "Encoder", 1, 0, 0, -2, kHash, VIMO_API_RC_INVALID_BETA, -1},
      {"vimo_v3denc", "Encoder", 1, -1, -1, 0, kHash, VIMO_API_RC_INVALID_PATCH, -1},
      {"vimo_v3denc", "Encoder", 1, -2, -1, -1, kHash, VIMO_API_RC_INVALID_MINOR, -1},
      // The deciding entry's mismatch is reported as such.
      {"vimo_v3denc", "Encoder", 1, 1, 22, kRelease, kHash, VIMO_API_RC_INVALID_MINOR, -1},
      {"vimo_v3denc", "Encoder", 1, 0, 21, kRelease, kHash, VIMO_API_RC_INVALID_PATCH, -1},
      {"vimo_v3denc", "Encoder", 1, 0, 22, kRelease, "0123abcd", VIMO_API_RC_INVALID_GITHASH, -1},
      {"vimo_v3denc", "Encoder", 1, 0, 22, kRelease, nullptr, VIMO_RC_OK, 7},
      // An entry whose minor is not 0: the query's minor is compared with it.
      {"vimo_lyrpan", "SpeakerLayout", 1, 2, 1, kRelease, kHash, VIMO_RC_OK, 4},
      {"vimo_lyrpan", "SpeakerLayout", 1, 0, 1, kRelease, kHash, VIMO_API_RC_INVALID_MINOR, -1},
      {"vimo_lyrpan", "SpeakerLayout", 1, 3, -1, -1, kHash, VIMO_API_RC_INVALID_MINOR, -1},
      // Names compare byte for byte.
      {"Vimo_v3denc", "Encoder", 1, 0, 22, kRelease, kHash, VIMO_API_RC_NOT_FOUND, -1},
      {"vimo_v3denc", "encoder", 1, 0, 22, kRelease, kHash, VIMO_API_RC_NOT_FOUND, -1},
      {"vimo_v3denc", "Encoder", 2, -1, -1, -1, kHash, VIMO_API_RC_NOT_FOUND, -1},
      {nullptr, "Encoder", 1, 0, 22, kRelease, kHash, VIMO_RC_INVALID_ARGUMENT, -1},
      {"vimo_v3denc", nullptr, 1, 0, 22, kRelease, kHash, VIMO_RC_INVALID_ARGUMENT, -1},
  };
  for (const auto& c : cases) {
    const vimo_api_Descriptor_t* out = &kSentinel;
    const vimo_ReturnCode_t rc = vimo_api_get(&out, c.library, c.interface, c.major, c.minor, c.patch, c.beta, c.hash);
    const std::string what = std::string(c.library ? c.library : "(null)") + " " +
                             (c.interface ? c.interface : "(null)") + " " + std::to_string(c.major) + "." +
                             std::to_string(c.minor) + "." + std::to_string(c.patch) + "-" + std::to_string(c.beta);
    EXPECT_EQ(rc, c.rc) << what;
    if (c.rc == VIMO_RC_OK) {
      EXPECT_EQ(row_of(out), c.row) << what;
    } else if (c.rc == VIMO_API_RC_NOT_FOUND) {
      // Not found is the one failure here that clears the output; the other error codes must leave
      // it alone.
      EXPECT_EQ(out, nullptr) << what;
    } else {
      EXPECT_EQ(out, &kSentinel) << what;  // left unchanged
    }
  }
}

TEST(Registry, NullOutWritesNothing) {
  EXPECT_EQ(vimo_api_get(nullptr, "vimo_v3denc", "Encoder", 1, 0, 22, kRelease, kHash), VIMO_RC_INVALID_ARGUMENT);
}

TEST(Registry, ListIsBuiltOnceFromTheLastGetterToTheFirst) {
  const vimo_api_Descriptor_t* out = nullptr;
  (void)vimo_api_get(&out, "vimo_v3denc", "Encoder", 1, -1, -1, -1, nullptr);
  (void)vimo_api_get(&out, "vimo_v3denc", "Encoder", 1, -1, -1, -1, nullptr);
  // The log records first constructions, so it shows the order in which linking reached the
  // getters: row 7 first and row 0 last.
  EXPECT_EQ(g_getter_calls, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  // The list runs in table order from the head; the last entry ends it.
  int i = 0;
  for (const vimo_api_Descriptor_t* d = vimo::api::registry_head_(); d != nullptr; d = d->next, ++i) {
    EXPECT_EQ(d, kGetters[i]()) << i;
  }
  EXPECT_EQ(i, kRowCount);
}

TEST(RegistryFind, RejectsMissingRegistryAndBrokenEntries) {
  const vimo_api_Descriptor_t* out = &kSentinel;
  // The registry is passed as a pointer to the head pointer. Null here means no registry at all, a
  // different error from an empty list, which is a valid pointer to a null head.
  EXPECT_EQ(vimo_api_find(&out, nullptr, "a", "b", 1, 0, 0, kRelease, nullptr), VIMO_RC_NULLPTR);

  vimo_api_Descriptor_t good = vimo::api::make_header(1, 0, 0, kRelease, "lib", "Iface", nullptr, nullptr, nullptr);
  vimo_api_Descriptor_t broken = vimo::api::make_header(1, 0, 0, kRelease, "lib", nullptr, nullptr, nullptr, nullptr);
  // An entry without a name is an error when the walk reaches it ...
  broken.next = &good;
  const vimo_api_Descriptor_t* head = &broken;
  // broken has a null interface and stands first, so the walk meets it before good and stops with
  // an error.
  EXPECT_EQ(vimo_api_find(&out, &head, "lib", "Iface", 1, 0, 0, kRelease, nullptr), VIMO_RC_ERROR);
  EXPECT_EQ(out, &kSentinel);
  // ... but not after the deciding entry.
  good.next = &broken;
  // broken pointed to good until now; leaving that link would turn the list good, broken into a
  // cycle.
  broken.next = nullptr;
  head = &good;
  EXPECT_EQ(vimo_api_find(&out, &head, "lib", "Iface", 1, 0, 0, kRelease, nullptr), VIMO_RC_OK);
  EXPECT_EQ(out, &good);
  // A descriptor without build identifier never matches a requested one.
  good.git_hash = nullptr;
  EXPECT_EQ(vimo_api_find(&out, &head, "lib", "Iface", 1, 0, 0, kRelease, "0123abcd"), VIMO_API_RC_INVALID_GITHASH);
  // An empty list finds nothing.
  const vimo_api_Descriptor_t* empty = nullptr;
  EXPECT_EQ(vimo_api_find(&out, &empty, "lib", "Iface", 1, 0, 0, kRelease, nullptr), VIMO_API_RC_NOT_FOUND);
  EXPECT_EQ(out, nullptr);
}

TEST(RegistryLink, SkipsMissingGettersAndResults) {
  // Static, because the lambdas below capture nothing and can therefore only return the address of
  // objects with static storage.
  static vimo_api_Descriptor_t a = vimo::api::make_header(1, 0, 0, kRelease, "a", "A", nullptr, nullptr, nullptr);
  static vimo_api_Descriptor_t b = vimo::api::make_header(1, 0, 0, kRelease, "b", "B", nullptr, nullptr, nullptr);
  const vimo::api::Getter getters[] = {[] { return &a; }, nullptr,
                                       [] { return static_cast<vimo_api_Descriptor_t*>(nullptr); }, [] { return &b; }};
  vimo_api_Descriptor_t* head = vimo::api::link(getters);
  EXPECT_EQ(head, &a);
  // The null getter and the getter that returns null leave no gap: a links straight to b.
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.next, nullptr);
}

TEST(RegistryBuildId, IsEightLowerCaseHexCharacters) {
  const char* id = vimo::api::git_hash();
  ASSERT_NE(id, nullptr);
  ASSERT_EQ(std::strlen(id), 8u);
  for (const char* c = id; *c != '\0'; ++c) {
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(*c)) || (*c >= 'a' && *c <= 'f')) << id;
  }
  // Both sides are const char pointers, so this compares addresses: make_header has to store the
  // very pointer that git_hash returns, not an equal string.
  EXPECT_EQ(vimo::api::make_header(1, 0, 0, kRelease, "x", "y", nullptr, nullptr, nullptr).git_hash, id);
}

}  // namespace comp_api_registry_test
