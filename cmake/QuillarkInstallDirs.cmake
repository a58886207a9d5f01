# Install directories. On a multiarch system (Debian and its derivatives) libraries go to
# lib/<triplet> under every prefix, not only under /usr as GNUInstallDirs decides: the dynamic
# linker, pkg-config and find_package all search lib/<triplet> below /usr/local too, and the
# Debian packages are made from the same build tree as a /usr/local install.
#
# Packages found earlier (Qt's among them) may have included GNUInstallDirs already and cached
# its default "lib"; that default, recognised by GNUInstallDirs' own description, is replaced.
# A value the user chose is kept. Include this file in every directory scope that installs:
# GNUInstallDirs sets most of its results as plain variables of the including scope.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_doc "Object code libraries, lib/<multiarch triplet> by default (LIBDIR)")
  get_property(_help CACHE CMAKE_INSTALL_LIBDIR PROPERTY HELPSTRING)
  if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "${_doc}")
  elseif(CMAKE_INSTALL_LIBDIR STREQUAL "lib" AND _help STREQUAL "Object code libraries (lib)")
    set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "${_doc}" FORCE)
  endif()
endif()
include(GNUInstallDirs)
