# Runs after CPack has written the packages (CPACK_POST_BUILD_SCRIPTS): puts
# each debug-symbol package in the shape Debian's own have. CPack lists its
# files in md5sums under the staging folder's absolute path, and gives it no
# documentation folder; here the paths become relative to the root and
# /usr/share/doc/<package>-dbgsym a link to the package's own folder, whose
# copyright and changelog cover it (it depends on that exact version).
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(file ${CPACK_PACKAGE_FILES})
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "^(.+)-dbgsym_.*\\.ddeb$")
    continue()
  endif()
  set(owner ${CMAKE_MATCH_1})
  set(root ${CPACK_TOPLEVEL_DIRECTORY}/finish-${owner}-dbgsym)
  file(REMOVE_RECURSE ${root})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${file} ${root} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${file} failed")
  endif()
  file(STRINGS ${root}/DEBIAN/md5sums lines)
  set(fixed "")
  foreach(line ${lines})
    string(REGEX REPLACE "^([0-9a-f]+)  .*/(usr/lib/debug/.*)$" "\\1  \\2" line "${line}")
    string(APPEND fixed "${line}\n")
  endforeach()
  file(WRITE ${root}/DEBIAN/md5sums "${fixed}")
  file(MAKE_DIRECTORY ${root}/usr/share/doc)
  file(CREATE_LINK ${owner} ${root}/usr/share/doc/${owner}-dbgsym SYMBOLIC)
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group --build ${root} ${file} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${file} failed")
  endif()
  file(REMOVE_RECURSE ${root})
endforeach()
