#!/usr/bin/env python3
"""Clicks the mouse on an X display through the X server's test extension.

    xclick.py DISPLAY click X Y COUNT [GAP]

Moves the pointer to X, Y (screen pixels) and presses the first button COUNT
times (2: a double-click), GAP seconds apart (0.08 unless told). Needs libX11 and libXtst; exits 1 when the display
cannot be opened or the command is not "click", 2 on wrong arguments.
"""
import ctypes
import sys
import time


def main(argv):
    if len(argv) not in (6, 7) or argv[2] != "click":
        sys.stderr.write("usage: xclick.py DISPLAY click X Y COUNT\n")
        return 2 if len(argv) not in (6, 7) else 1
    x11, xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    d = x11.XOpenDisplay(argv[1].encode())
    if not d:
        return 1
    xtst.XTestFakeMotionEvent(d, -1, int(argv[3]), int(argv[4]), 0)
    x11.XFlush(d)
    # the program sees the pointer arrive before the button
    time.sleep(0.3)
    for _ in range(int(argv[5])):
        xtst.XTestFakeButtonEvent(d, 1, 1, 0)
        xtst.XTestFakeButtonEvent(d, 1, 0, 0)
        x11.XFlush(d)
        time.sleep(float(argv[6]) if len(argv) == 7 else 0.08)
    # the server has sent the presses on before this program ends
    x11.XSync(d, 0)
    x11.XCloseDisplay(d)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
