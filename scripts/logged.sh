# shellcheck shell=bash
# Sourced by the scripts that build quietly. logged LOG CMD...: runs CMD with
# its output appended to LOG, so a failure shows its cause (the compiler's
# message) rather than only the build tool's last line: on failure the tail of
# LOG goes to stderr and CMD's status is returned.
logged() {
  local log=$1 rc=0
  shift
  mkdir -p "$(dirname "$log")"
  "$@" >>"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "failed (status $rc): $*" >&2
    echo "---- last lines of $log ----" >&2
    tail -n "${LOGGED_TAIL:-40}" "$log" >&2
    echo "----" >&2
  fi
  return "$rc"
}
