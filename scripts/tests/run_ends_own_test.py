#!/usr/bin/env python3
"""scripts/run.sh ends what it started and nothing else: a tester's program
and a second run of the same build, on the same Wine desktop, go on after the
first run ends; a run alone on the desktop it brought up ends that desktop.

The script runs its console demo from a copy of the scripts folder whose setup
and build steps are stand-ins, with the real simulator and the build's real
wine-run and wine-stop (configured into a build folder of the test's own, with
a real Xvfb). Wine is a stand-in: a program runs until the test lets it end
and starts a process of its own in a session of its own, as Wine starts
them; the prefix's server stays until `wineserver -k`, which ends every
program of the prefix, as Wine's does. Only what the test started is ended."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "tests"))
from fake_wine import configure_wine_run, own_env, stand_ins, started, wait_until  # noqa: E402

LIMIT = 120  # a hang detector, not a measure: a run with the stand-ins takes seconds

FAKE_WINE = """#!{bin}/wine-sh
case $1 in
  LinkDemo.exe|Tester.exe)
    setsid {bin}/wine-sleep 100000 </dev/null >/dev/null 2>&1 &
    name=${{TEST_RUN:-tester}}
    touch "$TEST_MARKS/running-$name"
    echo "client up"
    while [ ! -e "$TEST_MARKS/end-$name" ]; do sleep 0.05; done ;;
esac
exit 0
"""

FAKE_WINESERVER = """#!/bin/sh
case $1 in
  -p)
    grep -lzxF "FAKE_SERVER=$WINEPREFIX" /proc/[0-9]*/environ >/dev/null 2>&1 && exit 2
    FAKE_SERVER=$WINEPREFIX setsid {bin}/wine-sleep 100000 </dev/null >/dev/null 2>&1 &
    exit 0 ;;
  -k)
    for f in $(grep -lzxF "WINEPREFIX=$WINEPREFIX" /proc/[0-9]*/environ 2>/dev/null); do
      p=${{f#/proc/}}; p=${{p%/environ}}
      case $(readlink /proc/$p/exe) in {bin}/wine-*) kill -KILL $p ;; esac
    done ;;
esac
exit 0
"""

FAKE_WINEBOOT = """#!/bin/sh
mkdir -p "$WINEPREFIX" && touch "$WINEPREFIX/system.reg"
"""


def with_env(entry, bin_dir=None, server=False):
    """(pid, start) of live processes whose environment holds entry (and that
    run a program of bin_dir, when given); the prefix's server (which carries
    the environment of the run that started it) only when server is set."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            env = open("/proc/%s/environ" % pid, "rb").read().split(b"\0")
            if entry.encode() not in env or server != any(e.startswith(b"FAKE_SERVER=") for e in env):
                continue
            if bin_dir and os.path.dirname(os.readlink("/proc/%s/exe" % pid)) != bin_dir:
                continue
        except OSError:
            continue
        if started(int(pid)):
            found.append((int(pid), started(int(pid))))
    return found


def alive(procs):
    return [p for p in procs if started(p[0]) == p[1]]


def simulator_of(run):
    try:
        kids = open("/proc/%d/task/%d/children" % (run.pid, run.pid)).read().split()
    except OSError:
        return []
    out = []
    for kid in kids:
        try:
            if b"gps_sim_terminal.py" in open("/proc/%s/cmdline" % kid, "rb").read():
                out.append((int(kid), started(int(kid))))
        except OSError:
            pass
    return out


class Fixture:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="run-ends-own-")
        root = self.root = os.path.join(self.dir, "src")
        os.makedirs(os.path.join(root, "scripts"))
        for name in ("run.sh", "logged.sh"):
            shutil.copy(os.path.join(ROOT, "scripts", name), os.path.join(root, "scripts", name))
        for name in ("setup.sh", "build.sh"):
            with open(os.path.join(root, "scripts", name), "w") as f:
                f.write("#!/bin/sh\nexit 0\n")
            os.chmod(os.path.join(root, "scripts", name), 0o755)
        os.symlink(os.path.join(ROOT, "tools"), os.path.join(root, "tools"))
        self.build = os.path.join(self.dir, "build")
        os.makedirs(os.path.join(self.build, "bin"))
        _, self.wine_stop = configure_wine_run(self.build)
        self.bin = os.path.join(self.dir, "fakebin")
        self.marks = os.path.join(self.dir, "marks")
        os.makedirs(self.bin)
        os.makedirs(self.marks)
        shutil.copy(shutil.which("sh"), os.path.join(self.bin, "wine-sh"))
        shutil.copy(shutil.which("sleep"), os.path.join(self.bin, "wine-sleep"))
        stand_ins(self.bin, [(name, text.format(bin=self.bin)) for name, text in
                             (("wine", FAKE_WINE), ("wineserver", FAKE_WINESERVER), ("wineboot", FAKE_WINEBOOT))])
        self.env = own_env("VANTREL_PASSWORD")
        self.env.update(PATH=self.bin + os.pathsep + os.environ.get("PATH", ""), TEST_MARKS=self.marks,
                        BUILD_DIR=self.build, DEMO_SECONDS="100000")
        self.procs = []

    def start(self, args, **env):
        proc = subprocess.Popen(args, env=dict(self.env, **env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                start_new_session=True)
        self.procs.append(proc)
        return proc

    def run(self, name):
        return self.start(["bash", os.path.join(self.root, "scripts", "run.sh"), "--console"], TEST_RUN=name)

    def mark(self, name):
        return os.path.join(self.marks, name)

    def programs(self, name):
        return with_env("TEST_RUN=" + name, self.bin) if name != "tester" else \
            with_env("TEST_PROGRAM=tester", self.bin)

    def desktop(self):
        """The prefix's server and the build's Xvfb."""
        server = with_env("FAKE_SERVER=" + os.path.join(self.build, "wineprefix"), self.bin, server=True)
        try:
            pid = int(open(os.path.join(self.build, "wine-state", "xvfb.pid")).read())
            xvfb = [(pid, started(pid))] if started(pid) else []
        except (OSError, ValueError):
            xvfb = []
        return server, xvfb

    def finish(self, proc):
        try:
            out, _ = proc.communicate(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            return None, ""
        return proc.returncode, out

    def end(self):
        for name in ("a", "b", "tester"):
            open(self.mark("end-" + name), "w").close()
        for p in self.procs:
            if p.poll() is None:
                try:
                    p.communicate(timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    pass
        subprocess.run([self.wine_stop], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except OSError:
                pass
            p.communicate()
        for pid, _ in alive(with_env("TEST_MARKS=" + self.marks, self.bin)):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)


def alone():
    name = "a run alone on the desktop it brought up"
    fx = Fixture()
    try:
        a = fx.run("a")
        if not wait_until(lambda: os.path.exists(fx.mark("running-a")) or a.poll() is not None, LIMIT) \
                or a.poll() is not None:
            return [f"{name}: the run's client never started; it said: {fx.finish(a)[1]}"]
        up = fx.desktop()
        ours = fx.programs("a")
        open(fx.mark("end-a"), "w").close()
        rc, out = fx.finish(a)
        failures = []
        if rc != 0:
            failures.append(f"{name}: the run ended with {rc}; it said: {out}")
        if alive(ours):
            failures.append(f"{name}: the run's client or what it started still runs: {alive(ours)}")
        if not up[0] or not up[1]:
            failures.append(f"{name}: the desktop was not up while the run ran")
        if not wait_until(lambda: not alive(up[0]) and not alive(up[1]), LIMIT):
            failures.append(f"{name}: the desktop the run brought up still runs after it: "
                            f"server {alive(up[0])}, Xvfb {alive(up[1])}")
        if not failures:
            print(f"ok: {name}: its client, what that started and the desktop ended with it")
        return failures
    finally:
        fx.end()


def beside_others():
    name = "a run beside a tester's program and a second run"
    fx = Fixture()
    failures = []
    try:
        a = fx.run("a")
        if not wait_until(lambda: os.path.exists(fx.mark("running-a")) or a.poll() is not None, LIMIT) \
                or a.poll() is not None:
            return [f"{name}: the first run's client never started; it said: {fx.finish(a)[1]}"]
        tester = fx.start([os.path.join(fx.build, "wine-run"), "Tester.exe"], TEST_PROGRAM="tester")
        b = fx.run("b")
        if not wait_until(lambda: os.path.exists(fx.mark("running-tester")) and os.path.exists(fx.mark("running-b"))
                          and simulator_of(b) or b.poll() is not None or tester.poll() is not None, LIMIT) \
                or b.poll() is not None or tester.poll() is not None:
            return [f"{name}: the tester's program or the second run never started"]
        others = {"the tester's program and what it started": fx.programs("tester"),
                  "the second run's client and what it started": fx.programs("b"),
                  "the second run's simulator": simulator_of(b)}
        server, xvfb = fx.desktop()
        ours = fx.programs("a")
        open(fx.mark("end-a"), "w").close()
        rc, out = fx.finish(a)
        if rc != 0:
            failures.append(f"{name}: the first run ended with {rc}; it said: {out}")
        if alive(ours):
            failures.append(f"{name}: the first run's client or what it started still runs: {alive(ours)}")
        for what, procs in others.items():
            if len(alive(procs)) != len(procs) or not procs:
                failures.append(f"{name}: {what} ended with the first run ({len(alive(procs))} of {len(procs)} left)")
        if b.poll() is not None:
            failures.append(f"{name}: the second run ended with the first")
        if not alive(server) or not alive(xvfb):
            failures.append(f"{name}: the desktop ended under the programs on it: "
                            f"server {alive(server)}, Xvfb {alive(xvfb)}")
        elif "stays up" not in out:
            failures.append(f"{name}: the first run did not say the desktop stays up; it said: {out}")
        if not failures:
            # The second run, which found the desktop up, ends its own and leaves it.
            open(fx.mark("end-b"), "w").close()
            rc, out = fx.finish(b)
            b_left = alive(others["the second run's client and what it started"])
            if rc != 0 or b_left:
                failures.append(f"{name}: the second run ended with {rc}, its programs {b_left} left; said: {out}")
            elif len(alive(others["the tester's program and what it started"])) != 2 or not alive(server):
                failures.append(f"{name}: the second run's end ended the tester's program or the desktop")
            else:
                print(f"ok: {name}: each run ended its own client, what that started and its simulator; "
                      "the tester's program and the desktop went on")
    finally:
        fx.end()
    return failures


def main():
    for program in ("Xvfb", "sh", "sleep", "setsid"):
        if not shutil.which(program):
            print(f"FAILED: {program} missing (scripts/setup.sh installs it)")
            return 1
    failures = alone() + beside_others()
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
