include(GoogleTest)

# quillark_add_gtest(NAME LABEL label SOURCES ... [LIBS ...] [TIMEOUT s] [NO_QT_MAIN])
# Builds a GoogleTest executable into build/tests and registers each of its tests with
# CTest under the component label, so `ctest -L label` runs one component alone.
# Programs under test are found through bin_path() (tests/support/child_process.h).
# By default the executable links quillark_test_main, which starts a QCoreApplication.
function(quillark_add_gtest name)
  cmake_parse_arguments(T "NO_QT_MAIN;GUI_MAIN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "quillark_add_gtest(${name}): LABEL is required")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(T_NO_QT_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  elseif(T_GUI_MAIN)
    target_link_libraries(${name} PRIVATE quillark_test_gui_main)
  else()
    target_link_libraries(${name} PRIVATE quillark_test_main)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT})
endfunction()
