// Precompiled for the service tests: the service headers plus GoogleTest.
#pragma once

#include "cmake/pch/service_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
