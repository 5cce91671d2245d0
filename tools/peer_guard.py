#!/usr/bin/python3
"""Runs one Linux-side test peer (a simulator, proxy or server) for a Windows
test process and ends it when that process is gone.

    peer_guard.py --guard-port G --pid-file P [--listen-port N --ready-file R] -- COMMAND

COMMAND runs under /bin/sh in a session of its own. The guard connects to the
loopback port G, which the test process keeps listening for its whole life
without accepting; when the process ends (normally, by a crash or killed at a
time-out) that socket closes and the guard ends the peer's whole session. A
TERM to the guard (the test's own stop) does the same. Its pid goes to P once
the peer runs.

With --listen-port the guard tells the test when the peer itself listens on
port N, by writing "LISTEN N" to R; when the peer ends first (typically
because another process held the port) it writes "EXIT <status>" instead, so
the test can try another port.
"""

import argparse
import os
import select
import signal
import socket
import subprocess
import sys
import time


def write_atomic(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as fp:
        fp.write(text)
    os.replace(tmp, path)


def listening_inodes(port):
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as fp:
                next(fp)
                for line in fp:
                    f = line.split()
                    if f[3] == "0A" and int(f[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(f[9])
        except OSError:
            pass
    return inodes


def session_owns_listener(sid, port):
    inodes = listening_inodes(port)
    if not inodes:
        return False
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.getsid(int(name)) != sid:
                continue
            for fd in os.listdir("/proc/%s/fd" % name):
                link = os.readlink("/proc/%s/fd/%s" % (name, fd))
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    return True
        except OSError:
            continue
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--guard-port", type=int, required=True)
    ap.add_argument("--pid-file", required=True)
    ap.add_argument("--listen-port", type=int, default=0)
    ap.add_argument("--ready-file")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no command")

    guard = socket.create_connection(("127.0.0.1", args.guard_port), timeout=10)
    guard.settimeout(None)
    peer = subprocess.Popen(["/bin/sh", "-c", " ".join(command)], stdin=subprocess.DEVNULL,
                            start_new_session=True)

    def end_peer(*_):
        try:
            os.killpg(peer.pid, signal.SIGTERM)
        except OSError:
            pass
        deadline = time.monotonic() + 3
        while peer.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            os.killpg(peer.pid, signal.SIGKILL)
        except OSError:
            pass
        sys.exit(0)

    signal.signal(signal.SIGTERM, end_peer)
    signal.signal(signal.SIGINT, end_peer)
    write_atomic(args.pid_file, "%d\n" % os.getpid())

    ready = not args.listen_port
    while True:
        status = peer.poll()
        if status is not None:
            if not ready and args.ready_file:
                write_atomic(args.ready_file, "EXIT %d\n" % status)
            return status
        if not ready and session_owns_listener(peer.pid, args.listen_port):
            write_atomic(args.ready_file, "LISTEN %d\n" % args.listen_port)
            ready = True
        readable, _, _ = select.select([guard], [], [], 0.05 if not ready else 0.5)
        if readable:
            try:
                gone = guard.recv(1) == b""
            except OSError:
                gone = True
            if gone:
                end_peer()


if __name__ == "__main__":
    sys.exit(main())
