# Cross-build for the camera's 32-bit ARM hard-float processor.
# ctest runs the ARM test programs under qemu-arm; "-L /" lets the emulated
# loader find both the cross sysroot and the armhf multiarch libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

find_program(VM415K_QEMU_ARM qemu-arm)
if(VM415K_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VM415K_QEMU_ARM};-L;/" CACHE STRING "Runs ARM programs" FORCE)
endif()

# GCC notes the AAPCS change of GCC 7 on every float-carrying record; irrelevant here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
