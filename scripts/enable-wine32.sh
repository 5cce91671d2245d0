#!/bin/bash
# 32-bit Wine needs the kernel to run i386 ELF programs. Where the kernel has
# 32-bit emulation switched off (ia32_emulation=off), run them through Debian's
# qemu-i386 (from the release's backports: bookworm's 7.2 lacks MAP_FIXED_NOREPLACE,
# which Wine needs)
# registered with binfmt_misc. Wine's server runs natively (wine64's wineserver).
set -euo pipefail
sudo_() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
. "$(dirname "$0")/pkg-lock.sh"

if /usr/lib/wine/wine --version >/dev/null 2>&1; then exit 0; fi
# The suite aptsrc.py writes the backports entry for: <codename>-backports.
BACKPORTS="$(python3 "$(dirname "$0")/aptsrc.py" codename)-backports"

if ! apt-cache policy qemu-user-static 2>/dev/null | grep -q bpo; then
  python3 "$(dirname "$0")/aptsrc.py" backports | sudo_ tee /etc/apt/sources.list.d/gpsclient-backports.sources >/dev/null
  pkg_run apt-get update -q
fi
if ! dpkg-query -W -f='${Version}' qemu-user-static 2>/dev/null | grep -q bpo; then
  pkg_run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -t "$BACKPORTS" qemu-user-static
fi
[ -e /proc/sys/fs/binfmt_misc/register ] || sudo_ mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
# Re-register: the F flag pins the interpreter file opened at registration.
[ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && echo -1 | sudo_ tee /proc/sys/fs/binfmt_misc/qemu-i386 >/dev/null
printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
  | sudo_ tee /proc/sys/fs/binfmt_misc/register >/dev/null
/usr/lib/wine/wine --version >/dev/null
echo "i386 programs run through qemu-i386 ($(qemu-i386-static --version | head -1))"
