#pragma once

#include <filesystem>

// A file the service reports written must still be there, whole, after a
// power cut: its bytes and the folder entry that names it reach the disk
// before any record that lists it.

// Flushes the file's bytes to the disk. False when it cannot be opened or
// the disk refuses the flush.
bool syncFile(const std::filesystem::path& file);

// Flushes `folder`'s entries (a file created or renamed in it) to the disk.
bool syncFolder(const std::filesystem::path& folder);

// Creates `folder` and whichever of its parents are missing, each new
// level's entry flushed to the disk in its parent, so that a file synced
// into it later is found after a power cut. True when the folder exists.
bool createFoldersDurably(const std::filesystem::path& folder);
