#!/usr/bin/env python3
"""scripts/stop-proxy-services.sh (the setup step after the packages are
installed) ends the proxy a package's service started, found by the service's
pid file, and leaves every other process of the same program alone: a test run
of another checkout may be going on meanwhile, and a pid in a stale file may
have come round to one of its proxies. The services' folders are a fake root
(SERVICE_ROOT) holding their configuration and pid files; the proxies are real
tinyproxy processes on free loopback ports, started and ended here."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "stop-proxy-services.sh")
TINYPROXY = "/usr/bin/tinyproxy"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_tinyproxy(conf_dir):
    """A tinyproxy with its configuration in conf_dir; returns it once it listens."""
    port = free_port()
    os.makedirs(conf_dir, exist_ok=True)
    conf = os.path.join(conf_dir, "tinyproxy-%d.conf" % port)
    with open(conf, "w") as f:
        f.write("User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nAllow 127.0.0.1\n" % port)
    proc = subprocess.Popen([TINYPROXY, "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 20
    while time.time() < deadline and proc.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc
        except OSError:
            time.sleep(0.05)
    proc.kill()
    proc.wait()
    raise RuntimeError("tinyproxy did not listen on %d" % port)


def write_pidfile(root, path, pid, age=0):
    full = root + path
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write("%d\n" % pid)
    if age:
        then = time.time() - age
        os.utime(full, (then, then))


def ended(proc, seconds=20):
    try:
        proc.wait(timeout=seconds)
        return True
    except subprocess.TimeoutExpired:
        return False


def main():
    if not os.access(TINYPROXY, os.X_OK):
        print("FAIL: %s missing (scripts/setup.sh installs it)" % TINYPROXY)
        return 1
    failures = []
    # Each case: where the proxy's configuration lies (the service's own under
    # etc, or another run's elsewhere), which pid file names it and how old
    # that file is, and whether the script must end it.
    cases = [
        ("the service's tinyproxy, by its configured pid file", "etc", "/run/tinyproxy/proxy.pid", 0, True),
        ("another run's tinyproxy named by tinyproxy's pid file", "other", "/run/tinyproxy/proxy.pid", 0, False),
        ("a tinyproxy named by danted's pid file", "etc", "/run/danted.pid", 0, False),
        ("a tinyproxy started after its pid file was written", "etc", "/run/tinyproxy/proxy.pid", 3600, False),
    ]
    for name, where, pidfile, age, stopped in cases:
        root = tempfile.mkdtemp(prefix="service-root-")
        other = tempfile.mkdtemp(prefix="other-run-")
        procs = []
        try:
            os.makedirs(os.path.join(root, "etc", "tinyproxy"))
            with open(os.path.join(root, "etc", "tinyproxy", "tinyproxy.conf"), "w") as f:
                f.write('Port 8888\nPidFile "/run/tinyproxy/proxy.pid"\n')
            # A bystander of the same program, as a test run's proxy, in every case.
            bystander = start_tinyproxy(other)
            procs.append(bystander)
            target = start_tinyproxy(os.path.join(root, "etc", "tinyproxy") if where == "etc" else other)
            procs.append(target)
            write_pidfile(root, pidfile, target.pid, age)
            env = dict(os.environ, SERVICE_ROOT=root)
            out = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=60)
            said = out.stdout + out.stderr
            if out.returncode != 0:
                failures.append("%s: exit status %d\n%s" % (name, out.returncode, said))
            killed = "stop-proxy-services: stopped" in said
            if stopped and not (killed and ended(target)):
                failures.append("%s: not stopped\n%s" % (name, said))
            if not stopped and (killed or target.poll() is not None):
                failures.append("%s: stopped\n%s" % (name, said))
            if bystander.poll() is not None:
                failures.append("%s: the bystander was stopped\n%s" % (name, said))
        finally:
            for p in procs:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            shutil.rmtree(root, ignore_errors=True)
            shutil.rmtree(other, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    print("%d of %d cases passed" % (len(cases) - len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
