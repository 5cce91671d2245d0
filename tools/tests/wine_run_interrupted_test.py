#!/usr/bin/env python3
"""The build's wine-run after a run that was ended while it made its prefix:
the next run makes it, first time.

Each case runs a private copy of wine-run (its own build folder, prefix, Xvfb
and wineserver), ends it once the prefix's system32 folder is there (wineboot
and its processes are then busy writing into it), and starts the next run.
Only what the copy started is ended: through the copy's wine-stop, and what is
still left on its private prefix."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import fake_wine
from fake_wine import configure, started

LIMIT = 900  # a hang detector, not a measure: making a prefix under emulation takes minutes


def wait_until(condition):
    return fake_wine.wait_until(condition, LIMIT)


def on_prefix(prefix, wine_only=False):
    """(pid, start time) of the processes that carry this (private) prefix;
    with wine_only, of Wine's own (its loader, server or the emulator running them)."""
    want = b"WINEPREFIX=" + prefix.encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if want not in open("/proc/%s/environ" % pid, "rb").read().split(b"\0"):
                continue
            exe = os.path.basename(os.readlink("/proc/%s/exe" % pid))
        except OSError:
            continue
        if not wine_only or exe.startswith(("wine", "qemu-")):
            found.append((int(pid), started(int(pid))))
    return found


def case(name, end_run):
    """end_run(proc) ends the first run the way the case says."""
    build = tempfile.mkdtemp(prefix="wine-run-ended-")
    wine_run = configure("wine-run", build)
    wine_stop = configure("wine-stop", build)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "GPS_WINE_DESKTOP", "GPS_WINEPREFIX", "WINEPREFIX")}
    prefix = os.path.join(build, "wineprefix")
    system32 = os.path.join(prefix, "drive_c", "windows", "system32")
    failures = []
    first = None
    try:
        first = subprocess.Popen([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        if not wait_until(lambda: os.path.isdir(system32) or first.poll() is not None) \
                or first.poll() is not None:
            return [f"{name}: the first run did not get as far as making {system32}"]
        end_run(first)
        first.wait()
        # what goes on writing into the prefix: the next run is to end these
        left = on_prefix(prefix, wine_only=True)
        xvfb = int(open(os.path.join(build, "wine-state", "xvfb.pid")).read())
        xvfb_start = started(xvfb)
        second = subprocess.Popen([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  start_new_session=True)
        try:
            _, err = second.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(second.pid, signal.SIGKILL)
            second.communicate()
            return [f"{name}: the next run still ran after {LIMIT} s"]
        if second.returncode != 0:
            failures.append(f"{name}: the next run failed (exit {second.returncode}); stderr: {err.strip()}")
        elif "left unfinished" not in err:
            failures.append(f"{name}: the next run did not say it made the unfinished prefix again; "
                            f"stderr: {err.strip()}")
        elif not os.path.isfile(os.path.join(prefix, ".ready")):
            failures.append(f"{name}: the next run succeeded without a finished prefix")
        elif [p for p in left if started(p[0]) == p[1]]:
            failures.append(f"{name}: processes the ended run left on the prefix still run after the next run: "
                            + " ".join(str(p[0]) for p in left if started(p[0]) == p[1]))
        elif started(xvfb) != xvfb_start:
            failures.append(f"{name}: the next run ended the build's Xvfb, which is no process of the prefix")
        else:
            print(f"ok: {name}: the next run ended {len(left)} processes left on the prefix, made it "
                  "first time and said: " + next(l for l in err.splitlines() if "left unfinished" in l))
    finally:
        if first and first.poll() is None:
            os.killpg(first.pid, signal.SIGKILL)
            first.wait()
        subprocess.run([wine_stop], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        # what the ended run left behind when the next one did not end it
        for pid, _ in on_prefix(prefix):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        wait_until(lambda: not on_prefix(prefix))
        shutil.rmtree(build, ignore_errors=True)
    return failures


def main():
    failures = []
    # Ctrl+C in the terminal: SIGINT to the run's whole process group.
    failures += case("Ctrl+C", lambda p: os.killpg(p.pid, signal.SIGINT))
    # A job runner that kills the run's own process.
    failures += case("SIGKILL", lambda p: os.kill(p.pid, signal.SIGKILL))
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
