#!/usr/bin/env python3
"""The tests' window-state keeper against the requests Wine makes, in Wine's order.

A private Xvfb and keeper (tools/wm_state.py) per run; a plain X client plays
Wine's part: it writes _NET_WM_STATE itself while its window is unmapped, asks
for state changes by message once it is mapped, and sends its configures after
the states that go with them. Like Wine with a busy program, the client reads
the sizes the server reports only after each step: every size it reads from a
maximised or full-screen show on must be the screen, or Wine gives the program
a window of the normal size for a while (clicks on the caption's buttons then
land elsewhere). After each step the window's geometry is checked; the X input
focus must never move."""
import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KEEPER = os.path.join(os.path.dirname(HERE), "wm_state.py")
SCREEN = (1280, 1024)
NORMAL = (128, 162, 1024, 700)        # the program's normal place
WHOLE = (0, 0) + SCREEN
LIMIT = 120  # a hang detector, not a measure: the keeper may wait behind a loaded machine

CWX, CWY, CWWidth, CWHeight, CWStackMode = 1, 2, 4, 8, 64
Above = 0
StructureNotifyMask, PropertyChangeMask = 1 << 17, 1 << 22
SubstructureNotifyMask, SubstructureRedirectMask = 1 << 19, 1 << 20
ConfigureNotify, ClientMessage = 22, 33
XA_ATOM = 4
Remove, Add = 0, 1


class XEvent(ctypes.Structure):
    # XConfigureEvent's fields; the union is 24 longs.
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("pad", ctypes.c_long * 24)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]


class XWindowChanges(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]


x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
x11.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(XWindowChanges)]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                   ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]


class Client:
    """Wine's side of one window: what it asks of the keeper, and what it reads back."""

    def __init__(self, dpy):
        self.dpy = dpy
        self.root = x11.XDefaultRootWindow(dpy)
        atom = lambda name: x11.XInternAtom(dpy, name.encode(), 0)
        self.net_state, self.wm_state = atom("_NET_WM_STATE"), atom("WM_STATE")
        self.states = {"maximised": [atom("_NET_WM_STATE_MAXIMIZED_VERT"), atom("_NET_WM_STATE_MAXIMIZED_HORZ")],
                       "full-screen": [atom("_NET_WM_STATE_FULLSCREEN")]}
        # Wine creates its X window at 1x1 and sizes it by configures.
        self.window = x11.XCreateSimpleWindow(dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        x11.XSelectInput(dpy, self.window, StructureNotifyMask | PropertyChangeMask)
        # A window of the client's own whose configures mark how far the keeper has got.
        self.marker = x11.XCreateSimpleWindow(dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        x11.XSelectInput(dpy, self.marker, StructureNotifyMask)
        self.marks = 1    # its width; a configure that changes nothing is not reported
        self.mapped = False
        self.sizes = []   # (x, y, w, h) of each ConfigureNotify read, in order

    def configure(self, mask, x=0, y=0, w=0, h=0, window=None):
        changes = XWindowChanges(x, y, w, h, 0, 0, Above)
        x11.XConfigureWindow(self.dpy, window or self.window, mask, ctypes.byref(changes))

    def set_states(self, name, add):
        atoms = self.states[name]
        if self.mapped:
            # A mapped window asks the manager, by one message per change.
            msg = XClientMessageEvent(type=ClientMessage, window=self.window, message_type=self.net_state, format=32)
            msg.l[0], msg.l[1] = Add if add else Remove, atoms[0]
            msg.l[2] = atoms[1] if len(atoms) > 1 else 0
            x11.XSendEvent(self.dpy, self.root, 0, SubstructureRedirectMask | SubstructureNotifyMask,
                           ctypes.byref(msg))
        else:
            # An unmapped one writes the property itself.
            values = (ctypes.c_ulong * 2)(*atoms)
            x11.XChangeProperty(self.dpy, self.window, self.net_state, XA_ATOM, 32, 0,
                                ctypes.cast(values, ctypes.c_void_p), len(atoms) if add else 0)

    def map(self):
        x11.XMapWindow(self.dpy, self.window)
        self.mapped = True

    def next_event(self, event, deadline):
        fd = x11.XConnectionNumber(self.dpy)
        while not x11.XPending(self.dpy):
            if time.time() > deadline:
                raise TimeoutError("the keeper did not answer in %d s" % LIMIT)
            select.select([fd], [], [], 1)
        x11.XNextEvent(self.dpy, ctypes.byref(event))

    def settle(self):
        """Waits until the keeper has answered all asked so far (and, after a
        map, has marked the window shown), reading the sizes reported meanwhile."""
        event = XEvent()
        deadline = time.time() + LIMIT
        # The keeper places a shown window before it writes WM_STATE.
        while self.mapped and not self.shown():
            self.next_event(event, deadline)
            self.take(event)
        self.marks += 1
        self.configure(CWWidth | CWHeight, w=self.marks, h=1, window=self.marker)
        x11.XFlush(self.dpy)
        while True:
            self.next_event(event, deadline)
            if event.type == ConfigureNotify and event.window == self.marker and event.width == self.marks:
                return
            self.take(event)

    def take(self, event):
        if event.type == ConfigureNotify and event.window == self.window:
            self.sizes.append((event.x, event.y, event.width, event.height))

    def shown(self):
        kind, fmt, count, left, raw = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), \
            ctypes.c_void_p()
        if x11.XGetWindowProperty(self.dpy, self.window, self.wm_state, 0, 2, 0, self.wm_state, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(left),
                                  ctypes.byref(raw)) != 0 or not raw.value:
            return False
        state = ctypes.cast(raw, ctypes.POINTER(ctypes.c_long))[0] if count.value else 0
        x11.XFree(raw)
        return state == 1

    def geometry(self):
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, b, d = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        x11.XGetGeometry(self.dpy, self.window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                         ctypes.byref(w), ctypes.byref(h), ctypes.byref(b), ctypes.byref(d))
        return (x.value, y.value, w.value, h.value)

    def focus(self):
        window, revert = ctypes.c_ulong(), ctypes.c_int()
        x11.XGetInputFocus(self.dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value


def start_order(state):
    """A program window made at its normal size, marked maximised or full-screen
    and shown (Wine asks for no size for a managed window in that state, only its
    place and stacking): the requests in the order Wine makes them."""
    return [
        ("made at its normal size", lambda c: c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL), NORMAL),
        ("%s before it is shown" % state,
         lambda c: (c.set_states(state, True), c.configure(CWX | CWY)), WHOLE),
        ("placed and raised at the show", lambda c: c.configure(CWX | CWY | CWStackMode), WHOLE),
        ("shown", lambda c: c.map(), WHOLE),
        ("its states asked again once shown",
         lambda c: (c.set_states(state, True), c.configure(CWX | CWY | CWStackMode)), WHOLE),
    ]


def shown_maximised():
    return [
        ("made at its normal size", lambda c: c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL), NORMAL),
        ("shown", lambda c: c.map(), NORMAL),
        ("maximised", lambda c: (c.set_states("maximised", True), c.configure(CWX | CWY)), WHOLE),
    ]


# (case, steps as (what, request, geometry after it), from which step on every
# size read must be the screen (None: no such step))
CASES = [
    ("shown maximised at its start", start_order("maximised"), 1),
    ("shown full-screen at its start", start_order("full-screen"), 1),
    ("a size asked while maximised is given the screen", shown_maximised() + [
        ("its normal size asked, still maximised",
         lambda c: c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL), WHOLE),
    ], 2),
    ("a restore after a maximise keeps the normal size", shown_maximised() + [
        ("restored", lambda c: (c.set_states("maximised", False),
                                c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL)), NORMAL),
    ], None),
    ("a maximise undone before the keeper reads it is not applied after its restore", shown_maximised() + [
        ("restored", lambda c: (c.set_states("maximised", False),
                                c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL)), NORMAL),
        ("maximised and restored at once", lambda c: (
            c.set_states("maximised", True), c.configure(CWX | CWY),
            c.set_states("maximised", False), c.configure(CWX | CWY | CWWidth | CWHeight, *NORMAL)), NORMAL),
    ], None),
]


def run_case(dpy, name, steps, whole_from):
    client = Client(dpy)
    focus = client.focus()
    failures = []
    whole_since = None
    for index, (what, request, want) in enumerate(steps):
        request(client)
        x11.XFlush(dpy)
        if index == whole_from:
            whole_since = len(client.sizes)
        client.settle()
        got = client.geometry()
        if got != want:
            failures.append("%s: after '%s' the window is %s, not %s" % (name, what, got, want))
        if whole_since is not None:
            wrong = [s for s in client.sizes[whole_since:] if s != WHOLE]
            if wrong:
                failures.append("%s: after '%s' the program read the sizes %s, not only the screen %s"
                                % (name, what, client.sizes[whole_since:], WHOLE))
                whole_since = len(client.sizes)
        if failures:
            break
    if client.focus() != focus:
        failures.append("%s: the keeper moved the input focus" % name)
    x11.XDestroyWindow(dpy, client.window)
    x11.XDestroyWindow(dpy, client.marker)
    x11.XFlush(dpy)
    if not failures:
        print("ok: %s: %s" % (name, ", ".join("%s %dx%d" % (s[0], s[2][2], s[2][3]) for s in steps)))
    return failures


def main():
    work = tempfile.mkdtemp(prefix="wm-state-test-")
    started = []
    failures = []
    try:
        display_file = os.path.join(work, "display")
        with open(display_file, "w") as out, open(os.path.join(work, "xvfb.log"), "w") as log:
            xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", "%dx%dx24" % SCREEN,
                                     "-nolisten", "tcp"], pass_fds=[out.fileno()], stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=log, start_new_session=True)
        started.append(xvfb)
        deadline = time.time() + LIMIT
        while not open(display_file).read().strip().isdigit():
            if xvfb.poll() is not None or time.time() > deadline:
                print("FAILED: Xvfb did not start: " + open(os.path.join(work, "xvfb.log")).read())
                return 1
            time.sleep(0.05)
        display = ":" + open(display_file).read().strip()
        env = dict(os.environ, DISPLAY=display)
        ready = os.path.join(work, "keeper.ready")
        keeper = subprocess.Popen([sys.executable, KEEPER, ready], env=env, stdin=subprocess.DEVNULL,
                                  start_new_session=True)
        started.append(keeper)
        while not os.path.exists(ready):
            if keeper.poll() is not None or time.time() > deadline:
                print("FAILED: the keeper did not start")
                return 1
            time.sleep(0.05)
        dpy = x11.XOpenDisplay(display.encode())
        if not dpy:
            print("FAILED: cannot open " + display)
            return 1
        for name, steps, whole_from in CASES:
            failures += run_case(dpy, name, steps, whole_from)
        x11.XCloseDisplay(dpy)
    finally:
        for proc in reversed(started):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(30)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
