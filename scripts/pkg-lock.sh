# Sourced by the setup scripts. A fresh machine's first minutes often run
# automatic updates that hold the package manager's locks: a command that
# fails on a held lock is run again once the lock is free, for at most
# PKG_LOCK_WAIT seconds (default 900), with a line saying what it waits for.
# Any other failure ends at once with the command's own output.

pkg_locked() { grep -Eq 'Could not get lock|Unable to acquire the dpkg frontend lock|dpkg frontend lock was locked|lock was locked by another process' "$1"; }

# pkg_run COMMAND...: runs the command (as root, through sudo when needed).
pkg_run() {
  local out rc waited=0 limit=${PKG_LOCK_WAIT:-900} said=
  out=$(mktemp)
  while :; do
    set +e
    if [ -z "$said" ]; then
      if [ "$(id -u)" = 0 ]; then "$@" 2>&1; else sudo "$@" 2>&1; fi | tee "$out"
      rc=${PIPESTATUS[0]}
    else
      # while waiting, the repeated lock errors are not shown
      if [ "$(id -u)" = 0 ]; then "$@" >"$out" 2>&1; else sudo "$@" >"$out" 2>&1; fi
      rc=$?
      [ "$rc" != 0 ] && pkg_locked "$out" || cat "$out"
    fi
    set -e
    if [ "$rc" = 0 ] || ! pkg_locked "$out"; then rm -f "$out"; return "$rc"; fi
    if [ "$waited" -ge "$limit" ]; then
      echo "the package manager's lock is still held after ${limit} s; giving up (PKG_LOCK_WAIT sets the limit)" >&2
      rm -f "$out"; return "$rc"
    fi
    [ -n "$said" ] || { echo "another program holds the package manager's lock (automatic updates?): waiting for it, at most ${limit} s"; said=1; }
    sleep 5; waited=$((waited + 5))
  done
}
