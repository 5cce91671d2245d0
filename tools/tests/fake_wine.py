"""What the tests of the build's wine-run and of scripts/run.sh share: a copy
of wine-run and wine-stop configured into a build folder of the test's own,
stand-ins for Wine's programs first on its PATH, and the waits and process
checks the runs are judged by."""
import os
import signal
import subprocess
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# What picks wine-run's desktop and prefix: a private copy takes none of the caller's.
WINE_RUN_SETTINGS = ("DISPLAY", "GPS_WINE_DESKTOP", "GPS_WINEPREFIX", "WINEPREFIX")


def configure(name, build):
    """tools/<name>.in configured into the build folder, as CMake does it."""
    text = open(os.path.join(SOURCE, "tools", name + ".in")).read()
    text = text.replace("@CMAKE_BINARY_DIR@", build).replace("@CMAKE_SOURCE_DIR@", SOURCE)
    path = os.path.join(build, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, 0o755)
    return path


def configure_wine_run(build):
    """The build folder's wine-run and wine-stop."""
    return configure("wine-run", build), configure("wine-stop", build)


def own_env(*more):
    """The caller's environment without wine-run's settings (and the more names given)."""
    return {k: v for k, v in os.environ.items() if k not in WINE_RUN_SETTINGS + more}


def stand_ins(folder, programs):
    """Writes the (name, script) programs into folder, which goes first on PATH."""
    os.makedirs(folder, exist_ok=True)
    for name, text in programs:
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, 0o755)


def start_run(wine_run, env):
    """A run of a program that exits at once, in a session of its own so that
    what it leaves can be ended by its group."""
    return subprocess.Popen([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)


def finish(proc, limit):
    """(exit status, stderr) of a run; (None, "") if it still runs after limit
    seconds, and then its group is killed."""
    try:
        _, err = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return None, ""
    return proc.returncode, err


def wait_until(condition, limit):
    deadline = time.time() + limit
    while time.time() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def started(pid):
    """The start time of a live process, which tells it from a later one with
    its pid; None once it has ended (a zombie too)."""
    try:
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] == "Z" else fields[19]
