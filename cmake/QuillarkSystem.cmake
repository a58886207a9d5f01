# Per-system sources: a piece that differs between systems has one header and a file per
# system beside it, X_windows.cpp, X_linux.cpp, X_posix.cpp (Linux and macOS) or X_other.cpp
# (what is left: the systems without the Linux interface). This adds the one for the target
# system. scripts/check-windows-sources compiles the Windows file in place of the POSIX or
# Linux one, and the _other file beside it.
function(quillark_system_sources target)
  foreach(part IN LISTS ARGN)
    set(_dir ${CMAKE_CURRENT_SOURCE_DIR})
    if(WIN32)
      set(_file ${part}_windows.cpp)
    elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS ${_dir}/${part}_linux.cpp)
      set(_file ${part}_linux.cpp)
    elseif(EXISTS ${_dir}/${part}_posix.cpp)
      set(_file ${part}_posix.cpp)
    else()
      set(_file ${part}_other.cpp)
    endif()
    if(NOT EXISTS ${_dir}/${_file})
      message(FATAL_ERROR "${target}: no ${_file} for this system")
    endif()
    target_sources(${target} PRIVATE ${part}.h ${_file})
  endforeach()
endfunction()
