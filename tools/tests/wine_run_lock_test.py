#!/usr/bin/env python3
"""The build's wine-run under a lock that a failed run, or a process an older
run left holding it, must not keep from later runs.

Runs a private copy of wine-run (its own state folder, its own Xvfb) with a
prefix path that cannot be created, so every run fails in the locked setup.
Only the processes started here are ended, through the copy's wine-stop."""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from fake_wine import configure_wine_run, finish, own_env, stand_ins, start_run, wait_until
from fake_wine import configure  # noqa: F401 (wine_run_interrupted_test takes it from here)

LIMIT = 300  # a hang detector, not a measure: a run that fails takes seconds


def waits_in_flock(pid, args, for_seconds=0):
    """Whether the run pid has a flock child with these arguments (running at
    least for_seconds: one that returns at once is no wait)."""
    try:
        kids = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
        uptime = float(open("/proc/uptime").read().split()[0])
    except OSError:
        return False
    for kid in kids:
        try:
            argv = open("/proc/%s/cmdline" % kid, "rb").read().split(b"\0")[:-1]
            started = int(open("/proc/%s/stat" % kid).read().rsplit(")", 1)[1].split()[19])
        except (OSError, IndexError, ValueError):
            continue
        if argv == [b"flock"] + args and uptime - started / os.sysconf("SC_CLK_TCK") >= for_seconds:
            return True
    return False


# Stands in for the prefix creation: notes each run inside the setup, and a
# second one inside at the same time, and stays until the test lets it go.
FAKE_WINEBOOT = """#!/bin/sh
touch "$LOCK_TEST_MARKS/in.$$"
for f in "$LOCK_TEST_MARKS"/in.*; do
  [ "$f" = "$LOCK_TEST_MARKS/in.$$" ] || touch "$LOCK_TEST_MARKS/overlap"
done
while [ -e "$LOCK_TEST_MARKS/hold" ]; do sleep 0.05; done
rm -f "$LOCK_TEST_MARKS/in.$$"
exit 1
"""


class Build:
    """A private copy of wine-run and wine-stop with a prefix that cannot be made."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wine-run-lock-")
        self.wine_run, self.wine_stop = configure_wine_run(self.dir)
        blocker = os.path.join(self.dir, "not-a-folder")
        open(blocker, "w").close()
        self.env = own_env()
        self.env["GPS_WINEPREFIX"] = os.path.join(blocker, "prefix")
        self.lock = os.path.join(self.dir, "wine-state", "lock")

    def run(self):
        return finish(start_run(self.wine_run, self.env), LIMIT)

    def end(self):
        subprocess.run([self.wine_stop], stdin=subprocess.DEVNULL, env=self.env)
        shutil.rmtree(self.dir, ignore_errors=True)


def hold_lock(lock):
    """A second process that takes the lock and keeps it until its input closes,
    as a leftover process of an older run did; it prints "held" once it has it."""
    os.makedirs(os.path.dirname(lock), exist_ok=True)
    return subprocess.Popen([sys.executable, "-c", (
        "import fcntl,sys\n"
        f"f=open({lock!r},'a')\nfcntl.flock(f,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
        "print('held',flush=True)\nsys.stdin.read()\n")],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def main():
    failures = []

    def check(case, rc, err, want_text):
        if rc is None:
            failures.append(f"{case}: wine-run still waited after {LIMIT} s")
        elif rc != 125 or want_text not in err:
            failures.append(f"{case}: exit {rc}, wanted 125 with '{want_text}'; stderr: {err.strip()}")
        else:
            print(f"ok: {case}")

    # A failed prefix creation, twice: the second run gets the lock.
    build = Build()
    try:
        for attempt in ("a failed setup", "the run after a failed setup"):
            rc, err = build.run()
            check(attempt, rc, err, "creating the Wine prefix failed")
    finally:
        build.end()

    # A process that kept the lock file open and locked, as the Xvfb of an
    # older run did: the next run says so, sets the file aside and goes on.
    build = Build()
    holder = None
    try:
        holder = hold_lock(build.lock)
        if holder.stdout.readline().strip() != "held":
            failures.append("the holder did not take the lock")
        else:
            rc, err = build.run()
            check("a lock kept by a process left behind", rc, err, "held by no run of wine-run")
            rc, err = build.run()
            check("the run after the lock was set aside", rc, err, "creating the Wine prefix failed")
            if rc is not None and "held by no run" in err:
                failures.append("the run after the lock was set aside found it stale again")
            # The lock at the path is free for anyone now.
            with open(build.lock, "a") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    print("ok: the lock is free after the runs")
                except BlockingIOError:
                    failures.append("the lock is still held after the runs")
    finally:
        if holder:
            holder.stdin.close()
            holder.wait()
        build.end()

    # A run setting a stale file aside while the process left behind lets go
    # of it and a waiting run takes it: the file of that run is not set aside
    # under it, so that no two runs are inside the setup at once. The test
    # holds the recovery lock until the waiting run has the lock.
    build = Build()
    holder = recover = None
    runs = []
    try:
        marks = os.path.join(build.dir, "marks")
        fake = os.path.join(build.dir, "fakebin")
        os.makedirs(marks)
        stand_ins(fake, [("wineboot", FAKE_WINEBOOT)])
        open(os.path.join(marks, "hold"), "w").close()
        env = dict(build.env, PATH=fake + os.pathsep + build.env.get("PATH", ""), LOCK_TEST_MARKS=marks)
        holder = hold_lock(build.lock)
        recover = open(build.lock + ".recover", "a")
        fcntl.flock(recover, fcntl.LOCK_EX)
        inside = lambda: [m for m in os.listdir(marks) if m.startswith("in.")]
        if holder.stdout.readline().strip() != "held":
            failures.append("the holder did not take the lock")
        else:
            setting_aside = start_run(build.wine_run, env)
            runs.append(setting_aside)
            if not wait_until(lambda: waits_in_flock(setting_aside.pid, [b"8"]), LIMIT):
                failures.append("a run waiting on a kept lock never went to set it aside")
            waiting = start_run(build.wine_run, env)
            runs.append(waiting)
            if not wait_until(lambda: waits_in_flock(waiting.pid, [b"-w", b"30", b"9"]), LIMIT):
                failures.append("the second run never waited on the lock")
            holder.stdin.close()
            holder.wait()
            # The waiting run has the lock: it is inside, or waits for the recovery lock.
            if not wait_until(lambda: inside() or waits_in_flock(waiting.pid, [b"8"]), LIMIT):
                failures.append("the waiting run neither went inside nor waited")
            fcntl.flock(recover, fcntl.LOCK_UN)
            # Until both are settled: two inside, or one inside and the other
            # waiting for it (or ended).
            if not wait_until(lambda: os.path.exists(os.path.join(marks, "overlap")) or (
                    len(inside()) == 1 and any(r.poll() is not None or
                                               waits_in_flock(r.pid, [b"-w", b"30", b"9"], 2) for r in runs)),
                              LIMIT):
                failures.append("the two runs never settled")
            os.unlink(os.path.join(marks, "hold"))
            for r in runs:
                try:
                    _, err = r.communicate(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    failures.append("a run still waited after %d s" % LIMIT)
                    continue
                if r.returncode != 125 or "creating the Wine prefix failed" not in err:
                    failures.append(f"a run ended with {r.returncode}; stderr: {err.strip()}")
            if os.path.exists(os.path.join(marks, "overlap")):
                failures.append("two runs were inside the setup at once: the lock of the run that "
                                "took it from the process left behind was set aside under it")
            else:
                print("ok: a lock taken while another run sets it aside stays that run's")
    finally:
        for r in runs:
            if r.poll() is None:
                os.killpg(r.pid, signal.SIGKILL)
                r.communicate()
        if holder and holder.poll() is None:
            holder.stdin.close()
            holder.wait()
        if recover:
            recover.close()
        build.end()

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
