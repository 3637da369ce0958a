# Gives every target of at least CORVANE_PCH_MIN_SOURCES C++ sources, in `dir` and below, a
# precompiled header of what most of its files include: the standard containers and the engine's
# value headers, GoogleTest for test suites, pybind11 for the module and its embedded tests.
# Targets of one or a few files would spend more on their own header than they save; the test
# suites of one file each (a folder of them) share one: the first one's.
set(CORVANE_PCH_MIN_SOURCES 4)
set(CORVANE_PCH_ENGINE <algorithm> <functional> <map> <memory> <string> <unordered_map> <vector>
    "${PROJECT_SOURCE_DIR}/base/corvane/include/hcx/Exceptions.h"
    "${PROJECT_SOURCE_DIR}/base/corvane/include/hcx/Scalar.h"
    "${PROJECT_SOURCE_DIR}/base/corvane/include/hcx/VectorFactory.h")

function(corvane_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    corvane_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(corvane_precompile_headers dir)
  corvane_collect_targets(${dir} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|STATIC_LIBRARY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    if(count LESS CORVANE_PCH_MIN_SOURCES)
      # Single-file suites of one folder are built with the same flags: one header serves them all.
      get_target_property(folder ${target} SOURCE_DIR)
      string(MAKE_C_IDENTIFIER "${folder}" folder_key)
      if(NOT type STREQUAL "EXECUTABLE" OR NOT libraries MATCHES "GTest::")
        continue()
      endif()
      if(DEFINED corvane_pch_donor_${folder_key})
        target_precompile_headers(${target} REUSE_FROM ${corvane_pch_donor_${folder_key}})
        continue()
      endif()
      set(corvane_pch_donor_${folder_key} ${target})
    endif()
    set(headers ${CORVANE_PCH_ENGINE})
    if(libraries MATCHES "GTest::")
      list(APPEND headers <gtest/gtest.h>)
    endif()
    if(libraries MATCHES "pybind11::" OR target STREQUAL "_corvanecpp")
      list(APPEND headers <pybind11/pybind11.h> <pybind11/numpy.h>)
    endif()
    # A folder's own common headers (CORVANE_PCH_HEADERS on its targets), e.g. the plugin headers
    # that most of its test suites include.
    get_target_property(own_headers ${target} CORVANE_PCH_HEADERS)
    if(own_headers)
      list(APPEND headers ${own_headers})
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
  endforeach()
endfunction()
