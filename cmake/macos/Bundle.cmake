# The macOS plug-in (included by plugin/CMakeLists.txt under the zig-macos
# toolchain): the plug-in's sources compiled once per architecture, each
# slice linked by ld64.lld-14 as an MH_BUNDLE that exports FourDPackex alone
# and needs only libSystem, without debug information (zig's runtime
# archives carry some, with this machine's paths), signed ad hoc, the slices joined by llvm-lipo-14
# into pellwick.bundle/Contents/MacOS/pellwick beside Info.plist, the
# manifest in Contents/Resources. Text conversions are the portable ones (TextConversion_icu.cpp,
# which follows the macOS rules and needs only ICU's header macros); the
# operations that need Apple's frameworks are not built (docs/architecture.md).

# ICU's headers alone, without the rest of this machine's /usr/include.
set(_icu ${CMAKE_BINARY_DIR}/icu-include)
if(NOT EXISTS /usr/include/unicode/utf8.h)
  message(FATAL_ERROR "ICU headers not found in /usr/include/unicode (apt-get install libicu-dev)")
endif()
file(MAKE_DIRECTORY ${_icu})
file(CREATE_LINK /usr/include/unicode ${_icu}/unicode SYMBOLIC)

# zig's libSystem stub for macOS 11, where ld64.lld looks for it.
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/zig --path OUTPUT_VARIABLE _zig OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
set(_sdk ${CMAKE_BINARY_DIR}/macos-sdk)
configure_file(${_zig}/lib/libc/darwin/libSystem.11.tbd ${_sdk}/usr/lib/libSystem.tbd COPYONLY)

set(_contents ${PELLWICK_BUNDLE_DIR}/Contents)
set(_slices)
foreach(_arch IN LISTS PELLWICK_MACOS_ARCHES)
  set(_triple ${PELLWICK_MACOS_ZIG_ARCH_${_arch}}-macos.${PELLWICK_MACOS_MIN})
  set(_ssl ${PELLWICK_MACOS_OPENSSL_${_arch}})
  if(NOT EXISTS ${_ssl}/lib/libcrypto.a)
    message(FATAL_ERROR "no libcrypto for macOS ${_arch} in ${_ssl} (scripts/build-openssl macos-${_arch})")
  endif()
  # zig builds these on first use for each architecture.
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/zig-runtime ${_triple} OUTPUT_VARIABLE _runtime
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" _runtime "${_runtime}")

  set(_objects pellwick_objects_${_arch})
  add_library(${_objects} OBJECT ${PELLWICK_PLUGIN_SOURCES})
  # The last -target wins over the toolchain's. zig writes debug information
  # (with this machine's paths, which the linker would carry on) unless told not to.
  target_compile_options(${_objects} PRIVATE -target ${_triple} -g0)
  if(_arch STREQUAL "arm64")
    # Apple's arm64 convention: x29 always addresses a valid frame record.
    # zig's optimised builds leave it out, and a function that saves the link
    # register without one has no compact unwind encoding: it defers to
    # __eh_frame, which ld64.lld-14 leaves unrelocated: on a Mac a throw
    # through one (PluginMain, whose handler catches every throw, among them)
    # would end in terminate.
    target_compile_options(${_objects} PRIVATE -fno-omit-frame-pointer)
  endif()
  target_include_directories(${_objects} PRIVATE ${PELLWICK_KIT_DIR} ${PELLWICK_PLUGIN_INCLUDE_DIRS}
    ${PROJECT_SOURCE_DIR}/facts)
  target_include_directories(${_objects} SYSTEM PRIVATE ${_ssl}/include ${_icu})
  target_compile_definitions(${_objects} PRIVATE OPENSSL_API_COMPAT=0x10100000L OPENSSL_SUPPRESS_DEPRECATED)
  set_target_properties(${_objects} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(_slice ${CMAKE_BINARY_DIR}/slices/pellwick-${_arch})
  add_custom_command(OUTPUT ${_slice}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/slices
    COMMAND ${PELLWICK_LD64} -bundle -arch ${_arch} -platform_version macos ${PELLWICK_MACOS_MIN} ${PELLWICK_MACOS_MIN}
            -syslibroot ${_sdk} -exported_symbol _FourDPackex -dead_strip -S -adhoc_codesign
            -o ${_slice} $<TARGET_OBJECTS:${_objects}> ${_ssl}/lib/libcrypto.a ${_runtime} -lSystem
    DEPENDS ${_objects} $<TARGET_OBJECTS:${_objects}> ${_ssl}/lib/libcrypto.a
    COMMAND_EXPAND_LISTS
    COMMENT "Linking the macOS ${_arch} slice")
  list(APPEND _slices ${_slice})
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${_contents}/Info.plist @ONLY)
add_custom_command(OUTPUT ${_contents}/MacOS/pellwick
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_contents}/MacOS
  COMMAND ${PELLWICK_LIPO} -create ${_slices} -output ${_contents}/MacOS/pellwick
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/plugin/manifest.json ${_contents}/Resources/manifest.json
  # Where an older build put it: a file in Contents itself is unsealed in a signed application.
  COMMAND ${CMAKE_COMMAND} -E rm -f ${_contents}/manifest.json
  DEPENDS ${_slices} ${PROJECT_SOURCE_DIR}/plugin/manifest.json
  COMMENT "Joining the slices into the universal bundle")
add_custom_target(pellwick_plugin ALL DEPENDS ${_contents}/MacOS/pellwick)
