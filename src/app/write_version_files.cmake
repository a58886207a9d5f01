# Writes VERSION (the project's version) and VERSION.hash (the short git hash, or "unknown"
# outside a git checkout) into OUT_DIR, touching a file only when its content changes.
execute_process(COMMAND git rev-parse --short HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0 OR hash STREQUAL "")
  set(hash "unknown")
endif()
file(MAKE_DIRECTORY ${OUT_DIR})
foreach(pair "VERSION|${VERSION}" "VERSION.hash|${hash}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 value)
  set(old "")
  if(EXISTS ${OUT_DIR}/${name})
    file(READ ${OUT_DIR}/${name} old)
  endif()
  if(NOT old STREQUAL "${value}\n")
    file(WRITE ${OUT_DIR}/${name} "${value}\n")
  endif()
endforeach()
