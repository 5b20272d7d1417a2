# shellcheck shell=bash
# What the scripts share, sourced by them and by ./pellwick:
#   . "$root/scripts/lib.sh"
# Shell built-ins only outside the functions: ./pellwick sources this on
# every run.

# The cache outside the checkout, shared by every checkout of this machine:
# the pinned zig and its own cache, libcrypto per target, the Wine prefix.
# shellcheck disable=SC2034  # read by the scripts that source this
pellwick_cache=${XDG_CACHE_HOME:-$HOME/.cache}/pellwick

# The parallel jobs of builds and test runs: PELLWICK_JOBS, or every
# processor this process may use.
pellwick_jobs() { printf '%s\n' "${PELLWICK_JOBS:-$(nproc)}"; }

# Makes a folder of the cache once, however many callers arrive at the same
# time (parallel compiler runs, parallel tests):
#   pellwick_once DIR MARK COMMAND [ARGS...]
# runs COMMAND when DIR/MARK is missing, holding the lock DIR.lock, so that
# one caller does the work and the others wait for it and find it done.
# COMMAND leaves DIR/MARK when DIR is complete. Answers COMMAND's status, 0
# when there was nothing to do. Under `set -e` a failing COMMAND ends the
# script, which gives up the lock.
pellwick_once() {
  local dir=$1 mark=$2 lock rc=0
  shift 2
  [[ -f $dir/$mark ]] && return 0
  [[ $dir != */* ]] || mkdir -p "${dir%/*}"
  exec {lock}>"$dir.lock"
  flock "$lock"
  if [[ ! -f $dir/$mark ]]; then
    "$@"
    rc=$?
  fi
  exec {lock}>&-
  return "$rc"
}
