#!/usr/bin/env python3
"""Keeps the ICCCM WM_STATE of top-level windows on the tests' Xvfb display.

Xvfb runs no window manager, and Wine waits about 2 s at every show and hide
of a managed window for the state change a manager would make. This answers
that property, and does the one placement Wine leaves to a manager: a window
Wine marks maximised or full-screen (_NET_WM_STATE) is given the whole screen,
since Wine does not size a managed maximised window itself. No decoration and
no focus changes, so test processes never take the X input focus from each
other.
Runs until the display goes away; with a file name argument it creates that
file once it listens.
"""
import ctypes
import sys

NormalState, WithdrawnState = 1, 0
UnmapNotify, MapNotify, ClientMessage = 18, 19, 33
SubstructureNotifyMask = 1 << 19
PropModeReplace = 0
XA_ATOM = 4
NetWmStateRemove, NetWmStateAdd, NetWmStateToggle = 0, 1, 2


class XAnyWindowEvent(ctypes.Structure):
    # The common head of XMapEvent and XUnmapEvent; the union is 24 longs.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("flag", ctypes.c_int), ("pad", ctypes.c_long * 24)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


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
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                       ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XMoveResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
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
    net_state = x11.XInternAtom(dpy, b"_NET_WM_STATE", 0)
    full = x11.XInternAtom(dpy, b"_NET_WM_STATE_FULLSCREEN", 0)
    vert = x11.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_VERT", 0)
    horz = x11.XInternAtom(dpy, b"_NET_WM_STATE_MAXIMIZED_HORZ", 0)
    screen = x11.XDefaultScreen(dpy)

    def read_states(window):
        kind, fmt, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        raw = ctypes.c_void_p()
        if x11.XGetWindowProperty(dpy, window, net_state, 0, 64, 0, XA_ATOM, ctypes.byref(kind), ctypes.byref(fmt),
                                  ctypes.byref(count), ctypes.byref(left), ctypes.byref(raw)) != 0:
            return []
        states = []
        if raw.value:
            if kind.value == XA_ATOM and fmt.value == 32:
                states = list(ctypes.cast(raw, ctypes.POINTER(ctypes.c_ulong))[:count.value])
            x11.XFree(raw)
        return states

    def place(window, states):
        # As a manager does it: maximised or full-screen takes the whole screen.
        if full in states or (vert in states and horz in states):
            x11.XMoveResizeWindow(dpy, window, 0, 0, x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen))

    def change_states(message):
        # A mapped window asks the manager for a change of its _NET_WM_STATE.
        states = read_states(message.window)
        for atom in (message.l[1], message.l[2]):
            atom &= 0xFFFFFFFF
            if not atom:
                continue
            add = message.l[0] == NetWmStateAdd or (message.l[0] == NetWmStateToggle and atom not in states)
            if add and atom not in states:
                states.append(atom)
            elif not add and atom in states:
                states.remove(atom)
        values = (ctypes.c_ulong * max(1, len(states)))(*states)
        x11.XChangeProperty(dpy, message.window, net_state, XA_ATOM, 32, PropModeReplace,
                            ctypes.cast(values, ctypes.c_void_p), len(states))
        place(message.window, states)
    x11.XSelectInput(dpy, root, SubstructureNotifyMask)
    x11.XSync(dpy, 0)
    if len(sys.argv) > 1:
        open(sys.argv[1], "w").close()
    event = XAnyWindowEvent()
    message = XClientMessageEvent.from_buffer(event)
    data = (ctypes.c_long * 2)(0, 0)
    while True:
        x11.XNextEvent(dpy, ctypes.byref(event))   # exits the process when the display closes
        if event.type == ClientMessage:
            if message.message_type == net_state and message.format == 32:
                change_states(message)
                x11.XFlush(dpy)
            continue
        if event.type == MapNotify and not event.flag:      # flag: override_redirect
            data[0] = NormalState
            place(event.window, read_states(event.window))   # the state a window was shown with
        elif event.type == UnmapNotify:
            data[0] = WithdrawnState
        else:
            continue
        x11.XChangeProperty(dpy, event.window, wm_state, wm_state, 32, PropModeReplace,
                            ctypes.cast(data, ctypes.c_void_p), 2)
        x11.XFlush(dpy)


if __name__ == "__main__":
    sys.exit(main())
