#!/usr/bin/env python3
"""Writes a copy of the home page that carries the login values.

    VANTREL_LOGIN=SCRIPT login_page.py PAGE COPY

Puts the script text of VANTREL_LOGIN (from the environment: it holds the
password, and a command line is readable by every process) into the page's
own document, before its </head>, so that no page of another origin can
include the values as a script of their own.
"""
import os
import sys


def main(argv):
    if len(argv) != 3 or "VANTREL_LOGIN" not in os.environ:
        sys.stderr.write("usage: VANTREL_LOGIN=SCRIPT login_page.py PAGE COPY\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        page = f.read()
    script = "<script>" + os.environ["VANTREL_LOGIN"] + "</script>\n</head>"
    with open(argv[2], "w", encoding="utf-8") as f:
        f.write(page.replace("</head>", script, 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
