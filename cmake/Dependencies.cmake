# Libraries come from the system (Debian packages), or for the Windows and
# macOS builds from the cross-built OpenSSL that scripts/build-openssl caches
# (for macOS, one per architecture: plugin/CMakeLists.txt).
if(APPLE)
  return()
endif()
if(WIN32)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
endif()
find_package(OpenSSL 3.0 REQUIRED COMPONENTS Crypto)
if(WIN32)
  # What a static libcrypto needs from Windows: sockets for BIO, the
  # certificate store, and the system random generator.
  set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt advapi32 user32)
endif()
find_package(Threads REQUIRED)
# nlohmann-json (header-only) for the host's manifest reader. Debian's package
# is found for a cross build too; only its own folder of headers is put on the
# include path, as the machine's /usr/include is no Windows header folder.
find_path(PELLWICK_NLOHMANN_JSON nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(_json_include ${CMAKE_BINARY_DIR}/nlohmann-json/include)
  file(MAKE_DIRECTORY ${_json_include})
  file(CREATE_LINK ${PELLWICK_NLOHMANN_JSON}/nlohmann ${_json_include}/nlohmann SYMBOLIC)
  set(PELLWICK_NLOHMANN_JSON ${_json_include})
endif()
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  if(PELLWICK_VIPS)
    pkg_check_modules(VIPS IMPORTED_TARGET vips-cpp)
  endif()
endif()
if(PELLWICK_TESTS AND CMAKE_CROSSCOMPILING)
  # Debian's libgtest-dev is built for this machine only; its googletest
  # source package is built here for the target instead. Our warning flags
  # are not its concern.
  set(PELLWICK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
  if(NOT EXISTS ${PELLWICK_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${PELLWICK_GTEST_SOURCE} (apt-get install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  get_directory_property(_pellwick_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  add_subdirectory(${PELLWICK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_pellwick_options}")
  include(GoogleTest)
  # Listing the tests means starting each program under the emulator (Wine,
  # qemu); done when ctest runs rather than after every link.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
elseif(PELLWICK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
