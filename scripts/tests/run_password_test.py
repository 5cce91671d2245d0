#!/usr/bin/env python3
"""scripts/run.sh takes the password from VANTREL_PASSWORD or a prompt, never
from its command line. The script runs from a copy of the scripts folder whose
setup step is a stand-in that only says it was reached, so nothing is
installed or built; answers are typed on a pseudo-terminal as a user would."""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
REACHED = "SETUP-STAND-IN-REACHED"


def make_root():
    root = tempfile.mkdtemp(prefix="run-password-")
    os.makedirs(os.path.join(root, "scripts"))
    for name in ("run.sh", "logged.sh"):
        shutil.copy(os.path.join(ROOT, "scripts", name), os.path.join(root, "scripts", name))
    setup = os.path.join(root, "scripts", "setup.sh")
    with open(setup, "w") as f:
        f.write("#!/bin/bash\necho %s\nexit 3\n" % REACHED)
    os.chmod(setup, 0o755)
    return root


def run(root, args, password_env=None, answer=None, terminal=True, seconds=30):
    """Runs the copy; returns (exit status, everything the terminal showed)."""
    env = {k: v for k, v in os.environ.items() if k != "VANTREL_PASSWORD"}
    env["BUILD_DIR"] = os.path.join(root, "build")
    if password_env is not None:
        env["VANTREL_PASSWORD"] = password_env
    master, slave = pty.openpty()
    proc = subprocess.Popen(["bash", os.path.join(root, "scripts", "run.sh")] + args,
                            stdin=slave if terminal else subprocess.DEVNULL, stdout=slave, stderr=slave,
                            env=env, start_new_session=True)
    os.close(slave)
    shown, sent = b"", False
    deadline = time.time() + seconds
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break   # the other side closed
            if not chunk:
                break
            shown += chunk
        if answer is not None and not sent and b"password for" in shown:
            os.write(master, answer.encode() + b"\n")
            sent = True
        if proc.poll() is not None and not ready:
            break
    try:
        status = proc.wait(timeout=max(1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        proc.kill()
        status = None
    os.close(master)
    return status, shown.decode(errors="replace")


def main():
    root = make_root()
    failures = []

    def expect(what, ok, shown):
        print(("ok   " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)
            print("  the terminal showed:\n    " + shown.replace("\n", "\n    "))

    try:
        # Given on the command line in either form, the password is refused
        # before anything else happens (also before --help).
        for args in (["--password", "pw-on-line", "--help"], ["--password=pw-on-line"]):
            status, shown = run(root, args, password_env="env-pass")
            expect("refused: " + " ".join(args),
                   status == 2 and "VANTREL_PASSWORD" in shown and REACHED not in shown, shown)
        # From the environment: no prompt.
        status, shown = run(root, ["--seconds", "1"], password_env="env-pass-1")
        expect("taken from VANTREL_PASSWORD without a prompt",
               status == 3 and REACHED in shown and "password for" not in shown, shown)
        # From the prompt: what is typed is not shown, and it is the password
        # the script checks (one with a quote is refused as such).
        status, shown = run(root, ["--user", "anna"], answer='typed"secret')
        expect("a typed password is read, checked and not echoed",
               status == 2 and "password for anna" in shown and "passwords are printable" in shown
               and 'typed"secret' not in shown and REACHED not in shown, shown)
        status, shown = run(root, [], answer="typed-secret-2")
        expect("a typed password is taken and not echoed",
               status == 3 and REACHED in shown and "typed-secret-2" not in shown, shown)
        # No terminal to ask on: the default.
        status, shown = run(root, [], terminal=False)
        expect("without a terminal the default, no prompt",
               status == 3 and REACHED in shown and "password for" not in shown, shown)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d of the cases failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
