# Where each namespace lives. A source or header of a library folder belongs
# to the first vimo:: namespace it opens; the row of that namespace (the
# longest row that is the namespace or a namespace around it) names the
# folders the file may lie in, each with its subfolders. The root row
# "vimo" takes only files that open vimo itself. A new namespace, or a file
# in a folder its namespace does not name, stops the configure step: add the
# row, or move the file where its namespace says. A folder written
# =<folder> takes only the files of its own library, not those of the
# library folders nested in it ("=comp/zu": comp/zu's top-level helpers and
# comp/zu/testing, not comp/zu/ldc).
#
# Rows beyond the first level are the places where a namespace lives apart
# from its tool's folder because the library order puts it lower (records
# the metadata model and the codec share, the transforms, the resampler
# chains) or because the file prints or copies another library's records.
set(VIMO_NAMESPACE_FOLDERS
  "vimo core/std core/audio comp/base comp/codec comp/headphones comp/zu/mp4 v3denc/core/copy"
  "vimo::api comp/api v3denc/task"
  "vimo::audio core/audio"
  "vimo::binary comp/zu/schema comp/zu/ldc"
  "vimo::channel core/audio"
  "vimo::codec comp/codec"
  "vimo::codec::v3 comp/codec comp/vpm"
  "vimo::codec::v3::unit::decoder comp/codec comp/zu/vcc v3denc/task/vc"
  "vimo::compressor comp/audio"
  "vimo::cpu core/std"
  "vimo::debug core/std"
  "vimo::dsp comp/audio comp/headphones"
  "vimo::filter_bank core/math"
  "vimo::frames core/audio"
  "vimo::frequency_transform core/math"
  "vimo::fs core/io"
  "vimo::headphones comp/headphones"
  "vimo::layout comp/base"
  "vimo::log2 core/io"
  "vimo::loudness comp/audio"
  "vimo::lyrpan comp/lyrpan comp/zu/mix"
  "vimo::memory core/std comp/zu/schema v3denc/core/copy"
  "vimo::mm core/std"
  "vimo::multirate comp/audio"
  # Printers of a library's records live beside the records.
  "vimo::naft core/io/naft comp/naft comp/base/time comp/headphones comp/vpm comp/zu/mp4 v3denc/encode v3denc/core/msg v3denc/task"
  "vimo::names comp/base"
  "vimo::oourafft core/math"
  "vimo::profile core/io v3denc/runner v3denc/encoder"
  "vimo::profile::instrument core/io comp/zu/encoder"
  "vimo::shared_ptr core/std"
  "vimo::testing core"
  "vimo::thread core/thread"
  "vimo::transient comp/zu/transient"
  # The encoder: a row per library of v3denc's folders. A namespace lives
  # apart from its library where a lower library holds what a higher one
  # names (the encoder's diagnostics and profiling marks in core, the
  # runner's task::Runner, block grid and window), where api's static query
  # runs the encoder's initialisation, and where the back-ends' whole-encode
  # tests sit with the encoder they drive.
  "vimo::v3denc::v1 comp/vpm v3denc/core/vpm v3denc/core/pool v3denc/encode v3denc/encoder v3denc/task/vpm"
  "vimo::v3denc::v1::algo v3denc/task/zu"
  "vimo::v3denc::v1::api v3denc/api"
  "vimo::v3denc::v1::async v3denc/core/async"
  "vimo::v3denc::v1::audio v3denc/core/audio v3denc/core/pool v3denc/task/audio"
  "vimo::v3denc::v1::data v3denc/core/data v3denc/core/pool"
  "vimo::v3denc::v1::encode v3denc/encode"
  "vimo::v3denc::v1::encode::binaural_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encode::lossless_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encode::parametric_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encode::rated_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encode::scalable_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encode::testing v3denc/encode/testing v3denc/encoder/testing"
  "vimo::v3denc::v1::encode::vc v3denc/encode/vc v3denc/encoder"
  "vimo::v3denc::v1::encode::vc_end_to_end_test v3denc/encoder"
  "vimo::v3denc::v1::encoder v3denc/encoder v3denc/api v3denc/core/msg v3denc/core/profile"
  "vimo::v3denc::v1::encoder::util v3denc/core/async"
  "vimo::v3denc::v1::msg v3denc/core/msg"
  "vimo::v3denc::v1::pool v3denc/core/pool"
  "vimo::v3denc::v1::prep v3denc/prep"
  "vimo::v3denc::v1::profile v3denc/core/profile"
  "vimo::v3denc::v1::schedule v3denc/runner"
  "vimo::v3denc::v1::task v3denc/task v3denc/runner"
  "vimo::v3denc::v1::testing v3denc/core/testing"
  "vimo::v3denc::v1::time v3denc/time v3denc/runner comp/base/time"
  "vimo::v3denc::v1::time::range v3denc/task"
  "vimo::v3denc::v1::transient v3denc/task/transient"
  "vimo::v3denc::v1::util v3denc/core/util v3denc/task"
  "vimo::v3denc::v1::vpm v3denc/core/vpm v3denc/task comp/zu/mix"
  "vimo::v3denc::v1::zu v3denc/core/zu"
  "vimo::vc comp/codec"
  "vimo::vector core/std comp/lyrpan/node"
  "vimo::vpm comp/vpm"
  "vimo::vpm::v1 comp/vpm comp/zu/schema comp/zu/user v3denc/encode/zu"
  "vimo::vpm::v1::model comp/vpm comp/base/time comp/zu/schema"
  "vimo::vq comp/codec"
  # One row per folder of comp/zu: a file whose namespace names a Zu
  # folder lies in that folder, or in a folder its row names. The
  # plain vimo::zu row names the folders that hold such files.
  "vimo::zu =comp/zu comp/zu/bitstream comp/zu/mix comp/zu/schema comp/zu/config comp/zu/lpc comp/zu/pwc comp/zu/pcc comp/zu/poc comp/zu/sasc comp/zu/decoder comp/zu/encoder"
  "vimo::zu::bitset comp/zu/decoder"
  "vimo::zu::bitstream comp/zu/bitstream"
  "vimo::zu::decoder comp/zu/decoder comp/zu/mix comp/zu/vcc comp/zu/round_trip/decoder"
  "vimo::zu::detail comp/zu/pwc"
  "vimo::zu::encoder comp/zu/encoder comp/zu/round_trip/encoder"
  "vimo::zu::encoder::trace comp/zu/encoder/agent v3denc/encode"
  "vimo::zu::encoder::v1 v3denc/encode/zu"
  "vimo::zu::icp comp/zu/icp"
  "vimo::zu::layout v3denc/layout"
  "vimo::zu::ldc comp/zu/ldc"
  "vimo::zu::lossy comp/zu/decoder"
  "vimo::zu::lpc comp/zu/lpc comp/zu/encoder/model/waveform_coding/transparent"
  "vimo::zu::mp4 comp/zu/mp4 comp/zu/synchro"
  "vimo::zu::multirate comp/audio/multirate"
  "vimo::zu::pca comp/zu/pwc"
  "vimo::zu::pcc comp/zu/pcc comp/zu/decoder/pcc comp/zu/round_trip/decoder/pcc"
  "vimo::zu::perceptual comp/zu/perceptual"
  "vimo::zu::poc comp/zu/poc comp/zu/decoder/poc"
  "vimo::zu::pwc comp/zu/pwc comp/zu/encoder/model"
  "vimo::zu::quantizer comp/zu/lpc"
  "vimo::zu::sasc comp/zu/sasc comp/zu/decoder/sasc comp/zu/decoder/render"
  "vimo::zu::schema comp/zu/schema comp/zu/encoder/model comp/base/zu v3denc/encode"
  "vimo::zu::streams comp/zu/stream"
  "vimo::zu::synchro comp/zu/synchro comp/zu/user"
  "vimo::zu::testing =comp/zu comp/zu/bitstream"
  "vimo::zu::transform core/math/transform"
  "vimo::zu::transient comp/zu/transient"
  "vimo::zu::user comp/zu/user comp/base/zu"
  "vimo::zu::vcc comp/zu/vcc comp/zu/round_trip/vcc")

# vimo_check_namespace_folders(<root> LIBRARIES <dirs>...)
function(vimo_check_namespace_folders root)
  cmake_parse_arguments(ARG "" "" "LIBRARIES" ${ARGN})
  set(names "")
  foreach(row IN LISTS VIMO_NAMESPACE_FOLDERS)
    string(REPLACE " " ";" fields "${row}")
    list(POP_FRONT fields name)
    list(APPEND names ${name})
    string(REPLACE ":" "_" key "${name}")
    set(folders_${key} ${fields})
  endforeach()

  # The longest library folder that prefixes `path`, or "".
  function(vimo_library_of path out)
    set(best "")
    string(LENGTH "${best}" best_len)
    foreach(lib IN LISTS ARG_LIBRARIES)
      string(FIND "${path}/" "${lib}/" at)
      string(LENGTH "${lib}" len)
      if(at EQUAL 0 AND len GREATER best_len)
        set(best ${lib})
        set(best_len ${len})
      endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
  endfunction()

  set(violations "")
  foreach(dir IN LISTS ARG_LIBRARIES)
    if(NOT IS_DIRECTORY ${root}/${dir})
      continue()
    endif()
    file(GLOB_RECURSE files RELATIVE ${root} ${root}/${dir}/*.h ${root}/${dir}/*.cpp)
    foreach(file IN LISTS files)
      # A file of a nested library folder is checked with that library.
      vimo_library_of("${file}" library)
      if(NOT library STREQUAL dir)
        continue()
      endif()
      file(STRINGS ${root}/${file} first REGEX "^namespace vimo(::[A-Za-z_0-9]+)*[ {]" LIMIT_COUNT 1)
      if(NOT first)
        continue()
      endif()
      string(REGEX REPLACE "^namespace (vimo(::[A-Za-z_0-9]+)*).*$" "\\1" namespace "${first}")
      # The longest row that is the namespace or encloses it.
      set(probe "${namespace}")
      set(row "")
      while(TRUE)
        if(probe IN_LIST names AND (NOT probe STREQUAL "vimo" OR namespace STREQUAL "vimo"))
          set(row "${probe}")
          break()
        endif()
        string(FIND "${probe}" "::" at REVERSE)
        if(at EQUAL -1)
          break()
        endif()
        string(SUBSTRING "${probe}" 0 ${at} probe)
      endwhile()
      if(NOT row)
        string(APPEND violations "\n  ${file}: namespace ${namespace} has no row")
        continue()
      endif()
      string(REPLACE ":" "_" key "${row}")
      get_filename_component(folder ${file} DIRECTORY)
      set(placed FALSE)
      foreach(allowed IN LISTS folders_${key})
        set(own_only FALSE)
        if(allowed MATCHES "^=(.*)$")
          set(allowed ${CMAKE_MATCH_1})
          set(own_only TRUE)
        endif()
        string(FIND "${folder}/" "${allowed}/" at)
        if(at EQUAL 0 AND own_only)
          vimo_library_of("${allowed}" allowed_library)
          if(NOT allowed_library STREQUAL library)
            set(at -1)
          endif()
        endif()
        if(at EQUAL 0)
          set(placed TRUE)
          break()
        endif()
      endforeach()
      if(NOT placed)
        string(REPLACE ";" " " where "${folders_${key}}")
        string(APPEND violations "\n  ${file}: namespace ${namespace} lives in ${where}")
      endif()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "A file lies outside the folders of its namespace (cmake/namespace_folders.cmake):${violations}")
  endif()
endfunction()

# vimo_check_test_namespaces(<root> DIRS <dirs>...)
#
# Test files compile in batches, several to a unit, where their unnamed
# namespaces would be one: a helper of one file could clash with, or
# silently bind a call meant for, a neighbour's. Each test file keeps its
# file-local names in a namespace named for its path instead
# (comp/zu/ldc/list_stats_test.cpp: comp_zu_ldc_list_stats_test).
function(vimo_check_test_namespaces root)
  cmake_parse_arguments(ARG "" "" "DIRS" ${ARGN})
  set(violations "")
  # Nested folders (comp/zu and comp/zu/ldc) name a file once.
  set(files "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found RELATIVE ${root} ${root}/${dir}/*_test.cpp)
    list(APPEND files ${found})
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(file IN LISTS files)
    file(STRINGS ${root}/${file} unnamed REGEX "^[ \t]*namespace[ \t]*{" LIMIT_COUNT 1)
    if(unnamed)
      string(REGEX REPLACE "[^A-Za-z0-9]" "_" name "${file}")
      string(REGEX REPLACE "_cpp$" "" name "${name}")
      string(APPEND violations "\n  ${file}: name its namespace ${name}")
    endif()
  endforeach()
  if(violations)
    message(FATAL_ERROR "A test file opens an unnamed namespace:${violations}")
  endif()
endfunction()
