# Cross build for aarch64 Linux with Debian's cross compilers; programs and
# tests run under qemu-user (scripts/qemu-run). libcrypto and ICU are
# Debian's arm64 packages, unpacked by scripts/sysroot-arm64 into a folder of
# the cache outside the checkout.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(_triple aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${_triple}-gcc)
set(CMAKE_CXX_COMPILER ${_triple}-g++)

if(NOT PELLWICK_ARM64_SYSROOT)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/sysroot-arm64 --prefix
    OUTPUT_VARIABLE _sysroot OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "no arm64 libraries: run scripts/sysroot-arm64 first")
  endif()
  set(PELLWICK_ARM64_SYSROOT ${_sysroot} CACHE PATH "Debian's arm64 libcrypto and ICU, unpacked")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${PELLWICK_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_ROOT_DIR ${PELLWICK_ARM64_SYSROOT}/usr)
# Debian keeps libcrypto's configuration header in the folder of the
# architecture, which the cross compiler does not search in this folder.
foreach(_lang C CXX)
  set(CMAKE_${_lang}_FLAGS_INIT "-isystem ${PELLWICK_ARM64_SYSROOT}/usr/include/${_triple}")
endforeach()
# ICU's pkg-config file, with its folders inside the unpacked packages.
set(ENV{PKG_CONFIG_LIBDIR} ${PELLWICK_ARM64_SYSROOT}/usr/lib/${_triple}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${PELLWICK_ARM64_SYSROOT})
# The programs find the libraries through qemu's root (scripts/qemu-run),
# so no folder of this machine goes into a file as its run path.
set(CMAKE_SKIP_RPATH TRUE)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-run)
