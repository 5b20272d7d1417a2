#!/usr/bin/env bash
# The macOS bundle as a Mac would load it, checked with LLVM's Mach-O tools:
# a universal file of an x86_64 and an arm64 slice, each an MH_BUNDLE for
# macOS 11.0 and later with a valid code signature (its page hashes those of
# the slice, code_signature.py), needing libSystem alone and
# exporting FourDPackex alone, with MDC-2 linked in, no unwind information
# that a throw could need in the unrelocated __eh_frame; Info.plist beside
# it and the manifest in Contents/Resources, where the host reads it, and
# nothing else in Contents itself (a file there is unsealed in a signed
# application); none of the build machine's FOLDERs inside, and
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

# Each slice's signature is valid: its code directory covers the slice up to
# the signature, and every page hash is that of the page's bytes.
signatures=$(python3 "$source/tests/macos/code_signature.py" "$binary") || fail "code signature: $signatures"
echo "$signatures" >&2
for arch in x86_64 arm64; do
  grep -q "^$arch: code signature valid" <<<"$signatures" || fail "$arch: no valid code signature"
done

for arch in x86_64 arm64; do
  headers=$(llvm-objdump-14 --macho --private-headers --arch="$arch" "$binary")
  # The Mach header's line: magic, cpu type, subtype, capabilities, filetype, ...
  filetype=$(awk '/^ *MH_MAGIC_64/ { print $5; exit }' <<<"$headers")
  [[ $filetype == BUNDLE ]] || fail "$arch: filetype '$filetype', expected BUNDLE"
  build_version=$(grep -A6 'cmd LC_BUILD_VERSION' <<<"$headers" || true)
  grep -qE "^ *platform macos$" <<<"$build_version" || fail "$arch: not built for macOS: $build_version"
  grep -qE '^ *minos 11\.0$' <<<"$build_version" || fail "$arch: minimum system not 11.0: $build_version"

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
  # leaf functions (libcrypto's block and field functions use x29 and x30 as
  # ordinary registers; zig's memcpy), and three of zig's runtime, which the
  # loader leaves without a description. A function that calls nothing is
  # never in the middle of a call when a throw unwinds, and no throw passes
  # through __cxa_begin_catch, std::terminate (both noexcept) or
  # __dynamic_cast (which calls nothing that throws): those may defer, any
  # other fails by name.
  case $arch in x86_64) dwarf=4 call='^call' ;; arm64) dwarf=3 call='^blr?$' ;; esac
  # "start end" of each function in DWARF mode, the next function's start its end.
  deferred=$(llvm-objdump-14 --macho --unwind-info --arch="$arch" "$binary" |
    grep -oE 'function offset=0x[0-9a-f]+, encoding(\[[0-9]+\])?=0x[0-9a-f]{8}' |
    awk -v mode="$dwarf" '{ split($2, f, "[=,]"); e = substr($NF, length($NF) - 7); start[NR] = f[2]; mine[NR] = substr(e, 2, 1) == mode }
      END { for (i = 1; i <= NR; i++) if (mine[i]) print start[i], (i < NR ? start[i + 1] : start[i]) }')
  leaves=0 allowed=0
  if [[ -n $deferred ]]; then
    # Of each: its name, and how many calls it makes.
    work=$(mktemp -d)
    echo "$deferred" >"$work/deferred"
    llvm-nm-14 --arch="$arch" --defined-only "$binary" >"$work/symbols" 2>/dev/null || true
    llvm-objdump-14 --macho -d --arch="$arch" "$binary" >"$work/code"
    while read -r calls name; do
      case $name in
        ___cxa_begin_catch | __ZSt9terminatev | ___dynamic_cast) allowed=$((allowed + 1)) ;;
        *) if [[ $calls == 0 ]]; then leaves=$((leaves + 1))
           else fail "$arch: $name defers its unwind information to the unrelocated __eh_frame (DWARF mode)"; fi ;;
      esac
    done < <(awk -v call="$call" '
      function hex(t,   i, v) { t = tolower(t); gsub(/[ :]/, "", t); sub(/^0x/, "", t); v = 0
        for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1
        return v }
      FNR == 1 { file++ }
      file == 1 { r[++n] = hex($1); e[n] = hex($2); next }
      file == 2 { if (NF >= 3) name[hex($1)] = $3; next }
      /^ +[0-9a-f]+:\t/ {
        split($0, f, "\t"); a = hex(f[1])
        if (f[3] ~ call) for (i = 1; i <= n; i++) if (a >= r[i] && a < e[i]) c[i]++
      }
      END { for (i = 1; i <= n; i++) print c[i] + 0, ((r[i] in name) ? name[r[i]] : "the function at " r[i]) }
    ' "$work/deferred" "$work/symbols" "$work/code")
    rm -rf "$work"
  fi
  (( leaves + allowed == 0 )) || echo "$arch: $leaves leaf functions and $allowed of zig's runtime defer to __eh_frame" >&2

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
cmp -s "$bundle/Contents/Resources/manifest.json" "$source/plugin/manifest.json" || fail "manifest.json missing or stale"
loose=$(find "$bundle/Contents" -mindepth 1 -maxdepth 1 -type f ! -name Info.plist ! -name PkgInfo -printf '%f ')
[[ -z $loose ]] || fail "files in Contents beside Info.plist: $loose"

"$source/tests/deliverables/paths.sh" "$binary" "$@" || fail "build-machine paths inside"
# libcrypto's configuration folder is one where no file can be.
grep -qx '/dev/null/ssl' <<<"$(strings -a "$binary")" || fail "libcrypto's configuration folder is not /dev/null/ssl"

(( failures == 0 )) || exit 1
echo "macOS bundle: universal (x86_64, arm64), MH_BUNDLE for macOS 11.0, validly signed, libSystem only, exports _FourDPackex, MDC-2 linked in, compact unwind information for every function a throw can pass"
