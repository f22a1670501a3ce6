// Precompiled for the REST resources: the service headers plus the HTTP
// server and the property trees the resources read their bodies with.
#pragma once

#include "cmake/pch/service_pch.h"

#include <httplib.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
