#!/bin/bash
# Stops the proxies Debian's packages start as services when they are installed
# (tinyproxy, danted, squid; microsocks comes without one), so that they do not
# keep their default ports. Only the process the service manager started goes:
# the packages' own init scripts stop tinyproxy by name, and danted writes its
# default pid file whoever starts it, so the proxies of another checkout's test
# run going on meanwhile can be named by the services' pid files, and a pid left
# in a stale file may since have come round to such a proxy. The process a pid
# file names is the service's only when all of these hold, else it is left
# alone:
#  - it runs the package's program;
#  - where systemd runs, it is the unit's main process (the manager's own
#    record); everywhere its parent is pid 1 (systemd starts the service
#    itself; the init script's start leaves it daemonized, reparented to init);
#  - its arguments are only those the service's start passes (no others at all),
#    and the configuration they name (else the program's default) is the
#    service's file, by the very name the start passes and as the process opens
#    it (its own root and mounts); danted's pid file option, likewise, names
#    this pid file. The starts pass no other name for it: a relative path (a
#    daemon's working directory is not the one it read its file from) or a
#    symbolic link, even to the service's own file, is another run's;
#  - it started no later than the pid file was written.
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

# Whether an absolute path a process uses is <file>: a name on its command line
# by that very name (another name of the file, a link, is no name the service's
# start passes), the program's default by its file (/var/run is /run); and the
# same file as the process itself opens it (through its own root), since a
# process in another mount namespace or a chroot reads its own file under the
# same name.
names_file() {  # <pid> <path> <file> <given: 1 when on its command line>
  if [ "$4" = 1 ]; then
    [ "$2" = "$3" ] || return 1
  else
    [ "$(realpath -m -- "$2")" = "$(realpath -m -- "$3")" ] || return 1
  fi
  sudo_ test "/proc/$1/root$2" -ef "$3"
}

# The main process of a systemd unit, where systemd is the service manager of
# the root the services use; empty elsewhere.
unit_main_pid() {  # <unit>
  [ -z "$ROOT" ] && [ -d /run/systemd/system ] || return 0
  systemctl show -p MainPID --value "$1" 2>/dev/null || echo 0
}

# Ends the process of a pid file when it is the one the service manager started.
# <letters> are the options without a value the service's start may pass, <long>
# the long ones; <config option> and <pid option> take a value, joined or as the
# next argument; "-" for none. <default config> is also the service's file.
stop_by_pidfile() {  # <pid file> <program> <letters> <long> <config option> <default config> <pid option> <default pid file> <unit>
  local name=$1 file=$ROOT$1 program=$2 letters=$3 long=$4 copt=$5 config=$6 popt=$7 pidpath=$8
  local pid exe parent arg rest letter i started written boot ticks stat main cgiven=0 pgiven=0
  local -a argv
  [ -r "$file" ] || return 0
  pid=$(head -c 32 "$file" | tr -dc '0-9')
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 0
  exe=$(sudo_ readlink "/proc/$pid/exe" 2>/dev/null) || return 0
  if [ "$exe" != "$program" ]; then
    echo "stop-proxy-services: $name names pid $pid, which runs $exe, not $program: left alone"
    return 0
  fi
  stat=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || return 0
  main=$(unit_main_pid "$9")
  if [ -n "$main" ] && [ "$main" != "$pid" ]; then
    echo "stop-proxy-services: pid $pid of $name is not the main process of $9 (that is ${main}): left alone"
    return 0
  fi
  parent=$(awk '{print $2}' <<<"$stat")
  if [ "$parent" != 1 ]; then
    echo "stop-proxy-services: pid $pid of $name was started by pid $parent, not by the service manager: left alone"
    return 0
  fi
  mapfile -d '' argv <"/proc/$pid/cmdline" || return 0
  i=1
  while [ "$i" -lt "${#argv[@]}" ]; do
    arg=${argv[i]}
    i=$((i + 1))
    if [ "$long" != - ] && [ "$arg" = "$long" ]; then
      continue
    fi
    case "$arg" in
      -[!-]*) rest=${arg#-} ;;
      *)
        echo "stop-proxy-services: pid $pid of $name runs with $arg, which the service does not pass: left alone"
        return 0
        ;;
    esac
    while [ -n "$rest" ]; do
      letter=${rest:0:1}
      rest=${rest:1}
      if [ "$letter" != - ] && { [ "$letter" = "$copt" ] || [ "$letter" = "$popt" ]; }; then
        if [ -z "$rest" ]; then
          if [ "$i" -ge "${#argv[@]}" ]; then
            echo "stop-proxy-services: pid $pid of $name runs with -$letter and no value: left alone"
            return 0
          fi
          rest=${argv[i]}
          i=$((i + 1))
        fi
        if [ "$letter" = "$copt" ]; then config=$rest cgiven=1; else pidpath=$rest pgiven=1; fi
        rest=
      elif [ "$letter" = - ] || [ "${letters#*"$letter"}" = "$letters" ]; then
        echo "stop-proxy-services: pid $pid of $name runs with $arg, which the service does not pass: left alone"
        return 0
      fi
    done
  done
  case "$config" in
    /*) ;;
    *)
      echo "stop-proxy-services: pid $pid of $name reads $config, a relative path the service never passes: left alone"
      return 0
      ;;
  esac
  if ! names_file "$pid" "$config" "$ROOT$6" "$cgiven"; then
    echo "stop-proxy-services: pid $pid of $name reads $config, not the service's configuration by its name: left alone"
    return 0
  fi
  if [ "$popt" != - ]; then
    case "$pidpath" in
      /*) ;;
      *)
        echo "stop-proxy-services: pid $pid of $name writes its pid to $pidpath, a relative path the service never passes: left alone"
        return 0
        ;;
    esac
    if ! names_file "$pid" "$pidpath" "$file" "$pgiven"; then
      echo "stop-proxy-services: pid $pid of $name writes its pid to $pidpath, not to $name: left alone"
      return 0
    fi
  fi
  # Its start (clock ticks after boot, field 22 of stat) against the file's time.
  ticks=$(awk '{print $20}' <<<"$stat")
  boot=$(awk '/^btime/ {print $2}' /proc/stat)
  started=$((boot + ticks / $(getconf CLK_TCK)))
  written=$(stat -c %Y "$file")
  if [ "$started" -gt $((written + 2)) ]; then
    echo "stop-proxy-services: pid $pid of $name started after the file was written: left alone"
    return 0
  fi
  sudo_ kill "$pid" 2>/dev/null || true
  echo "stop-proxy-services: stopped $program (pid $pid of $name)"
}

# What each package's service passes: tinyproxy's init script "-c <config>" (its
# unit "-d" and the same), danted's "-D" (its unit nothing), squid's "-YC -f
# <config>" (its unit "--foreground -sYC").
stop_by_pidfile "$(configured_pidfile /etc/tinyproxy/tinyproxy.conf PidFile /run/tinyproxy/tinyproxy.pid)" \
  /usr/bin/tinyproxy d - c /etc/tinyproxy/tinyproxy.conf - - tinyproxy.service
stop_by_pidfile /run/danted.pid /usr/sbin/danted D - f /etc/danted.conf p /var/run/danted.pid danted.service
stop_by_pidfile "$(configured_pidfile /etc/squid/squid.conf pid_filename /run/squid.pid)" \
  /usr/sbin/squid sYC --foreground f /etc/squid/squid.conf - - squid.service
exit 0
