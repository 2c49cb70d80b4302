# Unity builds (QMV_UNITY=ON, which scripts/test.sh turns on): each target's
# files are compiled a few at a time as one translation unit. Under the
# sanitizers most of a file's compile time goes to generating the same
# standard-library instantiations every file uses; compiled together they are
# generated once per group, and a cold build takes about half as long.
#
# A file whose file-local names or system headers clash with its neighbours'
# is listed in cmake/UnityExclusions.txt (one path from the repository root
# per line, '#' starts a comment) and is compiled on its own. X11's headers,
# for one, define `Window`, `Status` and `None` as plain names.
option(QMV_UNITY "Compile each target's files in groups (faster cold builds)" OFF)
# Eight files a unit is the measured best: most targets have fewer, and
# sixteen took a tenth more processor time over the whole build (larger units
# cost more to optimise and instrument than they save in shared headers).
set(QMV_UNITY_BATCH 8 CACHE STRING "Files of a target compiled together as one unit")
if(QMV_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${QMV_UNITY_BATCH})
endif()

function(qmv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qmv_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every folder is added: marks the listed files of every target.
function(qmv_apply_unity_exclusions)
  if(NOT QMV_UNITY)
    return()
  endif()
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/UnityExclusions.txt lines)
  set(excluded)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line)
      list(APPEND excluded ${PROJECT_SOURCE_DIR}/${line})
    endif()
  endforeach()
  qmv_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
      if(path IN_LIST excluded)
        set_source_files_properties(${path} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
