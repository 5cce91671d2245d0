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

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LIMIT = 300  # a hang detector, not a measure: a run that fails takes seconds


def configure(name, build):
    text = open(os.path.join(SOURCE, "tools", name + ".in")).read()
    text = text.replace("@CMAKE_BINARY_DIR@", build).replace("@CMAKE_SOURCE_DIR@", SOURCE)
    path = os.path.join(build, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def run(wine_run, env):
    proc = subprocess.Popen([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None, ""
    return proc.returncode, err


class Build:
    """A private copy of wine-run and wine-stop with a prefix that cannot be made."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wine-run-lock-")
        self.wine_run = configure("wine-run", self.dir)
        self.wine_stop = configure("wine-stop", self.dir)
        blocker = os.path.join(self.dir, "not-a-folder")
        open(blocker, "w").close()
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "GPS_WINE_DESKTOP", "WINEPREFIX")}
        self.env["GPS_WINEPREFIX"] = os.path.join(blocker, "prefix")
        self.lock = os.path.join(self.dir, "wine-state", "lock")

    def run(self):
        return run(self.wine_run, self.env)

    def end(self):
        subprocess.run([self.wine_stop], stdin=subprocess.DEVNULL, env=self.env)
        shutil.rmtree(self.dir, ignore_errors=True)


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
        os.makedirs(os.path.dirname(build.lock), exist_ok=True)
        holder = subprocess.Popen([sys.executable, "-c", (
            "import fcntl,sys\n"
            f"f=open({build.lock!r},'a')\nfcntl.flock(f,fcntl.LOCK_EX|fcntl.LOCK_NB)\n"
            "print('held',flush=True)\nsys.stdin.read()\n")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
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

    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
