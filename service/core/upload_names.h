#pragma once

#include <cstdint>
#include <string>

// Names and limits of what clients upload.

// The last path component of a client's file name ("/" and "\\" both cut)
// when it is a safe file name: letters, digits, blank, ".", "-" and "_"
// only, no leading dot, at most 255 bytes. Anything else gives "".
std::string safeUploadName(const std::string& name);

// The extension of the last path component of a client's file name, its
// "." included, when it is 1 to 16 ASCII letters and digits: a name refused
// by safeUploadName (one with an accented letter, say) keeps what tells its readers the
// file's type (".flac"). Anything else gives "".
std::string uploadNameExtension(const std::string& name);

// The hidden file an upload is written to beside `finalPath` until it is
// whole: "." + the final name (its first 240 bytes) + ".part", in the same
// folder. No stored name begins with a dot, so it never meets one.
std::string uploadPartialPath(const std::string& finalPath);

// Removes the partial upload files a service stopped mid-upload (killed, or
// the machine down) left in the users' Sources folders under `publicDir`
// (`usr_<n>/Sources` and its `S_<id>` folders): regular files named as
// uploadPartialPath names them, nothing else, and no link is followed. Run
// at start, before uploads are taken. Returns how many were removed.
int removeUploadLeftovers(const std::string& publicDir);

// The largest upload body accepted: the setting VES_MAX_UPLOAD_BYTES when
// it is a positive whole number, else 16 GiB.
std::uint64_t maxUploadBytes();

// The folder of a path: the text before its last "/" or "\\" (the whole
// text when it has neither).
std::string folderOfPath(const std::string& path);

// Shows the folder of `path` in the desktop's file browser: the opener gets
// the folder as one argument, no shell reads it. Returns 0.
int openFolderOnServer(const std::string& path);
