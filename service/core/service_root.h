#pragma once

#include <string>

// Root path below which the REST resources and the web pages are published.
inline const std::string serviceRoot = "/VES";
