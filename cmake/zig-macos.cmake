# Cross build of the macOS plug-in (a universal bundle, x86_64 and arm64,
# macOS 11 and later) with the pinned zig (scripts/zig) as compiler, LLVM's
# ld64.lld-14 as linker and llvm-lipo-14 to join the two slices. Nothing
# built here runs on this machine; the bundle is checked for its structure.
# zig's own linker cannot make a Mach-O bundle, so the plug-in is compiled
# with zig and linked by plugin/CMakeLists.txt, once per architecture.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)          # Darwin 20: macOS 11
set(CMAKE_SYSTEM_PROCESSOR x86_64)    # for CMake's checks; both slices are built

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/macos/zig-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/macos/zig-c++)
set(CMAKE_C_FLAGS_INIT "-target x86_64-macos.11.0")
set(CMAKE_CXX_FLAGS_INIT "-target x86_64-macos.11.0")
# CMake's compiler checks would link a program with zig; compiling is enough.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)

# The architectures of the bundle, with zig's name of each.
set(PELLWICK_MACOS_ARCHES x86_64 arm64)
set(PELLWICK_MACOS_ZIG_ARCH_x86_64 x86_64)
set(PELLWICK_MACOS_ZIG_ARCH_arm64 aarch64)
set(PELLWICK_MACOS_MIN 11.0)

find_program(PELLWICK_LD64 ld64.lld-14 REQUIRED)
find_program(PELLWICK_LIPO llvm-lipo-14 REQUIRED)

# libcrypto per architecture: the cache that scripts/build-openssl keeps
# outside the checkout (its openssl-darwin64-* links name the builds for
# the installed version).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_cache $ENV{XDG_CACHE_HOME}/pellwick)
else()
  set(_cache $ENV{HOME}/.cache/pellwick)
endif()
set(PELLWICK_MACOS_CACHE ${_cache} CACHE INTERNAL "zig and libcrypto for macOS")
# The arm64 one is built with frame records (scripts/build-openssl). Plain
# variables, so that a build folder configured before names no older build.
set(PELLWICK_MACOS_OPENSSL_x86_64 ${_cache}/openssl-darwin64-x86_64)
set(PELLWICK_MACOS_OPENSSL_arm64 ${_cache}/openssl-darwin64-arm64-frames)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
