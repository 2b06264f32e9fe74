# Debian packages, built by CPack from this project: in a configured and
# built folder `cpack -G DEB` writes them (tools/package.sh builds both
# architectures, amd64 and armhf, into build/packages/).
#
#   libsns-vm415k1          the stripped shared library and its SONAME link
#   libsns-vm415k-dev       headers, the unversioned link, pkg-config file, CMake package
#   vm415k-tools            vm415k-check, the board self-test, and vm415k-trace, the
#                           bus-trace decoder, with their manual pages
#   <package>-dbgsym        the split debug information of the first and the third,
#                           under /usr/lib/debug/.build-id/
#
# The packages install under /usr with the library in the multiarch folder of
# the architecture the compiler builds for (/usr/lib/<triplet>, which
# Multi-Arch: same asks for), whatever install prefix and library folder this
# folder was configured with: the library and -dev packages take install
# rules of their own (components deb_runtime and deb_development, left out of
# a plain `cmake --install`), and a source install keeps its own folders.
# Where no triplet can be found for the compiler, cpack refuses, saying what
# to pass.

set(VM415K_MAINTAINER "VM415K driver team <vm415k-drivers@example.com>")
# Date of this release, as the Debian changelog gives it.
set(VM415K_RELEASE_DATE "Mon, 21 Dec 2026 00:00:00 +0000")
set(VM415K_DEB_RELEASE 1)
set(VM415K_DEB_VERSION "${PROJECT_VERSION}-${VM415K_DEB_RELEASE}")
set(VM415K_DEB_SOURCE sns-vm415k)

set(VM415K_PKG_RUNTIME libsns-vm415k${PROJECT_VERSION_MAJOR})
set(VM415K_PKG_DEV libsns-vm415k-dev)
set(VM415K_PKG_TOOLS vm415k-tools)

# The Debian architecture the compiler builds for, and its multiarch triplet:
# from CMake's library architecture, else from the compiler, else (building
# for this machine only) from dpkg. The triplet is then the one dpkg gives
# for the architecture (i686-linux-gnu is i386, whose folder is i386-linux-gnu).
set(VM415K_DEB_ARCH "")
set(VM415K_DEB_MULTIARCH "")
set(VM415K_DEB_REFUSAL "")
set(triplet "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT triplet)
  execute_process(COMMAND ${CMAKE_C_COMPILER} -print-multiarch OUTPUT_VARIABLE triplet
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_program(VM415K_DPKG_ARCHITECTURE dpkg-architecture)
if(NOT VM415K_DPKG_ARCHITECTURE)
  string(CONCAT VM415K_DEB_REFUSAL "dpkg-architecture was not found when this folder was configured, so the packages' "
    "architecture and library folder are unknown: install dpkg-dev (tools/setup.sh test) and configure it again")
elseif(triplet)
  execute_process(COMMAND ${VM415K_DPKG_ARCHITECTURE} -t${triplet} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE VM415K_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
elseif(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${VM415K_DPKG_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE VM415K_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(VM415K_DEB_ARCH)
  execute_process(COMMAND ${VM415K_DPKG_ARCHITECTURE} -a${VM415K_DEB_ARCH} -qDEB_HOST_MULTIARCH
    OUTPUT_VARIABLE VM415K_DEB_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT VM415K_DEB_REFUSAL AND NOT VM415K_DEB_MULTIARCH)
  if(triplet)
    string(CONCAT VM415K_DEB_REFUSAL "dpkg-architecture knows no Debian architecture of the compiler's triplet "
      "'${triplet}', so the packages' architecture and library folder are unknown: build with a compiler "
      "for a Debian architecture (for the board: --toolchain cmake/toolchain-armhf.cmake)")
  else()
    string(CONCAT VM415K_DEB_REFUSAL "the compiler ${CMAKE_C_COMPILER} names no multiarch triplet, so the "
      "packages' library folder /usr/lib/<triplet> is unknown: configure this folder with "
      "-DCMAKE_LIBRARY_ARCHITECTURE=<triplet> (arm-linux-gnueabihf for the board, as "
      "cmake/toolchain-armhf.cmake sets it, x86_64-linux-gnu for a PC)")
  endif()
endif()
unset(triplet)
set(VM415K_DEB_LIBDIR lib/${VM415K_DEB_MULTIARCH})

# ---- the files Debian wants beside every package -----------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/debian/gzip.cmake)
set(VM415K_DEB_DIR ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${VM415K_DEB_DIR}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${VM415K_DEB_DIR}/changelog.Debian @ONLY)
vm415k_gzip(${VM415K_DEB_DIR}/changelog.Debian ${VM415K_DEB_DIR}/changelog.Debian.gz)
vm415k_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${VM415K_DEB_DIR}/changelog.gz)

# The symbols file: every name exports.map exports, with the release it first
# appeared in, so that a program built against a later release asks no more of
# the installed library than the names it uses. All of them date from 1.0.0; a
# release that adds a name lists it with that release.
set(VM415K_SYMBOLS_SINCE 1.0.0)
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/exports.map VM415K_EXPORT_LINES REGEX "^[ ]+[A-Za-z_][A-Za-z0-9_]*;")
set(VM415K_SYMBOLS "libsns_vm415k.so.${PROJECT_VERSION_MAJOR} ${VM415K_PKG_RUNTIME} #MINVER#\n")
string(APPEND VM415K_SYMBOLS "* Build-Depends-Package: ${VM415K_PKG_DEV}\n")
foreach(line ${VM415K_EXPORT_LINES})
  string(REGEX REPLACE "^[ ]+([A-Za-z0-9_]+);.*$" "\\1" name "${line}")
  string(APPEND VM415K_SYMBOLS " ${name}@Base ${VM415K_SYMBOLS_SINCE}\n")
endforeach()
file(WRITE ${VM415K_DEB_DIR}/symbols "${VM415K_SYMBOLS}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)

# ---- what the packages install -------------------------------------------------------
# The library and its -dev files once more, in the packages' layout: see
# debian/CMakeLists.txt. The packages are made from components deb_runtime,
# deb_development and tools.
set(VM415K_DEB_COMPONENTS deb_runtime deb_development tools)
if(VM415K_DEB_MULTIARCH)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/debian ${PROJECT_BINARY_DIR}/debian-install)
endif()

# The documents every package carries; not part of a source install.
foreach(comp ${VM415K_DEB_COMPONENTS})
  if(comp STREQUAL "deb_runtime")
    set(pkg ${VM415K_PKG_RUNTIME})
  elseif(comp STREQUAL "deb_development")
    set(pkg ${VM415K_PKG_DEV})
  else()
    set(pkg ${VM415K_PKG_TOOLS})
  endif()
  install(FILES ${VM415K_DEB_DIR}/copyright ${VM415K_DEB_DIR}/changelog.Debian.gz ${VM415K_DEB_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${comp} EXCLUDE_FROM_ALL)
endforeach()

# ---- CPack -----------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VM415K_DEB_SOURCE})
set(CPACK_PACKAGE_VENDOR "VM415K driver team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VM415K_MAINTAINER}")
# Packages install under /usr whatever prefix a source install would take.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL ${VM415K_DEB_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
# After CPack: the debug packages in Debian's shape, and the Multi-Arch field
# of every package (CPack 3.25 leaves out what *_PACKAGE_MULTIARCH asks for).
# No packages where the library's folder is unknown (the reason, and what to pass).
set(CPACK_VM415K_REFUSAL "${VM415K_DEB_REFUSAL}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian/refuse.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/finish_dbgsym.cmake
  ${CMAKE_CURRENT_LIST_DIR}/debian/multi_arch.cmake)
# Each package has a synopsis of its own, the first line of its description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VM415K_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${VM415K_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VM415K_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE ${VM415K_DEB_SOURCE})
# Dependencies from the binaries (dpkg-shlibdeps), and a shlibs file for the library.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The cross binutils for the split debug information of another architecture.
if(CMAKE_OBJCOPY)
  set(CPACK_OBJCOPY_EXECUTABLE ${CMAKE_OBJCOPY})
endif()
if(CMAKE_READELF)
  set(CPACK_READELF_EXECUTABLE ${CMAKE_READELF})
endif()

set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_NAME ${VM415K_PKG_RUNTIME})
set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_DEB_RUNTIME_DEBUGINFO_PACKAGE ON)
# The loader's cache through the ldconfig trigger (the maintainer scripts
# only stop CPack from writing ldconfig calls of its own), and a symbols file
# for the exported names.
set(CPACK_DEBIAN_DEB_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers
  ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${VM415K_DEB_DIR}/symbols)
set(CPACK_COMPONENT_DEB_RUNTIME_DESCRIPTION "VM415K image sensor driver library
The driver library of the VM415K, a 1080p 10-bit CMOS image sensor, for the
camera process beside the ISP platform: it registers the sensor with the
platform, brings it up over Linux i2c-dev and turns the AE library's
exposure, gain and frame-rate decisions into sensor register writes.")

set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME ${VM415K_PKG_DEV})
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_MULTIARCH same)
set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_DEPENDS "${VM415K_PKG_RUNTIME} (= ${VM415K_DEB_VERSION})")
set(CPACK_COMPONENT_DEB_DEVELOPMENT_DESCRIPTION "VM415K image sensor driver library - development files
Headers of the records shared with the ISP platform and of the sensor
object, the platform's registration functions, the unversioned link, the
pkg-config file sns_vm415k and the CMake package sns_vm415k, for building
a camera process against libsns_vm415k.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${VM415K_PKG_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
# A program used by itself: it answers a dependency of a package of any architecture.
set(CPACK_DEBIAN_TOOLS_PACKAGE_MULTIARCH foreign)
set(CPACK_DEBIAN_TOOLS_DEBUGINFO_PACKAGE ON)
# vm415k-check loads the library at run time: dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${VM415K_PKG_RUNTIME} (= ${VM415K_DEB_VERSION})")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "VM415K image sensor board self-test and bus-trace decoder
vm415k-check checks a board's sensor path without the ISP platform: the
i2c-dev node, the sensor's answer, the library's bring-up, the registers
it leaves behind and the per-frame exposure, gain and frame-length
writes, with a verdict, the fix to look for and an exit status.
vm415k-trace decodes the kernel's i2c trace of a running camera (tracefs
or trace-cmd) into what the sensor was told frame by frame, in the
sensor's terms, and checks it: the power-on sequence, failed transfers,
values the sensor cannot take, updates split over two bursts.")

include(CPack)
