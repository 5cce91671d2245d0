#!/usr/bin/env python3
"""Writes the home page's address into a program folder's local database.

    seed_db.py DB_FILE HOME_URL

The program reads its home page from the table sys_value (name HomePage) of
DB\\Ternwick.db; the run prepares it before the program starts. The folder and
table are made when missing; a value already there is replaced.
"""
import os
import sqlite3
import sys


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: seed_db.py DB_FILE HOME_URL\n")
        return 2
    path, home = argv[1], argv[2]
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    db = sqlite3.connect(path)
    try:
        db.execute("CREATE TABLE IF NOT EXISTS sys_value (name TEXT PRIMARY KEY, value TEXT NOT NULL)")
        db.execute("INSERT OR REPLACE INTO sys_value VALUES ('HomePage', ?)", (home,))
        db.commit()
    finally:
        db.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
