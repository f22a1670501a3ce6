#pragma once

#include "service/core/outcome.h"

#include <cstddef>
#include <string>
#include <vector>

// Every child starts with standard input from /dev/null, only descriptors 0
// to 2 open, and of the service's environment only the search path, home,
// user, language, time zone, temporary folder and desktop session (no
// secret of the service reaches a tool or script).
//
// Runs a program as a child process and waits, without a time limit, until it
// ends. The program and its arguments are passed as a vector: no shell ever
// sees them, so file names need no quoting and nothing in them is expanded.
// The program is looked up on PATH when it has no '/'. Standard output and
// error go to `outputFile` (appended) when one is given, else are inherited.
// Succeeds when the process was started (whatever its exit code); fails when
// it could not be, after writing "Failed to execute process. Error: " with
// the error number to standard error; the reason names the program and the error.
outcome runProcess(const std::vector<std::string>& arguments, const std::string& outputFile = {});

// Like runProcess, but collects what the program writes to its standard
// output (at most `maxBytes`; the rest is read and dropped) into `output`.
// Standard error is inherited, or collected too with `withErrors`. Fails,
// with `output` empty, when the program could not be started.
outcome runProcessCapture(const std::vector<std::string>& arguments, std::string& output,
                          std::size_t maxBytes = std::size_t(256) << 20, bool withErrors = false);

// Runs `first` with its standard output and error going through a pipe into
// the standard input of `second`, whose output goes to `outputFile` (appended)
// when one is given; waits for both. Neither is ever seen by a shell. Fails
// when either could not be started.
outcome runPipeline(const std::vector<std::string>& first, const std::vector<std::string>& second,
                    const std::string& outputFile = {});

// Like runProcess, but also fails when the program ends with a non-zero
// exit status or by a signal. The reason is the program's file name, ": "
// and the first line the program wrote to standard error that says "error"
// (else its first line; all of it is passed on to the service's own), or
// the exit status or signal when it wrote nothing; with `outputFile` both outputs go there and the reason names the
// exit status or signal.
outcome runProcessChecked(const std::vector<std::string>& arguments, const std::string& outputFile = {});

// Starts a program that nobody waits for, in a session of its own, its
// standard output and error appended to `outputFile` (inherited when it is
// empty); it is reaped when it ends. Fails only when it cannot be started.
outcome startDetached(const std::vector<std::string>& arguments, const std::string& outputFile);

// runProcess without the result: the post-encode actions use this.
void runCommandLine(const std::vector<std::string>& arguments, const std::string& outputFile = {});

// The full path of an executable regular file: `program` itself when it holds
// a '/', else the first match in the folders of PATH; empty when there is none.
std::string findExecutable(const std::string& program);
