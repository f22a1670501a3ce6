// Precompiled for every test executable: GoogleTest, GMock and the standard
// library headers the tests use most. Only headers from outside the tree
// belong here, so the compiled header stays the same in every clone and
// changing project code never rebuilds it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
