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
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
  pkg_check_modules(VIPS IMPORTED_TARGET vips-cpp)
endif()
if(PELLWICK_TESTS AND WIN32)
  # Debian's libgtest-dev is built for Linux only; its googletest source
  # package is built here for the target instead. Our warning flags are not
  # its concern.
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
  # Listing the tests means starting each program under Wine; done when ctest
  # runs rather than after every link.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
elseif(PELLWICK_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
