/*
 * Stores a file's path and takes the text after its last slash as its name.
 */
#include "service/sources/enc_file.h"

void enc_file::setPath(const std::string& newPath)
{
    path = newPath;
    const auto slash = path.find_last_of('/');
    // "/in/a.wav" gives "a.wav"; a path ending in a slash gives an empty name.
    fileName = slash == std::string::npos ? path : path.substr(slash + 1);
}
