#!/usr/bin/env python3
"""scripts/stop-proxy-services.sh (the setup step after the packages are
installed) ends the proxy a package's service started, found by the service's
pid file, and leaves every other process of the same program alone: a test run
of another checkout may be going on meanwhile (danted writes its pid file
whoever starts it), and a pid in a stale file may have come round to one of its
proxies. The services' folders are a fake root (SERVICE_ROOT) holding their
configuration and pid files; the proxies are real tinyproxy and danted
processes on free loopback ports, started and ended here. The service's own is
started as its init script starts it: through start-stop-daemon, left
daemonized (its parent pid 1, its working directory /), with the service's
configuration and the pid file written by that start; danted's also as its
unit runs it, in the foreground in a mount namespace of its own."""
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "stop-proxy-services.sh")
TINYPROXY = "/usr/bin/tinyproxy"
DANTED = "/usr/sbin/danted"
SSD = "/sbin/start-stop-daemon"
# The pid files the script reads under the fake root: tinyproxy's is the one
# the root's tinyproxy.conf names, danted's is fixed.
TINY_PID = "/run/tinyproxy/proxy.pid"
DANTED_PID = "/run/danted.pid"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_conf(program, path, port, pidfile=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        if program == TINYPROXY:
            f.write("User nobody\nGroup nogroup\nPort %d\nListen 127.0.0.1\nAllow 127.0.0.1\n" % port)
            if pidfile:
                f.write('PidFile "%s"\n' % pidfile)
        else:
            f.write("logoutput: stderr\ninternal: 127.0.0.1 port = %d\nexternal: 127.0.0.1\n"
                    "clientmethod: none\nsocksmethod: none\n"
                    "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                    "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n" % port)


def read_pid(path):
    try:
        with open(path) as f:
            text = f.read().strip()
        return int(text) if text else None
    except (OSError, ValueError):
        return None


class Proxy:
    """One proxy started here: held by a pidfd, so that it is this process that
    is waited for and ended, whoever its parent is."""

    def __init__(self, pid, child=None):
        self.pid = pid
        self.child = child
        self.fd = os.pidfd_open(pid)

    def parent(self):
        with open("/proc/%d/stat" % self.pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])

    def ended(self, seconds=0):
        return bool(select.select([self.fd], [], [], seconds)[0])

    def end(self):
        if not self.ended():
            signal.pidfd_send_signal(self.fd, signal.SIGTERM)
            if not self.ended(20):
                signal.pidfd_send_signal(self.fd, signal.SIGKILL)
                self.ended(20)
        if self.child:
            self.child.wait()
        os.close(self.fd)


def start(program, mode, config_arg, port, cwd, pidfile, mounts=(), pid_absolute=False):
    """Starts program listening on port and returns it once it listens, with
    its pid in pidfile. mode: "service" (start-stop-daemon, as the init script),
    "unit" (in the foreground, reparented to pid 1, as systemd starts danted),
    "child" (in the foreground, a child of this test, as a test run's proxy) or
    "daemon" (daemonizing itself, as a test run's proxy may). mounts: (file,
    onto) pairs bound in a mount namespace of its own (a read-only folder when
    file is None, as the unit has it). pid_absolute: danted's -p names the pid
    file by its absolute path, else relative to cwd."""
    tiny = program == TINYPROXY
    conf_opt = "-c" if tiny else "-f"
    conf = [conf_opt + config_arg[1:]] if config_arg.startswith("=") else [conf_opt, config_arg]
    child = None
    if mounts:
        binds = " && ".join('mount --rbind "%s" "%s"' % (f, onto) if f else
                            'mount --rbind "%s" "%s" && mount -o remount,bind,ro "%s"' % (onto, onto, onto)
                            for f, onto in mounts)
        wrap = ["unshare", "--mount", "--propagation", "private", "sh", "-c", binds + ' && exec "$@"', "sh"]
    else:
        wrap = []
    if mode == "unit":
        args = ["sh", "-c", '"$@" &', "sh"] + wrap + [program] + conf + ["-p", pidfile]
        subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=60)
    elif mode == "service":
        ssd = [SSD, "--start", "--quiet", "--pidfile", pidfile, "--exec", program]
        if tiny:  # it writes no pid file of its own here: the start writes it
            args = ssd[:1] + ["--background", "--make-pidfile"] + ssd[1:] + ["--", "-d"] + conf
        else:
            args = ssd + ["--", "-D"] + conf + ["-p", pidfile]
        subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True, timeout=60)
    else:
        args = [program] + (["-d"] if tiny and mode == "child" else []) + conf
        if not tiny:
            args += (["-D"] if mode == "daemon" else []) + [
                "-p", pidfile if pid_absolute else os.path.relpath(pidfile, cwd)]
        child = subprocess.Popen(wrap + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        if mode == "daemon":
            child.wait(timeout=60)
            child = None
    proc = None
    deadline = time.time() + 30
    while time.time() < deadline:
        if proc is None:
            pid = child.pid if child else read_pid(pidfile)
            if pid:
                proc = Proxy(pid, child)
        if proc is not None:
            if proc.ended():
                break
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return proc
            except OSError:
                pass
        time.sleep(0.05)
    if proc is not None:
        proc.end()
    elif child:
        child.kill()
        child.wait()
    raise RuntimeError("%s %s did not listen on %d" % (program, " ".join(args), port))


def write_pidfile(path, pid):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("%d\n" % pid)


def run_case(program, mode, config, pidfile, age):
    """Returns (what the script said, the proxy, the bystander, procs to end, folders)."""
    root = tempfile.mkdtemp(prefix="service-root-")
    other = tempfile.mkdtemp(prefix="other-run-")
    tiny = program == TINYPROXY
    service_conf = os.path.join(root, "etc", "tinyproxy", "tinyproxy.conf") if tiny else \
        os.path.join(root, "etc", "danted.conf")
    port = free_port()
    own = os.path.join(other, "proxy-%d.conf" % port)
    # "copy": the service's file named relative to / (where tinyproxy moves when
    # it daemonizes), and a copy of it at that path under the folder it starts in.
    from_root = os.path.relpath(service_conf, "/")
    if config == "copy":
        own = os.path.join(other, from_root)
    write_conf(program, service_conf if config in ("service", "link", "absolute link") else own, port,
               os.path.join(other, "proxy.pid") if tiny and mode == "daemon" else None)
    config_arg = {"service": service_conf, "absolute": own, "joined": "=" + own,
                  "relative": os.path.basename(own), "mounted": service_conf, "copy": from_root,
                  "link": "service.conf", "absolute link": os.path.join(other, "service.conf")}[config]
    mounts = []
    if config in ("mounted", "copy"):  # the service's file exists beside the one it reads
        write_conf(program, service_conf, free_port())
    if config == "mounted":  # its own file on the service's, in its own mount namespace
        mounts.append((own, service_conf))
    if config == "link":  # a relative link to the service's file where it starts
        os.symlink(os.path.relpath(service_conf, other), os.path.join(other, "service.conf"))
    if config == "absolute link":  # an absolute link to the service's file
        os.symlink(service_conf, os.path.join(other, "service.conf"))
    if mode == "unit":  # the unit's own mount namespace with /etc read-only
        mounts.append((None, os.path.join(root, "etc")))
    procs = []
    try:
        # A bystander of the same program, as a test run's proxy, in every case.
        by_port = free_port()
        by_conf = os.path.join(other, "bystander.conf")
        write_conf(program, by_conf, by_port)
        if not tiny:
            os.makedirs(os.path.join(other, "by"))
        procs.append(start(program, "child", by_conf, by_port, other, os.path.join(other, "by", "danted.pid")))
        # The pid file this start writes (danted writes its own, where -p says).
        written = root + pidfile if mode == "service" or not tiny else os.path.join(other, "proxy.pid")
        os.makedirs(os.path.dirname(root + pidfile), exist_ok=True)
        target = start(program, mode, config_arg, port, other, written, mounts,
                       pid_absolute=config == "absolute link")
        procs.append(target)
        if written != root + pidfile:  # as a stale file whose number came round to it
            write_pidfile(root + pidfile, target.pid)
        if age:
            then = time.time() - age
            os.utime(root + pidfile, (then, then))
        # The pid file the root's tinyproxy configuration names; written after
        # the start so that the proxy itself writes none outside the fake root.
        tiny_conf = os.path.join(root, "etc", "tinyproxy", "tinyproxy.conf")
        os.makedirs(os.path.dirname(tiny_conf), exist_ok=True)
        with open(tiny_conf, "a") as f:
            f.write('PidFile "%s"\n' % TINY_PID)
        env = dict(os.environ, SERVICE_ROOT=root)
        out = subprocess.run(["bash", SCRIPT], env=env, capture_output=True, text=True, timeout=60)
        return out, target, procs[0], procs, (root, other)
    except BaseException:
        for p in procs:
            p.end()
        shutil.rmtree(root, ignore_errors=True)
        shutil.rmtree(other, ignore_errors=True)
        raise


def main():
    for program in (TINYPROXY, DANTED, SSD):
        if not os.access(program, os.X_OK):
            print("FAIL: %s missing (scripts/setup.sh installs it)" % program)
            return 1
    # Each case: the program, how the proxy is started (as the service, or as
    # another run's: a child of that run, or daemonized by itself), the
    # configuration it is given (the service's own file, another absolute path,
    # the same joined to its option, a path relative to its working directory,
    # another file mounted on the service's path in a mount namespace of its
    # own, the service's path relative to / with a copy of that file at the
    # same path where it starts, a relative or an absolute link to the
    # service's file, danted's then writing the service's pid file), which
    # pid file names it and how old that file is,
    # and whether the script must end it.
    cases = [
        ("the service's tinyproxy, by its configured pid file", TINYPROXY, "service", "service", TINY_PID, 0, True),
        ("another run's tinyproxy named by tinyproxy's pid file", TINYPROXY, "child", "absolute", TINY_PID, 0, False),
        ("another run's tinyproxy with a relative configuration", TINYPROXY, "child", "relative", TINY_PID, 0, False),
        ("another run's tinyproxy with its configuration joined to -c", TINYPROXY, "child", "joined", TINY_PID, 0,
         False),
        ("another run's tinyproxy with the service's configuration", TINYPROXY, "child", "service", TINY_PID, 0, False),
        ("another run's daemonized tinyproxy, its pid come round in the file", TINYPROXY, "daemon", "relative",
         TINY_PID, 0, False),
        ("a tinyproxy named by danted's pid file", TINYPROXY, "service", "service", DANTED_PID, 0, False),
        ("a tinyproxy started after its pid file was written", TINYPROXY, "service", "service", TINY_PID, 3600, False),
        ("another run's daemonized tinyproxy, its own configuration mounted on the service's", TINYPROXY,
         "daemon", "mounted", TINY_PID, 0, False),
        ("the service's danted", DANTED, "service", "service", DANTED_PID, 0, True),
        ("the service's danted as its unit starts it", DANTED, "unit", "service", DANTED_PID, 0, True),
        ("another run's danted with a relative configuration", DANTED, "child", "relative", DANTED_PID, 0, False),
        ("another run's danted with its configuration joined to -f", DANTED, "child", "joined", DANTED_PID, 0, False),
        ("another run's danted with the service's configuration", DANTED, "child", "service", DANTED_PID, 0, False),
        ("another run's daemonized danted, writing the pid file", DANTED, "daemon", "relative", DANTED_PID, 0, False),
        ("another run's daemonized danted, its own configuration mounted on the service's", DANTED, "daemon",
         "mounted", DANTED_PID, 0, False),
        ("another run's daemonized tinyproxy reading a copy of the service's configuration by the service's "
         "path made relative", TINYPROXY, "daemon", "copy", TINY_PID, 0, False),
        ("another run's daemonized danted with a relative link to the service's configuration", DANTED, "daemon",
         "link", DANTED_PID, 0, False),
        ("another run's daemonized danted with an absolute link to the service's configuration, writing the "
         "service's pid file", DANTED, "daemon", "absolute link", DANTED_PID, 0, False),
        ("another run's daemonized tinyproxy with an absolute link to the service's configuration", TINYPROXY,
         "daemon", "absolute link", TINY_PID, 0, False),
    ]
    failures = []
    for name, program, mode, config, pidfile, age, stopped in cases:
        out, target, bystander, procs, folders = run_case(program, mode, config, pidfile, age)
        try:
            said = out.stdout + out.stderr
            if out.returncode != 0:
                failures.append("%s: exit status %d\n%s" % (name, out.returncode, said))
            killed = "stop-proxy-services: stopped" in said
            if stopped and not (killed and target.ended(20)):
                failures.append("%s: not stopped (its parent: pid %s)\n%s"
                                % (name, "-" if target.ended() else target.parent(), said))
            if not stopped and (killed or target.ended()):
                failures.append("%s: stopped\n%s" % (name, said))
            if bystander.ended():
                failures.append("%s: the bystander was stopped\n%s" % (name, said))
        finally:
            for p in procs:
                p.end()
            for folder in folders:
                shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL: " + f)
    print("%d of %d cases passed" % (len(cases) - len(failures), len(cases)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
