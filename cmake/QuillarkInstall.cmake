# What `cmake --install` puts under the prefix, and the Debian packages CPack makes from it.
#
# Included at the end of the top-level CMakeLists.txt, when every program target exists; rules
# for a program that is not part of this build (QUILLARK_ONLY) are left out.
#
# Components, one Debian package each:
#   Unspecified       quillark         programs, data files, desktop entry, icons, udev rule, man pages
#   pelcap_c_runtime  libpelcap-c0     the shared library
#   pelcap_c_dev      libpelcap-c-dev  header, link name, pkg-config file, CMake package
include_guard(GLOBAL)
include(QuillarkInstallDirs)
include(CMakePackageConfigHelpers)
foreach(dir BINDIR LIBDIR INCLUDEDIR DATADIR MANDIR)
  if(NOT CMAKE_INSTALL_${dir})
    message(FATAL_ERROR "CMAKE_INSTALL_${dir} is empty: files would be installed below /")
  endif()
endforeach()

set(QUILLARK_APP_ID com.tarvexa.Quillark)
set(QUILLARK_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
  "Directory of the udev rule, relative to the prefix (udev reads /usr/lib/udev/rules.d and /etc/udev/rules.d)")
set(QUILLARK_PACKAGE_CONTACT "Quillark maintainers <quillark@tarvexa.com>" CACHE STRING
  "Maintainer named in the Debian packages")

set(_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(_pkg_gen ${CMAKE_BINARY_DIR}/packaging)

# Programs, under their installed names (QuillarkProgramNames). The desktop program installs
# itself and its VERSION files (src/app).
include(QuillarkProgramNames)
foreach(entry IN LISTS QUILLARK_INSTALLED_PROGRAMS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 installed)
  if(NOT TARGET ${program} OR program STREQUAL "quillark")
    continue()
  endif()
  # install(TARGETS) takes the build tree's run path out of the program; it cannot rename, so
  # the installed file is renamed after it.
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT installed STREQUAL program)
    install(CODE "
      set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
      file(RENAME \"\${_bin}/${program}\" \"\${_bin}/${installed}\")
    ")
  endif()
endforeach()

# Man pages: written by hand in packaging/man under the installed names, stamped with the
# version and compressed as Debian wants them (gzip -n keeps the archive free of time stamps).
find_program(QUILLARK_GZIP gzip REQUIRED)
set(_man_pages)
foreach(entry IN LISTS QUILLARK_INSTALLED_PROGRAMS)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 page)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(VERSION ${PROJECT_VERSION})
  configure_file(${_pkg_src}/man/${page}.1 ${_pkg_gen}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${_pkg_gen}/man/${page}.1.gz
    COMMAND ${QUILLARK_GZIP} -9nkf ${_pkg_gen}/man/${page}.1
    DEPENDS ${_pkg_gen}/man/${page}.1
    VERBATIM)
  list(APPEND _man_pages ${_pkg_gen}/man/${page}.1.gz)
endforeach()
add_custom_target(quillark_man_pages ALL DEPENDS ${_man_pages})
install(FILES ${_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Desktop integration: menu entry, AppStream metainfo, icons in the resource directory (beside
# VERSION) and in the hicolor theme under the application's ID.
if(TARGET quillark)
  set(_res ${CMAKE_SOURCE_DIR}/src/app/resources)
  install(FILES ${_pkg_src}/linux/${QUILLARK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${_pkg_src}/linux/${QUILLARK_APP_ID}.metainfo.xml.in
    ${_pkg_gen}/${QUILLARK_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${_pkg_gen}/${QUILLARK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 24 32 48 256)
    if(EXISTS ${_res}/Tarvexa${size}.png)
      install(FILES ${_res}/Tarvexa${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/quillark)
      install(FILES ${_res}/Tarvexa${size}.png RENAME ${QUILLARK_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
    endif()
  endforeach()
  if(EXISTS ${_res}/Tarvexa.icns)
    install(FILES ${_res}/Tarvexa.icns DESTINATION ${CMAKE_INSTALL_DATADIR}/quillark)
  endif()
  if(EXISTS ${_res}/Tarvexa.svg)
    install(FILES ${_res}/Tarvexa.svg RENAME ${QUILLARK_APP_ID}.svg
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  endif()
endif()

install(FILES ${_pkg_src}/udev/70-quillark.rules DESTINATION ${QUILLARK_UDEV_RULES_DIR})

# pelcap_c for other projects: find_package(pelcap_c) and pkg-config.
if(TARGET pelcap_c)
  set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pelcap_c)
  install(EXPORT pelcap_c-targets NAMESPACE pelcap_c:: DESTINATION ${_cmake_dir} COMPONENT pelcap_c_dev)
  configure_package_config_file(${_pkg_src}/pelcap_c-config.cmake.in ${_pkg_gen}/pelcap_c-config.cmake
    INSTALL_DESTINATION ${_cmake_dir})
  write_basic_package_version_file(${_pkg_gen}/pelcap_c-config-version.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${_pkg_gen}/pelcap_c-config.cmake ${_pkg_gen}/pelcap_c-config-version.cmake
    DESTINATION ${_cmake_dir} COMPONENT pelcap_c_dev)

  # The prefix is only known when installing (cmake --install --prefix, or /usr for the
  # package), so the file is finished then, in a directory of its own per run.
  set(PC_PREFIX "@PC_PREFIX@")
  configure_file(${_pkg_src}/pelcap_c.pc.in ${_pkg_gen}/pelcap_c.pc.in @ONLY)
  install(CODE "
    string(RANDOM LENGTH 12 _run)
    set(_dir \"${_pkg_gen}/pc-\${_run}\")
    set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${_pkg_gen}/pelcap_c.pc.in\" \"\${_dir}/pelcap_c.pc\" @ONLY)
    file(INSTALL \"\${_dir}/pelcap_c.pc\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")
    file(REMOVE_RECURSE \"\${_dir}\")
  " COMPONENT pelcap_c_dev)
endif()

# Debian wants the copyright and the (source package's) changelog in every package's
# documentation directory.
set(CPACK_PACKAGE_NAME quillark)
set(CPACK_PACKAGE_CONTACT "${QUILLARK_PACKAGE_CONTACT}")
set(PACKAGE_VERSION ${PROJECT_VERSION})
configure_file(${_pkg_src}/debian/changelog.in ${_pkg_gen}/changelog @ONLY)
add_custom_command(OUTPUT ${_pkg_gen}/changelog.gz
  COMMAND ${QUILLARK_GZIP} -9nkf ${_pkg_gen}/changelog
  DEPENDS ${_pkg_gen}/changelog
  VERBATIM)
add_custom_target(quillark_package_docs ALL DEPENDS ${_pkg_gen}/changelog.gz)
set(_doc_dirs quillark Unspecified)
if(TARGET pelcap_c)
  list(APPEND _doc_dirs libpelcap-c0 pelcap_c_runtime libpelcap-c-dev pelcap_c_dev)
endif()
while(_doc_dirs)
  list(POP_FRONT _doc_dirs _name _component)
  install(FILES ${_pkg_src}/debian/copyright ${_pkg_gen}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_name} COMPONENT ${_component})
endwhile()

set(CPACK_PACKAGE_NAME quillark)
set(CPACK_PACKAGE_VENDOR Tarvexa)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed with DESTDIR, so that CMAKE_INSTALL_PREFIX is /usr while installing (pelcap_c.pc).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified)
if(TARGET pelcap_c)
  list(APPEND CPACK_COMPONENTS_ALL pelcap_c_runtime pelcap_c_dev)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies come from the binaries. pelcap_c belongs to a sibling package that is not yet
# installed, so dpkg-shlibdeps looks for it in the build tree; the dependency on that package
# comes from the component relation below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME quillark)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS picocom)
if(TARGET quillark)
  # The window system plug-ins are loaded at run time, so no library dependency names them;
  # without them the desktop program cannot open its window.
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_DEPENDS qt6-qpa-plugins)
  # Qt's own dialog texts (file choosers, standard buttons) in the window's language.
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
endif()
if(TARGET quillark-station)
  # The station's line database drivers are Qt SQL plug-ins, also loaded at run time.
  list(APPEND CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS libqt6sql6-psql libqt6sql6-sqlite)
  list(JOIN CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS ", " CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS)
endif()
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION
  "service Tarvexa satellite IoT modules over USB serial
Quillark programs Tarvexa satellite IoT modules on development kits and Tornsel
boards, and the Tornsel BLE adapter, over a USB serial link: it captures a
module's bootloader, programs system images, user applications and network
information by XMODEM-CRC, updates the BLE adapter's firmware, shows the
module's console output and reads, decodes and purges its device log.
.
This package contains the desktop program quillark, the command-line
programs quillark-updater, quillark-log-util, quillark-ble-update and
quillark-station (which programs many modules at once and keeps a record of
each), quillark-login for the maker's cloud services, the virtual devices of
quillark-sim for trying them without hardware, and a udev rule that gives
the logged-in user access to the devices' serial ports.")
set(CPACK_DEBIAN_PELCAP_C_RUNTIME_PACKAGE_NAME libpelcap-c0)
set(CPACK_DEBIAN_PELCAP_C_RUNTIME_PACKAGE_SECTION libs)
# The library cache is refreshed by dpkg's ldconfig trigger, as Debian wants it, not by
# maintainer scripts calling ldconfig.
set(CPACK_DEBIAN_PELCAP_C_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${_pkg_src}/debian/libpelcap-c0/triggers ${_pkg_src}/debian/libpelcap-c0/postinst
  ${_pkg_src}/debian/libpelcap-c0/postrm)
if(TARGET pelcap_c)
  install(FILES ${_pkg_src}/debian/libpelcap-c0/lintian-overrides RENAME libpelcap-c0
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT pelcap_c_runtime)
endif()
set(CPACK_COMPONENT_PELCAP_C_RUNTIME_DESCRIPTION
  "pelcap packet codec and native endpoint (shared library)
pelcap is the packet protocol of the Tornsel BLE adapter: COBS framing, a
CRC-16, acknowledgements and reassembly of payloads. This library frames and
unframes its packets and runs a complete sender and receiver without
allocating memory or doing input and output of its own.")
set(CPACK_DEBIAN_PELCAP_C_DEV_PACKAGE_NAME libpelcap-c-dev)
set(CPACK_DEBIAN_PELCAP_C_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_PELCAP_C_DEV_DESCRIPTION
  "pelcap packet codec and native endpoint (development files)
pelcap is the packet protocol of the Tornsel BLE adapter: COBS framing, a
CRC-16, acknowledgements and reassembly of payloads.
.
This package contains the C header, a pkg-config file and a CMake package
(find_package(pelcap_c) gives the target pelcap_c::pelcap_c).")
if(TARGET pelcap_c)
  set(CPACK_COMPONENT_UNSPECIFIED_DEPENDS pelcap_c_runtime)
  set(CPACK_COMPONENT_PELCAP_C_DEV_DEPENDS pelcap_c_runtime)
endif()

include(CPack)

quillark_add_dir(tests/install)
