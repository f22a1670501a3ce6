#pragma once

#include <string>
#include <vector>

// Runs a program (first element: its path, or a name looked up on PATH) with
// the following elements as its arguments and returns everything it wrote to
// its standard output (and standard error with `withErrors`); empty when it
// could not be started. No shell sees the arguments, so each one arrives as
// it is, spaces and all. Blocks until the program ends.
std::string runCommandCapture(const std::vector<std::string>& command, bool withErrors = false);

// Runs the mp4box tool at `mp4boxPath` (the service's configured path: a path,
// or a name looked up on PATH) with `arguments`, each passed as one argument,
// and returns what it printed (standard error too with `withErrors`). When no
// executable file is found there it prints "\nmp4box binary NOT FOUND at
// <path>!\n" and returns empty text.
std::string runMp4Box(const std::string& mp4boxPath, const std::vector<std::string>& arguments,
                      bool withErrors = false);
