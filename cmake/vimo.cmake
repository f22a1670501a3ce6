# vimo_library(<target> [DEPS <libs>...] [TEST_DEPS <libs>...])
#
# Builds one static library from every *.cpp below the calling folder, except
# *_test.cpp, which go into one test executable <target>_test registered with
# CTest. Code includes headers by their path from the repository root.
function(vimo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(lib_sources)
  set(test_sources)
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()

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

  if(VIMO_BUILD_TESTS AND test_sources)
    add_executable(${name}_test ${test_sources})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_test PRIVATE
      VIMO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      VIMO_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
                         PROPERTIES TIMEOUT 120)
  endif()
endfunction()
