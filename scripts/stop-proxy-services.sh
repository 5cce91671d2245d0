#!/bin/bash
# Stops the proxies Debian's packages start as services when they are installed
# (tinyproxy, danted, squid; microsocks comes without one), so that they do not
# keep their default ports. Only the process the service started goes, found by
# the pid file the service wrote, and only while that pid still runs the
# package's program, with no configuration of its own outside /etc, started no
# later than the pid file was written: the packages' own init scripts stop
# tinyproxy by name, which would end the proxies of a test run of another
# checkout going on meanwhile, and a pid left in a stale file may since have
# come round to such a proxy.
# SERVICE_ROOT (default /) is the folder holding the etc and run the services use.
set -uo pipefail

ROOT=${SERVICE_ROOT:-/}
ROOT=${ROOT%/}

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# The pid file a package's configuration names (an absolute path), else its default.
configured_pidfile() {  # <config> <key> <default>
  local value
  value=$(grep -i "^[[:space:]]*$2[[:space:]]" "$ROOT$1" 2>/dev/null | tail -n 1 | awk '{print $2}' | tr -d '"')
  case "$value" in
    /*) echo "$value" ;;
    *) echo "$3" ;;
  esac
}

# Ends the process of a pid file when it is still the service's program.
stop_by_pidfile() {  # <pid file> <program>
  local file=$ROOT$1 program=$2 pid exe arg started written boot ticks
  [ -r "$file" ] || return 0
  pid=$(head -c 32 "$file" | tr -dc '0-9')
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
  exe=$(sudo_ readlink "/proc/$pid/exe" 2>/dev/null) || return 0
  if [ "$exe" != "$program" ]; then
    echo "stop-proxy-services: $1 names pid $pid, which runs $exe, not $program: left alone"
    return 0
  fi
  while IFS= read -r -d '' arg; do
    case "$arg" in
      "$ROOT"/etc/* | /etc/*) ;;
      /*)
        if [ "$arg" != "$program" ]; then
          echo "stop-proxy-services: pid $pid of $1 runs with $arg, not the service's: left alone"
          return 0
        fi
        ;;
    esac
  done <"/proc/$pid/cmdline"
  # Its start (clock ticks after boot, field 22 of stat) against the file's time.
  ticks=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $20}')
  boot=$(awk '/^btime/ {print $2}' /proc/stat)
  started=$((boot + ticks / $(getconf CLK_TCK)))
  written=$(stat -c %Y "$file")
  if [ "$started" -gt $((written + 2)) ]; then
    echo "stop-proxy-services: pid $pid of $1 started after the file was written: left alone"
    return 0
  fi
  sudo_ kill "$pid" 2>/dev/null || true
  echo "stop-proxy-services: stopped $program (pid $pid of $1)"
}

stop_by_pidfile "$(configured_pidfile /etc/tinyproxy/tinyproxy.conf PidFile /run/tinyproxy/tinyproxy.pid)" \
  /usr/bin/tinyproxy
stop_by_pidfile /run/danted.pid /usr/sbin/danted
stop_by_pidfile "$(configured_pidfile /etc/squid/squid.conf pid_filename /run/squid.pid)" /usr/sbin/squid
exit 0
