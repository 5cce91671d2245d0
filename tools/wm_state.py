#!/usr/bin/env python3
"""Keeps the ICCCM WM_STATE of top-level windows on the tests' Xvfb display.

Xvfb runs no window manager, and Wine waits about 2 s at every show and hide
of a managed window for the state change a manager would make. This answers
that one property and nothing else: no placement, no decoration and no focus
changes, so test processes never take the X input focus from each other.
Runs until the display goes away; with a file name argument it creates that
file once it listens.
"""
import ctypes
import sys

NormalState, WithdrawnState = 1, 0
UnmapNotify, MapNotify = 18, 19
SubstructureNotifyMask = 1 << 19
PropModeReplace = 0


class XAnyWindowEvent(ctypes.Structure):
    # The common head of XMapEvent and XUnmapEvent; the union is 24 longs.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("flag", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

    # A window may be gone by the time its state is written: ignore such errors.
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore = handler_type(lambda display, error: 0)
    x11.XSetErrorHandler(ignore)

    dpy = x11.XOpenDisplay(None)
    if not dpy:
        print("wm_state: cannot open the display", file=sys.stderr)
        return 1
    root = x11.XDefaultRootWindow(dpy)
    wm_state = x11.XInternAtom(dpy, b"WM_STATE", 0)
    x11.XSelectInput(dpy, root, SubstructureNotifyMask)
    x11.XSync(dpy, 0)
    if len(sys.argv) > 1:
        open(sys.argv[1], "w").close()
    event = XAnyWindowEvent()
    data = (ctypes.c_long * 2)(0, 0)
    while True:
        x11.XNextEvent(dpy, ctypes.byref(event))   # exits the process when the display closes
        if event.type == MapNotify and not event.flag:      # flag: override_redirect
            data[0] = NormalState
        elif event.type == UnmapNotify:
            data[0] = WithdrawnState
        else:
            continue
        x11.XChangeProperty(dpy, event.window, wm_state, wm_state, 32, PropModeReplace,
                            ctypes.cast(data, ctypes.c_void_p), 2)
        x11.XFlush(dpy)


if __name__ == "__main__":
    sys.exit(main())
