# vm415k_gzip(<in> <out>): compresses a file at configure time as Debian does
# it, gzip -9n (no name, no time stamp), so that the same text gives the same
# bytes on every architecture and in every build.
include_guard(GLOBAL)
find_program(VM415K_GZIP gzip REQUIRED)
function(vm415k_gzip in out)
  execute_process(COMMAND ${VM415K_GZIP} -9nc ${in} OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${in} failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
endfunction()
