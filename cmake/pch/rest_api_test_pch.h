// Precompiled for the REST resource tests.
#pragma once

#include "cmake/pch/rest_api_pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
