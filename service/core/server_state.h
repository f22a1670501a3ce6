#pragma once

#include <juce_core/juce_core.h>

#include <string>

class vse_server;

// The state file: everything users build up (configs and groups, sources and
// drafts, albums, sessions, output and global settings, custom loudness
// standards, meta tags, folder aliases, parameter defaults and the id
// counters), kept across restarts. Users are not in it.

// Rewrites the whole file from the current state: the document goes to a
// temporary file beside it that then replaces the file, so a save cut short
// never leaves half a file. Nothing is written while the state is being
// restored. False, with a printed line, when the file could not be written.
bool saveServerState(vse_server& server);

// Reads the file once at start-up, before requests are served. A file that
// is not a state document is moved aside (never overwritten) and reported;
// the service then starts empty. Id counters end at least at the highest id
// restored.
void restoreServerState(vse_server& server);

// The document a save writes, and reading one that is already parsed (the
// file's root object) into the service.
std::string serverStateText(vse_server& server);
void restoreServerStateFrom(vse_server& server, const juce::var& root);
