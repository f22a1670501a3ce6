# vimo_write_if_changed(<file> <text>)
#
# Writes a generated file only when its text changes, so that configuring
# again does not make the build compile it again.
function(vimo_write_if_changed file text)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE ${file} "${text}")
  endif()
endfunction()

# vimo_unity_batches(<out-var> <prefix> <sources>... [BATCH <size>])
#
# Groups sources into batches of <size> units (VIMO_UNITY_BATCH by default),
# each one generated file that includes its units by their path from the
# repository root. The
# batches parse the heavy shared headers (GoogleTest, the task variant) once
# per batch instead of once per unit, and, unlike CMake's own unity files,
# name no absolute path, so a clone in another folder hits the compiler cache.
function(vimo_unity_batches out prefix)
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  set(size ${VIMO_UNITY_BATCH})
  if(ARG_BATCH)
    set(size ${ARG_BATCH})
  endif()
  set(batches)
  set(batch_text "")
  set(count 0)
  set(index 0)
  set(sources)
  foreach(f IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${f})
  endforeach()
  list(LENGTH sources total)
  # As many batches as the size asks for, with the units shared out evenly:
  # 113 units in batches of at most 100 make two of 57 and 56, not 100 and
  # 13, so that no batch is left to compile alone at the end of a build.
  if(total GREATER 0)
    math(EXPR batch_count "(${total} + ${size} - 1) / ${size}")
    math(EXPR size "(${total} + ${batch_count} - 1) / ${batch_count}")
  endif()
  foreach(f IN LISTS sources)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${f})
    string(APPEND batch_text "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR total "${total} - 1")
    if(count EQUAL size OR total EQUAL 0)
      set(batch ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_unity_${index}.cpp)
      set(text "// Generated: one compile unit of ${prefix}.\n${batch_text}")
      vimo_write_if_changed(${batch} "${text}")
      list(APPEND batches ${batch})
      set(batch_text "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  # The units stay visible to the IDE but are compiled through the batches.
  set_source_files_properties(${sources} PROPERTIES HEADER_FILE_ONLY ON)
  set(${out} ${batches} ${sources} PARENT_SCOPE)
endfunction()

# vimo_namespace_batch(<out-var> <name> <sources>... [PREAMBLE <text>]
#                      [BEFORE_EACH <text>] [AFTER_EACH <text>])
#
# Writes one compile unit, <name>_unity.cpp, for sources that are each meant
# to be a program's only unit: first every header the sources include, then
# <text>, then each source inside a namespace named after its file, so the
# file-local names they share (kBlock, Scene, namespace aliases) stay apart;
# their own includes are then no-ops. BEFORE_EACH and AFTER_EACH are written
# around each source, with @STEM@ replaced by its file name without
# extension. Sources are named by their path from the repository root (no
# absolute path: a clone elsewhere hits the compiler cache). <out-var> gets
# the unit, followed by the sources as headers for the IDE.
function(vimo_namespace_batch out name)
  cmake_parse_arguments(ARG "" "PREAMBLE;BEFORE_EACH;AFTER_EACH" "" ${ARGN})
  set(headers "")
  set(body "")
  foreach(src IN LISTS ARG_UNPARSED_ARGUMENTS)
    file(STRINGS ${src} includes REGEX "^#include ")
    foreach(line IN LISTS includes)
      string(FIND "${headers}" "${line}\n" seen)
      if(seen EQUAL -1)
        string(APPEND headers "${line}\n")
      endif()
    endforeach()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    get_filename_component(stem ${src} NAME_WE)
    string(REPLACE "@STEM@" "${stem}" before "${ARG_BEFORE_EACH}")
    string(REPLACE "@STEM@" "${stem}" after "${ARG_AFTER_EACH}")
    string(APPEND body "${before}namespace ${stem} {\n#include \"${rel}\"\n}  // namespace ${stem}\n${after}")
  endforeach()
  set(text "// Generated: the one compile unit of ${name}.\n${headers}${ARG_PREAMBLE}${body}")
  set(batch ${CMAKE_CURRENT_BINARY_DIR}/${name}_unity.cpp)
  vimo_write_if_changed(${batch} "${text}")
  set_source_files_properties(${ARG_UNPARSED_ARGUMENTS} PROPERTIES HEADER_FILE_ONLY ON)
  # The unit hoists the sources' includes, read here: a source that gains an
  # include configures again, or the header would open inside its namespace.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_UNPARSED_ARGUMENTS})
  set(${out} ${batch} ${ARG_UNPARSED_ARGUMENTS} PARENT_SCOPE)
endfunction()

# vimo_test_optimization(<target>)
#
# Compiles the test executable's own units at VIMO_TEST_OPTIMIZE in the
# optimised build types. The code under test lives in the libraries, which
# keep the full optimisation the program ships with; the test units hold
# assertions and fixtures, whose -O3 code generation cost about twice the
# CPU time of -O1 without making the run noticeably faster; -O0 compiles
# them in about 16 % less CPU time than -O1, for a few seconds more of the
# whole CTest run (the engine code the tests drive sits mostly in the
# libraries, at full optimisation).
#
# With VIMO_TEST_CXX_LAUNCHER (see VIMO_TEST_CXX), the units compile with the
# test compiler.
function(vimo_test_optimization target)
  if(VIMO_TEST_OPTIMIZE)
    target_compile_options(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:${VIMO_TEST_OPTIMIZE}>)
  endif()
  if(VIMO_TEST_CXX_LAUNCHER)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${VIMO_TEST_CXX_LAUNCHER})
    set_property(GLOBAL APPEND PROPERTY VIMO_TEST_CXX_TARGETS ${target})
  endif()
endfunction()

# vimo_fix_compile_commands()
#
# compile_commands.json names the project's compiler for every unit; the
# units compiled with the test compiler (VIMO_TEST_CXX) get their real
# command back after each build (cmake/compile_commands.cmake), since CMake
# writes the database after the configure step has run.
function(vimo_fix_compile_commands)
  get_property(targets GLOBAL PROPERTY VIMO_TEST_CXX_TARGETS)
  if(NOT targets OR NOT CMAKE_EXPORT_COMPILE_COMMANDS)
    return()
  endif()
  list(JOIN targets "\n" lines)
  set(list_file ${PROJECT_BINARY_DIR}/test_cxx_targets.txt)
  vimo_write_if_changed(${list_file} "${lines}\n")
  # Runs again only when CMake has written the database anew.
  set(database ${PROJECT_BINARY_DIR}/compile_commands.json)
  set(stamp ${PROJECT_BINARY_DIR}/compile_commands.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DDATABASE=${database} -DTARGETS=${list_file} -DFROM=${CMAKE_CXX_COMPILER}
            -DTO=${VIMO_TEST_CXX_PROGRAM} -P ${PROJECT_SOURCE_DIR}/cmake/compile_commands.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${database} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/compile_commands.cmake
    COMMENT "compile_commands.json: the test compiler's units"
    VERBATIM)
  add_custom_target(compile_commands ALL DEPENDS ${stamp})
endfunction()

# vimo_library_dirs(<out-var> <first> <last>)
#
# The folders of VIMO_LIBRARY_DIRS from <first> to <last>, in its order: a
# layer of several folders (vimo_library DIRS) names the ends of its run, so
# each folder is listed once, in the top list that orders them.
function(vimo_library_dirs out first last)
  list(FIND VIMO_LIBRARY_DIRS ${first} from)
  list(FIND VIMO_LIBRARY_DIRS ${last} to)
  if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "${first} to ${last} is no run of VIMO_LIBRARY_DIRS")
  endif()
  math(EXPR length "${to} - ${from} + 1")
  list(SUBLIST VIMO_LIBRARY_DIRS ${from} ${length} dirs)
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# vimo_library(<target> [DIRS <folders>...] [DEPS <libs>...] [TEST_DEPS <libs>...] [ALONE <files>...]
#              [NO_UNITY] [RELEASE_OPTIMIZE <flag>])
#
# Builds one static library from every *.cpp of its folders, except
# *_test.cpp, which go into one test executable <target>_test registered with
# CTest. DIRS names the folders (paths from the repository root, each one of
# VIMO_LIBRARY_DIRS), the calling folder by default: a layer of several
# folders is one library, while the include order stays checked folder by
# folder. A file belongs to the longest folder of VIMO_LIBRARY_DIRS that
# holds it (comp/zu/ldc/matrix_encode.cpp to comp/zu/ldc, not comp/zu), so a
# folder's files leave out those of the listed folders nested in it. Code
# includes headers by their path from the repository root.
#
# With VIMO_UNITY_LIBRARIES the library's C++ units compile in batches of
# VIMO_UNITY_LIBRARY_BATCH too: at -O3 most of a unit's time goes to parsing
# the shared headers and to optimising the inline code they bring, which a
# batch does once for all its units. ALONE names the units (paths from the
# calling folder) that must compile on their own: those given compile flags
# of their own, and those whose file-local names clash with a neighbour's;
# NO_UNITY keeps every unit of the library on its own.
#
# RELEASE_OPTIMIZE replaces the Release build's -O3 for the library's own
# units (not its tests'): the service's request handling, tables and models
# hold no sample loop, and -O2 compiles them in 10-20 % less time.
function(vimo_library name)
  cmake_parse_arguments(ARG "NO_UNITY" "RELEASE_OPTIMIZE" "DIRS;DEPS;TEST_DEPS;ALONE" ${ARGN})
  set(dirs ${ARG_DIRS})
  if(NOT dirs)
    file(RELATIVE_PATH dirs ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(all_sources)
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    # The files of a listed folder nested in this one belong to that folder.
    foreach(other IN LISTS VIMO_LIBRARY_DIRS)
      string(FIND "${other}/" "${dir}/" at)
      if(at EQUAL 0 AND NOT other STREQUAL dir)
        set(kept)
        foreach(f IN LISTS found)
          string(FIND "${f}" "${PROJECT_SOURCE_DIR}/${other}/" inside)
          if(NOT inside EQUAL 0)
            list(APPEND kept ${f})
          endif()
        endforeach()
        set(found ${kept})
      endif()
    endforeach()
    list(APPEND all_sources ${found})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY VIMO_LIBRARY_TARGETS ${name})
  set_property(GLOBAL PROPERTY VIMO_LIBRARY_FOLDERS_${name} ${dirs})
  foreach(dir IN LISTS dirs)
    string(REPLACE "/" "_" key "${dir}")
    set_property(GLOBAL PROPERTY VIMO_FOLDER_LIBRARY_${key} ${name})
  endforeach()
  set(lib_sources)
  set(test_sources)
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()

  if(VIMO_UNITY_LIBRARIES AND NOT ARG_NO_UNITY AND lib_sources)
    set(alone)
    foreach(f IN LISTS ARG_ALONE)
      get_filename_component(f ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      if(NOT f IN_LIST lib_sources)
        message(FATAL_ERROR "vimo_library(${name}): ALONE names ${f}, which is not one of its units")
      endif()
      list(APPEND alone ${f})
    endforeach()
    set(batched)
    foreach(f IN LISTS lib_sources)
      if(f MATCHES "\\.cpp$" AND NOT f IN_LIST alone)
        list(APPEND batched ${f})
      else()
        list(APPEND alone ${f})
      endif()
    endforeach()
    if(batched)
      vimo_unity_batches(batched ${name} ${batched} BATCH ${VIMO_UNITY_LIBRARY_BATCH})
      # GCC caps the growth of a whole unit by inlining (inline-unit-growth,
      # 40 % beyond large-unit-insns): a batch shares one such budget among all
      # its units, so calls a unit alone would inline, the batch did not (the
      # object renderer's mixing call, 1.6 times slower). The batches get a
      # budget none of them reaches, for about 3 % more compile time.
      set(units ${batched})
      list(FILTER units INCLUDE REGEX "_unity_[0-9]+\\.cpp$")
      set_source_files_properties(${units} PROPERTIES COMPILE_OPTIONS
                                  "$<$<CXX_COMPILER_ID:GNU>:--param=inline-unit-growth=${VIMO_UNITY_INLINE_GROWTH}>")
    endif()
    set(lib_sources ${batched} ${alone})
  endif()

  if(NOT lib_sources)
    # A library whose code has not arrived yet still gives its dependants a target.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_placeholder.cpp)
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "namespace { [[maybe_unused]] int placeholder_; }\n")
    endif()
    set(lib_sources ${placeholder})
  endif()
  add_library(${name} STATIC ${lib_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_RELEASE_OPTIMIZE)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:${ARG_RELEASE_OPTIMIZE}>)
  endif()

  if(VIMO_BUILD_TESTS AND test_sources)
    # Tests find the source tree at run time (core/std/testing/source_tree.h,
    # from the environment CTest sets): an absolute path compiled into a unit
    # would miss the compiler cache in every other clone.
    set(batched_sources ${test_sources})
    if(VIMO_UNITY_TESTS)
      vimo_unity_batches(batched_sources ${name}_test ${test_sources})
    endif()
    add_executable(${name}_test ${batched_sources})
    vimo_test_optimization(${name}_test)
    set_property(GLOBAL APPEND PROPERTY VIMO_TEST_TARGETS ${name}_test)
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    vimo_add_gtest(${name}_test)
  endif()
endfunction()

# vimo_folder_library(<folder> <out-var>)
#
# The library that holds a folder of VIMO_LIBRARY_DIRS (comp/zu/ldc:
# comp_zu_tools), once its vimo_library has run; otherwise the folder's path
# with '_' for '/' (v3denc, the interface of the whole encoder).
function(vimo_folder_library folder out)
  string(REPLACE "/" "_" key "${folder}")
  get_property(library GLOBAL PROPERTY VIMO_FOLDER_LIBRARY_${key})
  if(NOT library)
    set(library ${key})
  endif()
  set(${out} ${library} PARENT_SCOPE)
endfunction()

# vimo_add_gtest(<target>)
#
# Registers the tests of a GoogleTest executable with CTest. With
# VIMO_TEST_SHARDS (> 0) the executable runs as that many CTest tests, each a
# share of its tests (GoogleTest's sharding), in one process per share: one
# process per test spent more time starting the executables than running
# the tests (about 20 ms each, over 3,000 tests). A failing share prints the
# failing tests only. With VIMO_TEST_SHARDS 0 every test is its own CTest
# test (gtest_discover_tests), for running or timing one by name. Every test
# is labelled with the executable's name (ctest -L service_api_test).
function(vimo_add_gtest target)
  set(environment "VIMO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  # A sanitizer build runs the tests several times slower (ThreadSanitizer
  # about ten times).
  set(share_timeout 600)
  if(VIMO_SANITIZE)
    set(share_timeout 2400)
  endif()
  if(VIMO_TEST_SHARDS GREATER 0)
    math(EXPR last "${VIMO_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${target}/${shard} COMMAND ${target} --gtest_brief=1)
      set_tests_properties(${target}/${shard} PROPERTIES TIMEOUT ${share_timeout} LABELS ${target} ENVIRONMENT
        "${environment};GTEST_TOTAL_SHARDS=${VIMO_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120 LABELS ${target} ENVIRONMENT
                         "${environment}")
  endif()
endfunction()

# vimo_precompile(<target> HEADER <file> | REUSE <target>)
#
# Gives <target> a precompiled header: its own, compiled from <file> (a path
# from the repository root), or the one of a target below it whose compile
# flags are the same. Units with flags of their own skip it through the
# SKIP_PRECOMPILE_HEADERS source property.
function(vimo_precompile target)
  cmake_parse_arguments(ARG "" "HEADER;REUSE" "" ${ARGN})
  if(NOT VIMO_PCH OR VIMO_FUZZ OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR NOT TARGET ${target})
    return()
  endif()
  # Keeps the header's name in the preprocessed text, where the compiler
  # cache finds the compiled header and hashes it (through the digest that
  # scripts/ccache-pch writes beside it, the same in every clone).
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-fpch-preprocess>)
  if(CCACHE_PROGRAM)
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/scripts/ccache-pch ${CCACHE_PROGRAM})
  endif()
  if(ARG_REUSE)
    if(TARGET ${ARG_REUSE})
      target_precompile_headers(${target} REUSE_FROM ${ARG_REUSE})
    endif()
  else()
    # Named through the include path, never by its absolute path, so the
    # generated header and what is compiled from it are the same in a clone
    # elsewhere and the compiler cache still hits.
    target_precompile_headers(${target} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:<${ARG_HEADER}$<ANGLE-R>>")
  endif()
endfunction()

# vimo_precompile_tests()
#
# Gives every test executable that has no precompiled header of its own the
# precompiled GoogleTest and GMock headers (4 to 5 CPU-seconds of parsing per
# unit otherwise): compiled once, for the first of them, and reused by the
# others, whose flags are the same. Called once all targets exist.
function(vimo_precompile_tests)
  get_property(targets GLOBAL PROPERTY VIMO_TEST_TARGETS)
  set(owner "")
  foreach(target IN LISTS targets)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reused)
      continue()
    endif()
    if(owner)
      vimo_precompile(${target} REUSE ${owner})
    else()
      vimo_precompile(${target} HEADER cmake/pch/test_pch.h)
      set(owner ${target})
    endif()
  endforeach()
endfunction()
