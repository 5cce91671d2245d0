#!/usr/bin/env python3
"""The build's wine-run ended at the moments its helpers may outlive it: while
a desktop of its own copies the shared prefix (killed, or told to end, during
the copy or while it waits for the shared prefix's lock), and while its Xvfb
starts. The next run of that desktop, and the one after, succeed, nothing of
the ended run is left, and wine-stop ends every Xvfb the runs started.

Each case runs a private copy of wine-run and wine-stop (their own build
folder) on a small shared prefix made here. Wine itself is a stand-in that
does nothing (the copy, the lock and the Xvfb are what is tried); cp and Xvfb
are the real programs behind wrappers that hold the first copy or start where
the test can end the run. Only what the copies started is ended."""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from fake_wine import configure_wine_run, finish, own_env, stand_ins, start_run, started, wait_until

LIMIT = 120  # a hang detector, not a measure: a run with the stand-in takes about a second

REAL_CP = shutil.which("cp")
REAL_XVFB = shutil.which("Xvfb")

# The first copy takes the "hold-once" mark and goes on writing into its
# destination until it is ended, as a long copy does; later copies are real.
FAKE_CP = """#!/bin/sh
for last; do :; done
if mv "$TEST_MARKS/hold-once" "$TEST_MARKS/held" 2>/dev/null; then
  mkdir -p "$last"
  touch "$TEST_MARKS/copying"
  i=0
  while :; do i=$((i + 1)); mkdir -p "$last/d$i" 2>/dev/null; touch "$last/d$i/f" 2>/dev/null; done
fi
exec %s "$@"
""" % REAL_CP

# Every Xvfb notes its pid (it keeps it: exec); the first waits for "go".
FAKE_XVFB = """#!/bin/sh
touch "$TEST_MARKS/xvfb.$$"
if mv "$TEST_MARKS/xvfb-hold-once" "$TEST_MARKS/xvfb-held" 2>/dev/null; then
  while [ ! -e "$TEST_MARKS/xvfb-go" ]; do sleep 0.05; done
fi
exec %s "$@"
""" % REAL_XVFB

# Wine's stand-ins: a prefix made by wineboot has its registry.
FAKE_WINE = "#!/bin/sh\nexit 0\n"
FAKE_WINEBOOT = """#!/bin/sh
touch "$TEST_MARKS/wineboot"
mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg"
"""


def in_group(pgid):
    """The live processes of a process group."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[2]) == pgid:
            found.append(int(pid))
    return found


def waits_on(pgid, path):
    """Whether a flock of the process group holds an open file of path (waits for it or has it)."""
    for pid in in_group(pgid):
        try:
            if open("/proc/%d/comm" % pid).read().strip() != "flock":
                continue
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    return False


class Build:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wine-run-copy-")
        self.wine_run, self.wine_stop = configure_wine_run(self.dir)
        self.marks = os.path.join(self.dir, "marks")
        fake = os.path.join(self.dir, "fakebin")
        os.makedirs(self.marks)
        stand_ins(fake, (("cp", FAKE_CP), ("Xvfb", FAKE_XVFB), ("wine", FAKE_WINE),
                         ("wineserver", FAKE_WINE), ("wineboot", FAKE_WINEBOOT)))
        self.env = own_env()
        self.env.update(PATH=fake + os.pathsep + os.environ.get("PATH", ""), TEST_MARKS=self.marks)
        # The shared desktop's prefix, finished, and its state folder.
        self.shared = os.path.join(self.dir, "wineprefix")
        os.makedirs(os.path.join(self.shared, "drive_c", "windows", "system32"))
        for name in ("system.reg", "user.reg", ".ready", ".fonts-2",
                     os.path.join("drive_c", "windows", "system32", "kernel32.dll")):
            with open(os.path.join(self.shared, name), "w") as f:
                f.write(name * 100)
        os.makedirs(os.path.join(self.dir, "wine-state"))
        self.shared_lock = os.path.join(self.dir, "wine-state", "lock")

    def start(self, env):
        return start_run(self.wine_run, env)

    def finish(self, proc):
        return finish(proc, LIMIT)

    def end(self, groups):
        subprocess.run([self.wine_stop], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=self.env)
        # what an ended run left when the runs did not end it: only the test's own groups
        for pgid in groups:
            try:
                os.killpg(pgid, signal.SIGKILL)
            except OSError:
                pass
        for m in os.listdir(self.marks):
            if m.startswith("xvfb.") and started(int(m[5:])):
                os.kill(int(m[5:]), signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)


def copy_case(name, how, sig):
    """how: "copying" (ended during the copy) or "lock" (ended while it waits for the shared lock)."""
    build = Build()
    env = dict(build.env, GPS_WINE_DESKTOP="solo-1", DISPLAY=":0")  # no Xvfb: the copy is tried
    prefix = os.path.join(build.dir, "wineprefix-solo-1")
    groups = []
    holder = None
    failures = []
    try:
        if how == "copying":
            open(os.path.join(build.marks, "hold-once"), "w").close()
        else:
            holder = open(build.shared_lock, "a")
            fcntl.flock(holder, fcntl.LOCK_EX)
        first = build.start(env)
        groups.append(first.pid)
        if how == "copying":
            reached = wait_until(lambda: os.path.exists(os.path.join(build.marks, "copying")), LIMIT)
        else:
            reached = wait_until(lambda: waits_on(first.pid, build.shared_lock), LIMIT)
        if not reached or first.poll() is not None:
            return [f"{name}: the first run never got to the {'copy' if how == 'copying' else 'shared lock'}"]
        os.kill(first.pid, sig)
        first.wait()
        second = build.start(env)
        groups.append(second.pid)
        if holder:
            # Let go once the next run waits for the lock too, as the run that
            # made the shared prefix would.
            if not wait_until(lambda: waits_on(second.pid, build.shared_lock) or second.poll() is not None, LIMIT):
                failures.append(f"{name}: the next run never went to the shared lock")
            holder.close()
            holder = None
        rc, err = build.finish(second)
        left = in_group(first.pid)
        expected = sorted(os.listdir(build.shared))
        got = sorted(os.listdir(prefix)) if os.path.isdir(prefix) else []
        strays = [n for n in os.listdir(build.dir) if n.startswith("wineprefix-solo-1.")]
        if rc is None:
            failures.append(f"{name}: the next run still ran after {LIMIT} s")
        elif rc != 0:
            failures.append(f"{name}: the next run failed (exit {rc}); stderr: {err.strip()}")
        elif left:
            failures.append(f"{name}: processes of the ended run still run after the next run: "
                            + " ".join(open("/proc/%d/cmdline" % p).read().replace("\0", " ") for p in left
                                       if started(p)))
        elif got != expected:
            failures.append(f"{name}: the desktop's prefix holds {got}, not the shared prefix's {expected}")
        elif strays:
            failures.append(f"{name}: the copy left {strays} beside the prefix")
        elif os.path.exists(os.path.join(build.marks, "wineboot")):
            failures.append(f"{name}: the next run made the prefix with wineboot instead of copying it")
        else:
            third = build.start(env)
            groups.append(third.pid)
            rc, err = build.finish(third)
            if rc != 0:
                failures.append(f"{name}: the run after the next failed (exit {rc}); stderr: {err.strip()}")
            else:
                print(f"ok: {name}: the next run copied the prefix whole, the ended run's copier is gone, "
                      "and the run after it ran")
    finally:
        if holder:
            holder.close()
        build.end(groups)
    return failures


def xvfb_case():
    name = "killed while its Xvfb starts"
    build = Build()
    env = build.env  # the shared desktop and a display of the run's own
    groups = []
    failures = []
    marks = build.marks
    xvfbs = lambda: [int(m[5:]) for m in os.listdir(marks) if m.startswith("xvfb.")]
    try:
        open(os.path.join(marks, "xvfb-hold-once"), "w").close()
        first = build.start(env)
        groups.append(first.pid)
        if not wait_until(lambda: os.path.exists(os.path.join(marks, "xvfb-held")) and xvfbs(), LIMIT):
            return [f"{name}: the first run never started its Xvfb"]
        os.kill(first.pid, signal.SIGKILL)
        first.wait()
        open(os.path.join(marks, "xvfb-go"), "w").close()  # it comes up with no run to use it
        second = build.start(env)
        groups.append(second.pid)
        rc, err = build.finish(second)
        if rc != 0:
            failures.append(f"{name}: the next run failed (exit {rc}); stderr: {err.strip()}")
        subprocess.run([build.wine_stop], stdin=subprocess.DEVNULL, env=env, timeout=LIMIT)
        all_started = xvfbs()
        if not wait_until(lambda: not [p for p in all_started if started(p)], LIMIT):
            failures.append(f"{name}: Xvfb {[p for p in all_started if started(p)]} of the "
                            f"{len(all_started)} the runs started still runs after wine-stop")
        elif not failures:
            print(f"ok: {name}: the next run ran and wine-stop ended all {len(all_started)} Xvfb the runs started")
    finally:
        build.end(groups)
    return failures


def main():
    for program in (REAL_CP, REAL_XVFB):
        if not program:
            print("FAILED: cp or Xvfb missing (scripts/setup.sh installs it)")
            return 1
    failures = []
    for name, how, sig in (
            ("killed during the copy", "copying", signal.SIGKILL),
            ("told to end (SIGTERM) during the copy", "copying", signal.SIGTERM),
            ("killed while it waits for the shared lock", "lock", signal.SIGKILL)):
        failures += copy_case(name, how, sig)
    failures += xvfb_case()
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
