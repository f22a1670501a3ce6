# vimo_check_include_order(<root> LIBRARIES <dirs>... [EXEMPT <dirs>...] [TOP <dirs>...])
#
# Keeps the libraries layered: every file of a library folder may include
# headers of its own folder and of the folders listed before it, never of a
# folder listed after it. A file belongs to the longest library folder that
# prefixes its path (comp/zu/ldc, not comp/zu), and so does an
# included path. Folders named in TOP (the executable) may include every
# library. Files of EXEMPT folders are not checked. A violation stops the
# configure step with the file and the include that breaks the order.
function(vimo_check_include_order root)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;EXEMPT;TOP" ${ARGN})
  set(order ${ARG_LIBRARIES} ${ARG_TOP})

  # Longest folder of `order` that prefixes `path`; its index, or -1.
  function(vimo_owner_index path out)
    set(best -1)
    set(best_len 0)
    set(i 0)
    foreach(dir IN LISTS order)
      string(LENGTH "${dir}/" len)
      string(SUBSTRING "${path}" 0 ${len} head)
      if(head STREQUAL "${dir}/" AND len GREATER best_len)
        set(best ${i})
        set(best_len ${len})
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
    set(${out} ${best} PARENT_SCOPE)
  endfunction()

  set(violations "")
  foreach(dir IN LISTS order)
    if(dir IN_LIST ARG_EXEMPT OR NOT IS_DIRECTORY ${root}/${dir})
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/${dir}/*.h ${root}/${dir}/*.cpp ${root}/${dir}/*.c)
    foreach(file IN LISTS files)
      vimo_owner_index("${file}" owner)
      list(GET order ${owner} owner_dir)
      # A nested library folder is checked as its own library.
      if(NOT owner_dir STREQUAL dir)
        continue()
      endif()
      file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
        vimo_owner_index("${included}" target)
        if(target GREATER owner)
          list(GET order ${target} target_dir)
          string(APPEND violations "\n  ${file} includes \"${included}\" (${dir} is below ${target_dir})")
        endif()
      endforeach()
    endforeach()
  endforeach()

  if(violations)
    message(FATAL_ERROR "A library includes a header of a library above it:${violations}")
  endif()
endfunction()

# vimo_check_include_free(<root> DIRS <dirs>... PATTERN <regex> WHY <text> [WITH_TESTS])
#
# Keeps one side of a library off the other: no source or header under DIRS
# includes a header whose path matches PATTERN. Tests and their testing/
# fixtures are left out, since a round trip builds its input with the other
# side, unless WITH_TESTS says that the round trips live elsewhere. A
# violation stops the configure step with the file, the include and WHY.
function(vimo_check_include_free root)
  cmake_parse_arguments(ARG "WITH_TESTS" "PATTERN;WHY" "DIRS" ${ARGN})
  set(violations "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/${dir}/*.h ${root}/${dir}/*.cpp)
    foreach(file IN LISTS files)
      if(NOT ARG_WITH_TESTS AND (file MATCHES "_test\\.cpp$" OR file MATCHES "/testing/"))
        continue()
      endif()
      file(STRINGS ${root}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
        if(included MATCHES "${ARG_PATTERN}")
          string(APPEND violations "\n  ${file} includes \"${included}\"")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "${ARG_WHY}:${violations}")
  endif()
endfunction()

# vimo_check_link_order(LIBRARIES <dirs>... [EXEMPT <dirs>...])
#
# The same order for linking: the target of a library folder (its path with
# '_' for '/') lists only targets of folders before it, so no two libraries
# link each other and no link group is needed.
function(vimo_check_link_order)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;EXEMPT" ${ARGN})
  set(targets "")
  foreach(dir IN LISTS ARG_LIBRARIES)
    string(REPLACE "/" "_" target "${dir}")
    list(APPEND targets ${target})
  endforeach()
  set(violations "")
  set(i 0)
  foreach(dir IN LISTS ARG_LIBRARIES)
    list(GET targets ${i} target)
    set(self ${i})
    math(EXPR i "${i} + 1")
    if(dir IN_LIST ARG_EXEMPT OR NOT TARGET ${target})
      continue()
    endif()
    get_target_property(deps ${target} LINK_LIBRARIES)
    foreach(dep IN LISTS deps)
      list(FIND targets "${dep}" at)
      if(at GREATER_EQUAL self)
        string(APPEND violations "\n  ${target} links ${dep}")
      endif()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "A library links a library that is not below it:${violations}")
  endif()
endfunction()
