#!/usr/bin/env bash
# The macOS bundle as a Mac would load it, checked with LLVM's Mach-O tools:
# a universal file of an x86_64 and an arm64 slice, each an MH_BUNDLE for
# macOS 11.0 and later with a code signature, needing libSystem alone and
# exporting FourDPackex alone, with MDC-2 linked in, no function's unwind
# information in the unrelocated __eh_frame; Info.plist and the
# manifest beside it; none of the build machine's FOLDERs inside, and
# libcrypto's configuration folder one where no file can be.
#   bundle_structure.sh BUNDLE SOURCE_DIR FOLDER...
set -euo pipefail
bundle=$1 source=$2
shift 2
binary=$bundle/Contents/MacOS/pellwick
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[[ -f $binary ]] || { echo "FAIL: no $binary" >&2; exit 1; }
archs=$(llvm-lipo-14 -archs "$binary" | xargs)
[[ $archs == "x86_64 arm64" ]] || fail "architectures: '$archs', expected 'x86_64 arm64'"

for arch in x86_64 arm64; do
  headers=$(llvm-objdump-14 --macho --private-headers --arch="$arch" "$binary")
  # The Mach header's line: magic, cpu type, subtype, capabilities, filetype, ...
  filetype=$(awk '/^ *MH_MAGIC_64/ { print $5; exit }' <<<"$headers")
  [[ $filetype == BUNDLE ]] || fail "$arch: filetype '$filetype', expected BUNDLE"
  build_version=$(grep -A6 'cmd LC_BUILD_VERSION' <<<"$headers" || true)
  grep -qE "^ *platform macos$" <<<"$build_version" || fail "$arch: not built for macOS: $build_version"
  grep -qE '^ *minos 11\.0$' <<<"$build_version" || fail "$arch: minimum system not 11.0: $build_version"
  grep -q 'cmd LC_CODE_SIGNATURE' <<<"$headers" || fail "$arch: no code signature"

  dylibs=$(llvm-objdump-14 --macho --dylibs-used --arch="$arch" "$binary" | tail -n +2 | awk '{ print $1 }')
  [[ $dylibs == /usr/lib/libSystem.B.dylib ]] || fail "$arch: libraries used: $(echo $dylibs)"

  exports=$(llvm-objdump-14 --macho --exports-trie --arch="$arch" "$binary" | awk 'NF { print $NF }' | grep -v ':$' || true)
  [[ $exports == _FourDPackex ]] || fail "$arch: exports: $(echo $exports)"

  # No function defers to __eh_frame (compact unwind's DWARF mode: 0x04000000
  # on x86_64, 0x03000000 on arm64): ld64.lld-14 leaves the slices' __eh_frame
  # unrelocated, so an exception unwinding through such a function would read
  # garbage on a Mac (and the tests' Mach-O loader refuses the slice). On arm64
  # clang picks DWARF mode for a function that saves x29 and x30 without
  # making x29 its frame pointer (zig omits frame pointers; Apple's arm64 ABI
  # wants them) or that sets its frame up after an early return: the plug-in's
  # objects keep frame records (cmake/macos/Bundle.cmake), libcrypto too and
  # is built without shrink-wrapping (scripts/build-openssl). What remains are
  # leaf functions of libcrypto that use x29 and x30 as ordinary registers, and
  # four functions of zig's runtime (memcpy, __dynamic_cast, __cxa_begin_catch,
  # std::terminate), which the loader leaves without a description.
  case $arch in x86_64) dwarf=4 ;; arm64) dwarf=3 ;; esac
  deferred=$(llvm-objdump-14 --macho --unwind-info --arch="$arch" "$binary" |
    grep -oE 'function offset=0x[0-9a-f]+, encoding(\[[0-9]+\])?=0x[0-9a-f]{8}' |
    awk -v mode="$dwarf" '{ e = substr($NF, length($NF) - 7); if (substr(e, 2, 1) == mode) n++ } END { print n + 0 }')
  [[ $deferred == 0 ]] || fail "$arch: $deferred functions' compact unwind entries defer to the unrelocated __eh_frame (DWARF mode)"

  # MDC-2 is linked in (digest code 6), not only present in the library.
  symbols=$(llvm-nm-14 --arch="$arch" "$binary" 2>/dev/null || true)
  grep -q ' _MDC2_Update$' <<<"$symbols" || fail "$arch: no MDC-2 in the slice"
done

plist=$bundle/Contents/Info.plist
for pair in CFBundleExecutable=pellwick CFBundlePackageType=BNDL CFBundleIdentifier=org.pellwick.plugin; do
  key=${pair%%=*} value=${pair#*=}
  grep -A1 "<key>$key</key>" "$plist" | grep -q "<string>$value</string>" || fail "Info.plist: $key is not $value"
done
grep -A1 '<key>CFBundleVersion</key>' "$plist" | grep -qE '<string>[0-9]+(\.[0-9]+)*</string>' ||
  fail "Info.plist: no version"
cmp -s "$bundle/Contents/manifest.json" "$source/plugin/manifest.json" || fail "manifest.json missing or stale"

"$source/tests/deliverables/paths.sh" "$binary" "$@" || fail "build-machine paths inside"
# libcrypto's configuration folder is one where no file can be.
grep -qx '/dev/null/ssl' <<<"$(strings -a "$binary")" || fail "libcrypto's configuration folder is not /dev/null/ssl"

(( failures == 0 )) || exit 1
echo "macOS bundle: universal (x86_64, arm64), MH_BUNDLE for macOS 11.0, signed, libSystem only, exports _FourDPackex, MDC-2 linked in, compact unwind information only"
