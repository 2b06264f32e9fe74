# Runs after CPack has written the packages (CPACK_POST_BUILD_SCRIPTS): gives
# each package the Multi-Arch field its component asks for with
# CPACK_DEBIAN_<COMPONENT>_PACKAGE_MULTIARCH, which CPack 3.25 does not write
# itself. Without it dpkg cannot hold the amd64 and armhf library side by
# side: installing the second crossgrades the first. The debug package of a
# Multi-Arch: same package is Multi-Arch: same too (its files lie under the
# binaries' build ids, apart per architecture). A control file that already
# has the field (a CPack that writes it) is left as it is.
find_program(DPKG_DEB dpkg-deb REQUIRED)

# The Multi-Arch value of a package name, empty where none is asked for.
function(vm415k_multi_arch_of package out)
  set(value "")
  set(owner ${package})
  set(debug OFF)
  if(package MATCHES "^(.+)-dbgsym$")
    set(owner ${CMAKE_MATCH_1})
    set(debug ON)
  endif()
  foreach(comp DEB_RUNTIME DEB_DEVELOPMENT TOOLS)
    if(CPACK_DEBIAN_${comp}_PACKAGE_NAME STREQUAL owner)
      set(value "${CPACK_DEBIAN_${comp}_PACKAGE_MULTIARCH}")
    endif()
  endforeach()
  if(debug AND NOT value STREQUAL "same")
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

foreach(file ${CPACK_PACKAGE_FILES})
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "^([^_]+)_")
    continue()
  endif()
  vm415k_multi_arch_of(${CMAKE_MATCH_1} value)
  if(value STREQUAL "")
    continue()
  endif()
  if(NOT value MATCHES "^(same|foreign|allowed)$")
    message(FATAL_ERROR "${name}: Multi-Arch '${value}' is none of same, foreign, allowed")
  endif()
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/multi-arch-${name})
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${file} ${root} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${file} failed")
  endif()
  file(READ ${root}/DEBIAN/control control)
  if(NOT control MATCHES "(^|\n)Multi-Arch:")
    # Beside Architecture, where Debian's own tools put it.
    string(REGEX REPLACE "(^|\n)(Architecture: [^\n]*\n)" "\\1\\2Multi-Arch: ${value}\n" fixed "${control}")
    if(fixed STREQUAL control)
      message(FATAL_ERROR "${name}: its control file has no Architecture field")
    endif()
    file(WRITE ${root}/DEBIAN/control "${fixed}")
    execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${root} ${file} RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-deb --build ${file} failed")
    endif()
  endif()
  file(REMOVE_RECURSE ${root})
endforeach()
