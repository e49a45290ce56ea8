# shellcheck shell=bash
# Sourced by the scripts: what they share.
#
#   kestrani_build DIR [CMAKE_OPTION...] [-- TARGET...]
#       configures the project in DIR with the options (quietly) and builds the targets named
#       (all when none), with as many jobs as the machine has processors. Warnings are errors
#       (-DKESTRANI_WERROR=ON) when KESTRANI_WERROR=1 is in the environment, as scripts/test
#       sets it; otherwise they are not, whatever an earlier run left in DIR's cache.
#   kestrani_start_helper LOG PATTERN COMMAND [ARG...]
#       starts the command in the background with its output in LOG and waits (at most ten
#       seconds) until a line of LOG matches the grep pattern. Its process id is then in
#       KESTRANI_HELPER_PID; fails, showing LOG, when the command ended or never printed it.
#   step TEXT...
#       prints a heading for the next step, with the seconds since the script started.
#   fail TEXT...
#       reports one failure on standard error and counts it in KESTRANI_FAILURES; a stage
#       ends with kestrani_finish NAME, which says how many there were and sets the status.

kestrani_jobs() { nproc 2>/dev/null || echo 2; }

kestrani_build() {
  local dir=$1
  shift
  local options=() targets=() werror=OFF
  [ "${KESTRANI_WERROR:-0}" = 1 ] && werror=ON
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    options+=("$1")
    shift
  done
  [ $# -gt 0 ] && shift
  local target
  for target in "$@"; do targets+=(--target "$target"); done
  cmake -S . -B "$dir" -DKESTRANI_WERROR="$werror" "${options[@]}" >/dev/null
  cmake --build "$dir" -j"$(kestrani_jobs)" "${targets[@]}"
}

kestrani_start_helper() {
  local log=$1 pattern=$2
  shift 2
  "$@" >"$log" 2>&1 &
  KESTRANI_HELPER_PID=$!
  local tries=0
  until grep -q -- "$pattern" "$log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$KESTRANI_HELPER_PID" 2>/dev/null; then
      echo "$(basename "$0"): $* did not start" >&2
      cat "$log" >&2
      return 1
    fi
    sleep 0.05
  done
}

step() { printf '\n== %s (at %d s)\n' "$*" "$SECONDS"; }

KESTRANI_FAILURES=0
fail() {
  echo "FAIL: $*" >&2
  KESTRANI_FAILURES=$((KESTRANI_FAILURES + 1))
}

# kestrani_finish NAME: the last line of a stage; non-zero when anything failed.
kestrani_finish() {
  echo
  if [ "$KESTRANI_FAILURES" -ne 0 ]; then
    echo "$1: $KESTRANI_FAILURES failure(s)" >&2
    return 1
  fi
  echo "$1: all passed"
}
