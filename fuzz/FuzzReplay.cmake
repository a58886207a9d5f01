# quillark_add_fuzz_replay(TARGET SOURCES ... [LIBS ...] [INCLUDES ...])
# In every build without QUILLARK_FUZZ, builds the fuzz target's sources with the normal
# compiler around fuzz/replay_main.cpp as replay_TARGET, and registers a test (label
# fuzz_replay) that feeds it each file of the target's seed corpus, fuzz/*/corpus/TARGET.
# The fuzz build itself has the real targets and scripts/run-fuzzers.
function(quillark_add_fuzz_replay target)
  cmake_parse_arguments(R "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(QUILLARK_FUZZ)
    return()
  endif()
  foreach(lib IN LISTS R_LIBS)
    if(lib MATCHES "^quillark_|^pelcap_c$" AND NOT TARGET ${lib})
      return() # the library is not part of this (partial) build
    endif()
  endforeach()
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${target})
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "quillark_add_fuzz_replay(${target}): no seed corpus at ${corpus}")
  endif()
  set(exe replay_${target})
  add_executable(${exe} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp ${R_SOURCES})
  target_link_libraries(${exe} PRIVATE ${R_LIBS})
  target_include_directories(${exe} PRIVATE ${R_INCLUDES})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME fuzz_replay.${target} COMMAND ${exe} ${corpus})
  set_tests_properties(fuzz_replay.${target} PROPERTIES LABELS fuzz_replay TIMEOUT 60)
endfunction()
