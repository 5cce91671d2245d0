#!/usr/bin/env python3
"""Keeps the ICCCM WM_STATE of top-level windows on the tests' Xvfb display.

Xvfb runs no window manager, and Wine waits about 2 s at every show and hide
of a managed window for the state change a manager would make. This answers
that property, and does the one placement Wine leaves to a manager: a window
Wine marks maximised or full-screen (_NET_WM_STATE) is given the whole screen,
since Wine does not size a managed maximised window itself, once when it
becomes so: Wine sends a message for each of a window's other states too, and a
window placed again at each of them lost the normal size Wine had already given
it on a restore. The messages already queued are read before that placement, so
a maximise undone meanwhile (the keeper ran late on a busy machine) is not
applied after its restore. Like a manager it takes the redirection of the
top-level windows' maps and configures: Wine asks for a state change before the
size that goes with it and reads the state back when that size is reported, so
the size is given only once the state is written (given at once, a restore
reported ahead of the keeper's answer was maximised again). A configure of a
window whose states say maximised or full-screen, mapped or not yet, gets the
whole screen whatever it asks, as a manager keeps such a window on the screen
until it is restored. No decoration and no focus changes, so test processes
never take the X input focus from each other.
Runs until the display goes away; with a file name argument it creates that
file once it listens.
"""
import ctypes
import os
import sys

NormalState, WithdrawnState = 1, 0
DestroyNotify, UnmapNotify, MapNotify, MapRequest, ConfigureRequest = 17, 18, 19, 20, 23
CirculateRequest, ClientMessage = 27, 33
SubstructureNotifyMask, SubstructureRedirectMask = 1 << 19, 1 << 20
PropModeReplace = 0
CWX, CWY, CWWidth, CWHeight = 1, 2, 4, 8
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


class XConfigureRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("above", ctypes.c_ulong), ("detail", ctypes.c_int),
                ("value_mask", ctypes.c_ulong)]


class XCirculateRequestEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("place", ctypes.c_int)]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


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
    x11.XPending.argtypes = [ctypes.c_void_p]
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
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_void_p]
    x11.XRaiseWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XLowerWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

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

    def whole_screen(states):
        return full in states or (vert in states and horz in states)

    def place(window, states):
        # As a manager does it: maximised or full-screen takes the whole screen.
        if whole_screen(states):
            x11.XMoveResizeWindow(dpy, window, 0, 0, x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen))

    # The states this keeper last wrote on each mapped window: while a window
    # is mapped only the keeper writes them (Wine writes them itself before
    # the map), so a message costs no round trip to the server.
    known = {}

    def states_of(window):
        if window not in known:
            known[window] = read_states(window)
        return known[window]

    def change_states(message, states):
        # A mapped window asks the manager for a change of its _NET_WM_STATE.
        for atom in (message.l[1], message.l[2]):
            atom &= 0xFFFFFFFF
            if not atom:
                continue
            add = message.l[0] == NetWmStateAdd or (message.l[0] == NetWmStateToggle and atom not in states)
            if add and atom not in states:
                states.append(atom)
            elif not add and atom in states:
                states.remove(atom)

    def write_states(window, states):
        values = (ctypes.c_ulong * max(1, len(states)))(*states)
        x11.XChangeProperty(dpy, window, net_state, XA_ATOM, 32, PropModeReplace,
                            ctypes.cast(values, ctypes.c_void_p), len(states))

    x11.XSelectInput(dpy, root, SubstructureNotifyMask | SubstructureRedirectMask)
    x11.XSync(dpy, 0)
    if len(sys.argv) > 1:
        open(sys.argv[1], "w").close()
    event = XAnyWindowEvent()
    message = XClientMessageEvent.from_buffer(event)
    request = XConfigureRequestEvent.from_buffer(event)
    circulate = XCirculateRequestEvent.from_buffer(event)
    changes = XWindowChanges()
    data = (ctypes.c_long * 2)(0, 0)

    def settle(before):
        # Writes the states the messages so far changed, then places a window
        # that has just become maximised.
        for window, old in before.items():
            states = known[window]
            if states != old:
                write_states(window, states)
            if whole_screen(states) and not whole_screen(old):
                place(window, states)
        before.clear()

    def handle(before):
        """One event; before gets the states a window had ahead of its first message."""
        if event.type == ConfigureRequest:
            # The states asked for ahead of this size are written before it is given.
            settle(before)
            changes.x, changes.y = request.x, request.y
            changes.width, changes.height = request.width, request.height
            changes.border_width, changes.sibling, changes.stack_mode = request.border_width, request.above, request.detail
            mask = request.value_mask & 0x7F
            # Until it is mapped Wine writes a window's states itself.
            states = known[request.window] if request.window in known else read_states(request.window)
            if whole_screen(states):
                # Wine asks no size of a maximised window, only its place: given
                # as asked, its old size was reported, and Wine, reading it after
                # the show, resized the program's window to it.
                changes.x, changes.y = 0, 0
                changes.width, changes.height = x11.XDisplayWidth(dpy, screen), x11.XDisplayHeight(dpy, screen)
                mask |= CWX | CWY | CWWidth | CWHeight
            x11.XConfigureWindow(dpy, request.window, mask, ctypes.byref(changes))
            return
        if event.type == MapRequest:
            x11.XMapWindow(dpy, event.window)
            return
        if event.type == CirculateRequest:
            (x11.XRaiseWindow if circulate.place == 0 else x11.XLowerWindow)(dpy, circulate.window)
            return
        if event.type == ClientMessage:
            if message.message_type == net_state and message.format == 32:
                states = states_of(message.window)
                before.setdefault(message.window, list(states))
                change_states(message, states)
            return
        if event.type == MapNotify and not event.flag:      # flag: override_redirect
            data[0] = NormalState
            known[event.window] = read_states(event.window)
            place(event.window, known[event.window])   # the state a window was shown with
        elif event.type in (UnmapNotify, DestroyNotify):
            known.pop(event.window, None)
            before.pop(event.window, None)
            if event.type == DestroyNotify:
                return
            data[0] = WithdrawnState
        else:
            return
        x11.XChangeProperty(dpy, event.window, wm_state, wm_state, 32, PropModeReplace,
                            ctypes.cast(data, ctypes.c_void_p), 2)

    # Every map and configure of a managed window waits for the keeper:
    # where allowed, it runs ahead of the machine's load.
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))
    except (AttributeError, OSError):
        pass
    while True:
        before = {}
        x11.XNextEvent(dpy, ctypes.byref(event))   # exits the process when the display closes
        handle(before)
        while x11.XPending(dpy):
            x11.XNextEvent(dpy, ctypes.byref(event))
            handle(before)
        settle(before)
        x11.XFlush(dpy)


if __name__ == "__main__":
    sys.exit(main())
