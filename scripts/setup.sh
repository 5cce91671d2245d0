#!/bin/bash
# Installs what the build needs on Debian 12 and cross-builds the dependencies
# that Debian does not ship for MinGW from Debian's own source packages.
# The cross-built prefix lives outside the repo and is reused while its key holds.
set -euo pipefail

APT_PACKAGES=(
  cmake ninja-build ccache pkg-config dpkg-dev tcl python3
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  libz-mingw-w64-dev libagg-dev
  wine wine32 wine64 xvfb xauth x11-apps libx11-6 libxtst6 imagemagick locales fonts-wqy-zenhei
  gsoap tinyproxy dante-server microsocks squid
  clang libclang-rt-14-dev zlib1g-dev libpng-dev
  fonts-liberation strace publicsuffix
)

sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
. "$(dirname "$0")/pkg-lock.sh"

need_install=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need_install+=("$p")
done
if [ ${#need_install[@]} -gt 0 ] || ! dpkg --print-foreign-architectures | grep -q i386; then
  pkg_run dpkg --add-architecture i386
  pkg_run apt-get update -q
  pkg_run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need_install[@]}" \
    || pkg_run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need_install[@]}"
fi
# The services installed above must not keep running on their default ports
# (only their own processes: other checkouts' test runs use the same programs).
"$(dirname "$0")/stop-proxy-services.sh"

# Code page 936, like our users: Wine follows the Linux locale only when it is generated.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sudo_ sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | sudo_ tee -a /etc/locale.gen >/dev/null
  sudo_ locale-gen >/dev/null
fi

# Source packages for the cross-built dependencies, from the machine's own mirror.
if ! python3 "$(dirname "$0")/aptsrc.py" has-src; then
  python3 "$(dirname "$0")/aptsrc.py" src | sudo_ tee /etc/apt/sources.list.d/gpsclient-src.sources >/dev/null
  pkg_run apt-get update -q
fi

"$(dirname "$0")/enable-wine32.sh"
exec "$(dirname "$0")/build-deps.sh"
