# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# flavour, which std::thread and std::mutex need). Programs and tests run
# under Wine; libcrypto comes from scripts/build-openssl-windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthread go inside every file we make, so the
# plug-in, the command line and the tests need only DLLs that Windows ships.
foreach(_kind EXE SHARED MODULE)
  set(CMAKE_${_kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# libcrypto: the cache that scripts/build-openssl-windows keeps outside the
# checkout (its openssl-mingw64 link names the build for the installed version).
if(NOT OPENSSL_ROOT_DIR)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(_cache $ENV{XDG_CACHE_HOME})
  else()
    set(_cache $ENV{HOME}/.cache)
  endif()
  set(OPENSSL_ROOT_DIR ${_cache}/pellwick/openssl-mingw64 CACHE PATH "Cross-built OpenSSL for Windows")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${OPENSSL_ROOT_DIR})

# Wine runs what the build makes: test discovery, ctest, custom commands.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
