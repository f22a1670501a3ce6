#pragma once

#include "service/sources/enc_source.h"

#include <memory>

class vse_server;

// Lets the service make its sources as enc_source objects. Called once at
// start-up, before any source is asked for.
void useEncSources(vse_server& server);

// The enc_source behind a source the service handed out; none for none.
std::shared_ptr<enc_source> asEncSource(const std::shared_ptr<service_source>& source);
