#!/usr/bin/env bash
# No path of the build machine is inside a deliverable: none of the folders
# given (the source tree, the build tree, libcrypto's cache, the home folder)
# appears among the file's strings.
#   paths.sh FILE FOLDER...
set -euo pipefail
file=$1
shift
[[ -s $file ]] || { echo "FAIL: no $file" >&2; exit 1; }
found=0
for folder in "$@"; do
  [[ -n $folder ]] || continue
  hits=$(strings -a "$file" | grep -F -- "$folder" | sort -u | head -n 5 || true)
  if [[ -n $hits ]]; then
    echo "FAIL: $file holds $folder:" >&2
    sed 's/^/  /' <<<"$hits" >&2
    found=1
  fi
done
(( found == 0 )) && echo "$(basename "$file"): none of $# build-machine folders inside"
exit "$found"
