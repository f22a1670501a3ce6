#pragma once
// The instance holder lives with the component registry, where the codec
// parts below the task library reach it too.

#include "comp/api/instance.h"
