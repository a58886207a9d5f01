# Debian's hardening flags (dpkg-buildflags with every hardening feature: fortified functions,
# stack protector, format checks, full RELRO and immediate binding) for optimised builds on
# Linux, so the programs and libraries get them whoever builds them, the package included.
# Debug builds go without: _FORTIFY_SOURCE needs optimisation, and the sanitizer and fuzzer
# builds bring instrumentation of their own that these flags would get in the way of.
option(QUILLARK_HARDENING "Build optimised Linux builds with the distribution's hardening flags" ON)

set(_quillark_hardening_types Release RelWithDebInfo MinSizeRel)
if(QUILLARK_HARDENING AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_BUILD_TYPE IN_LIST _quillark_hardening_types
   AND NOT QUILLARK_SANITIZE AND NOT QUILLARK_FUZZ)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    set(_flags)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE _out OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(_out UNIX_COMMAND "${_out}")
      # Optimisation, debug information and path mapping stay the build type's business.
      list(FILTER _out EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
      set(_flags_${kind} ${_out})
    endforeach()
  else()
    # The same set where dpkg is not installed.
    set(_flags_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
    set(_flags_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(_flags_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
  add_compile_options(${_flags_CPPFLAGS} ${_flags_CXXFLAGS})
  add_link_options(${_flags_LDFLAGS})
  string(JOIN " " _shown ${_flags_CPPFLAGS} ${_flags_CXXFLAGS} ${_flags_LDFLAGS})
  message(STATUS "Hardening flags: ${_shown}")
endif()
