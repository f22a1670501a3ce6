#pragma once

#include <functional>
#include <string>

// Files that hold secrets (the installation key, the initial account) live in
// a folder only the owner can enter and are themselves owner-only.

// Creates the folder (and its parents) when missing and restricts it to the
// owner (0700). Throws std::runtime_error when that is not possible.
void ensurePrivateFolder(const std::string& folder);

// Restricts an existing file to the owner (0600); a missing file is left alone.
void makeOwnerOnly(const std::string& file);

// The contents of `file`. When it does not exist yet, `makeContents` is called
// once and its result is written owner-only and atomically, so that two
// processes starting at once end up with the same contents. Throws
// std::runtime_error when the file can neither be read nor created.
std::string readOrCreatePrivateFile(const std::string& file, const std::function<std::string()>& makeContents);

// Restricts the service's public folder and the user folders in it to the
// owner (0700) where they exist: an older service made them open to every
// local account. False when one of them could not be restricted.
bool restrictPublicFolders(const std::string& publicDir);
