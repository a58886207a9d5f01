# Build options shared by every target.
option(QUILLARK_WERROR "Treat warnings as errors" OFF)
set(QUILLARK_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined or thread)")
option(QUILLARK_FUZZ "Build libFuzzer targets (needs clang)" OFF)

# The warnings for this project's own code live in one INTERFACE target. The top-level
# CMakeLists links it into every target of the tree with quillark_link_warnings once all
# directories are added, so a new target gets them without asking; third-party code built
# inside a build (GoogleTest for the Windows build) is left with its own flags.
if(NOT TARGET quillark_warnings)
  add_library(quillark_warnings INTERFACE)
  target_compile_options(quillark_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${QUILLARK_WERROR}>:-Werror>)
endif()

# Links quillark_warnings into every compiled target defined in DIR and the directories below
# it, from this source tree only.
function(quillark_link_warnings dir)
  get_filename_component(_root ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.. ABSOLUTE)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    get_target_property(_source_dir ${_target} SOURCE_DIR)
    cmake_path(IS_PREFIX _root "${_source_dir}" NORMALIZE _ours)
    if(_ours AND _type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      # BUILD_INTERFACE: the installed pelcap_c export does not carry the build's warnings.
      target_link_libraries(${_target} PRIVATE $<BUILD_INTERFACE:quillark_warnings>)
    endif()
  endforeach()
  get_property(_children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_child IN LISTS _children)
    quillark_link_warnings(${_child})
  endforeach()
endfunction()

if(QUILLARK_SANITIZE)
  add_compile_options(-fsanitize=${QUILLARK_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QUILLARK_SANITIZE})
  add_compile_definitions(QUILLARK_SANITIZED=1)
endif()

if(QUILLARK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUILLARK_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every library the fuzz targets link gives coverage feedback and runs under the sanitizers;
  # the first undefined-behaviour report ends the run, so a fuzzing stage cannot pass over it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTOUIC ON)
set(CMAKE_AUTORCC ON)

include(QuillarkHardening)
