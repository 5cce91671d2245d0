#!/usr/bin/env python3
"""The other site's server: a strike's frame goes on only while that strike is
on. Once it is over and the next one is armed, the frame of the old one is
told it is done, instead of running on beside the new one until its end.

Starts the server itself on a loopback port of its own and asks it as the
frame would; ends only that server."""
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
LIMIT = 60  # a hang detector, not a measure

# (strike armed, frame asked for, that frame's strike goes on)
CASES = [
    ("reload", "/sub/reload", True),
    ("none", "/sub/reload", False),
    ("churn", "/sub/reload", False),   # the reloading's frame after the next strike was armed
    ("short", "/sub/navs", False),
    ("all", "/sub/navs", True),        # a part of "all"
    ("all", "/sub/reload", False),
]


def main():
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "log")
        server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "other_site_server.py"),
                                   "--port", "0", "--log", log, "--state", tmp])
        try:
            port = 0
            until = time.time() + LIMIT
            while not port:
                if time.time() > until or server.poll() is not None:
                    print("the server did not listen")
                    return 1
                text = open(log).read() if os.path.exists(log) else ""
                if "LISTEN " in text:
                    port = int(text.split("LISTEN ", 1)[1].split()[0])
                else:
                    time.sleep(0.05)
            failed = 0
            for strike, path, goes_on in CASES:
                end = int(time.time() * 1000) + 600000
                with open(os.path.join(tmp, "strike.tmp"), "w") as fp:
                    fp.write("%s %d 0\n" % (strike, end))
                os.replace(os.path.join(tmp, "strike.tmp"), os.path.join(tmp, "strike"))
                body = urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=LIMIT).read().decode()
                went_on = "var END = %d;" % end in body
                if went_on != goes_on:
                    failed += 1
                    print("FAIL: %s armed, %s %s" % (strike, path, "went on" if went_on else "was done"))
            print("%d passed, %d failed" % (len(CASES) - failed, failed))
            return 1 if failed else 0
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
