# vm415k_bus_test_setup(<target>): a test program that runs on the emulated
# i2c-dev bus. It links the bus, and ctest (test discovery included) starts it
# under the umockdev preload: natively through run_on_bus.sh (umockdev-wrapper),
# for ARM under qemu-arm with the armhf preload library.

set(VM415K_UMOCKDEV_ARMHF_PRELOAD
  /opt/vm415k/umockdev-armhf/usr/lib/arm-linux-gnueabihf/libumockdev-preload.so.0
  CACHE FILEPATH "umockdev's preload library for armhf (unpacked by tools/setup.sh)")

function(vm415k_bus_test_setup target)
  target_link_libraries(${target} PRIVATE vm415k_sim_bus)
  if(CMAKE_CROSSCOMPILING)
    if(NOT EXISTS ${VM415K_UMOCKDEV_ARMHF_PRELOAD})
      message(FATAL_ERROR "${target}: ${VM415K_UMOCKDEV_ARMHF_PRELOAD} is missing; run tools/setup.sh")
    endif()
    find_program(VM415K_QEMU_ARM_BUS qemu-arm REQUIRED)
    set(launcher ${VM415K_QEMU_ARM_BUS} -L / -E LD_PRELOAD=${VM415K_UMOCKDEV_ARMHF_PRELOAD})
  else()
    find_program(VM415K_UMOCKDEV_WRAPPER umockdev-wrapper REQUIRED)
    set(launcher /bin/sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_on_bus.sh ${VM415K_UMOCKDEV_WRAPPER})
  endif()
  # gtest_discover_tests takes the launcher from this property, for the
  # discovery run and for every test it adds, on a native build too.
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
endfunction()
