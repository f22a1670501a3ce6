#pragma once

#include "service/core/local_files.h"
#include "service/sources/enc_source.h"

#include <memory>

class vse_server;

// Lets the service make its sources as enc_source objects and probe local
// files with this library's readers. Called once at start-up, before any
// source is asked for.
void useEncSources(vse_server& server);

// What a local file's header tells the folder scan and the file chooser.
local_file_probe probeLocalFile(enc_file& entry, bool readFormat);

// The enc_source behind a source the service handed out; none for none.
std::shared_ptr<enc_source> asEncSource(const std::shared_ptr<service_source>& source);
