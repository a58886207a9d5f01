# Build options shared by every target.
option(QUILLARK_WERROR "Treat warnings as errors" OFF)
set(QUILLARK_SANITIZE "" CACHE STRING "Comma-separated sanitizers (address,undefined or thread)")
option(QUILLARK_FUZZ "Build libFuzzer targets (needs clang)" OFF)

add_compile_options(-Wall -Wextra -Wpedantic)
if(QUILLARK_WERROR)
  add_compile_options(-Werror)
endif()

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
