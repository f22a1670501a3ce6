# cmake -DDATABASE=<compile_commands.json> -DTARGETS=<file> -DFROM=<compiler>
#       -DTO=<compiler> -P compile_commands.cmake
#
# CMake writes one C++ compiler into compile_commands.json, but the units of
# the targets named in TARGETS (one per line) are compiled through
# scripts/with-compiler with another. This rewrites their entries to the
# command that really runs: TO in place of FROM, without the GCC-only
# --param arguments the launcher drops, so that clangd and clang-tidy read
# each unit as it is built. Idempotent; the file is written only if changed.
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS ${DATABASE})
  return()
endif()
file(READ ${DATABASE} text)
file(STRINGS ${TARGETS} targets)
list(JOIN targets "|" alternatives)
string(REGEX REPLACE "([.+])" "\\\\\\1" alternatives "${alternatives}")
string(REGEX REPLACE "([.+])" "\\\\\\1" from "${FROM}")
set(before "${text}")
string(REGEX REPLACE
  "\"command\": \"${from} ([^\"\n]* -o [^ \"]*CMakeFiles/(${alternatives})\\.dir/)"
  "\"command\": \"${TO} \\1" text "${text}")
string(REGEX REPLACE "([.+])" "\\\\\\1" to "${TO}")
while(TRUE)
  string(REGEX REPLACE "(\"command\": \"${to} [^\"\n]*) --param=[^ \"]*" "\\1" next "${text}")
  if(next STREQUAL text)
    break()
  endif()
  set(text "${next}")
endwhile()
if(NOT text STREQUAL before)
  file(WRITE ${DATABASE} "${text}")
endif()
