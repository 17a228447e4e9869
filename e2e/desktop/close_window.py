#!/usr/bin/env python3
"""Asks the windows of a process to close, as a window manager's close button does.

Usage: close_window.py PID

Sends the ICCCM WM_DELETE_WINDOW message to every mapped top-level window whose _NET_WM_PID is PID and
that takes that message. Under Xvfb there is no window manager to do it, and xdotool can only destroy a
window outright, which a program cannot refuse. Exits 1 when no such window exists.
"""
import ctypes
import ctypes.util
import sys

Atom = ctypes.c_ulong
Window = ctypes.c_ulong


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", Window),
        ("message_type", Atom),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class XEvent(ctypes.Union):
    # Xlib's XEvent is 24 longs whatever the kind, and XSendEvent reads all of it.
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", Window),
        ("class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


CLIENT_MESSAGE = 33
IS_VIEWABLE = 2
XA_CARDINAL = 6

x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XQueryTree.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(Window),
    ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.POINTER(Window)),
    ctypes.POINTER(ctypes.c_uint),
]
x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p,
    Window,
    Atom,
    ctypes.c_long,
    ctypes.c_long,
    ctypes.c_int,
    Atom,
    ctypes.POINTER(Atom),
    ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_void_p),
]
x11.XGetWMProtocols.argtypes = [
    ctypes.c_void_p,
    Window,
    ctypes.POINTER(ctypes.POINTER(Atom)),
    ctypes.POINTER(ctypes.c_int),
]
x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def window_pid(display, window, pid_atom):
    kind, fmt = Atom(), ctypes.c_int()
    count, rest = ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    status = x11.XGetWindowProperty(
        display, window, pid_atom, 0, 1, 0, XA_CARDINAL,
        ctypes.byref(kind), ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data),
    )
    if status != 0 or not data.value:
        return None
    try:
        # Format-32 properties come back as C longs.
        return ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if count.value == 1 else None
    finally:
        x11.XFree(data)


def takes_delete(display, window, delete_atom):
    protocols = ctypes.POINTER(Atom)()
    count = ctypes.c_int()
    if not x11.XGetWMProtocols(display, window, ctypes.byref(protocols), ctypes.byref(count)):
        return False
    try:
        return any(protocols[i] == delete_atom for i in range(count.value))
    finally:
        x11.XFree(protocols)


def viewable(display, window):
    attributes = XWindowAttributes()
    return x11.XGetWindowAttributes(display, window, ctypes.byref(attributes)) and (
        attributes.map_state == IS_VIEWABLE
    )


def main():
    if len(sys.argv) != 2 or not sys.argv[1].isdigit():
        sys.exit("usage: close_window.py PID")
    pid = int(sys.argv[1])
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("close_window.py: cannot open the display")
    pid_atom = x11.XInternAtom(display, b"_NET_WM_PID", 0)
    protocols_atom = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    delete_atom = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)

    root, parent = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    x11.XQueryTree(
        display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
        ctypes.byref(children), ctypes.byref(count),
    )
    targets = [
        children[i]
        for i in range(count.value)
        if window_pid(display, children[i], pid_atom) == pid
        and viewable(display, children[i])
        and takes_delete(display, children[i], delete_atom)
    ]
    if children:
        x11.XFree(children)
    for window in targets:
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = protocols_atom
        event.xclient.format = 32
        event.xclient.data[0] = delete_atom
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XCloseDisplay(display)  # flushes the events
    if not targets:
        sys.exit(f"close_window.py: no window of process {pid} takes WM_DELETE_WINDOW")
    print(" ".join(hex(w) for w in targets))


if __name__ == "__main__":
    main()
