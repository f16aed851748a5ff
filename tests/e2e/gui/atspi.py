#!/usr/bin/python3
"""Reads the programs on this display from outside, over the accessibility bus (AT-SPI).

    atspi.py [--timeout SECONDS] COMMAND [SELECTOR...]

Commands, each of which waits up to the timeout (default 20 s) for the first showing accessible
that matches every selector given:
    find     prints its name
    text     prints its text: what a field holds
    center   prints "X Y", its centre in screen coordinates, for a click with xdotool
    extents  prints "X Y WIDTH HEIGHT", its rectangle in screen coordinates
    gone     waits instead until no showing accessible matches
    dump     prints the tree of showing accessibles (role, name, description) and ends
Selectors:
    --name TEXT          the name is TEXT
    --name-matches RE    the name contains a match of the Python regular expression RE
    --role ROLE          the role as AT-SPI names it: "push button", "label", "text"...
    --description TEXT   the description is TEXT
    --state STATE        it has the state, as AT-SPI names it: "enabled", "focused"...
    --not-state STATE    it has not
    --pid PID            it belongs to the program with this process ID

Exits with 0 when found (or gone); with 1 when the time ran out, printing what was showing to
standard error, or when the centre lies outside its window (scrolled away); with 2 when the
session has no accessibility bus (at-spi-bus-launcher). The program must expose its tree: Qt does
so with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
"""

import argparse
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

POLL_SECONDS = 0.1


def accessibility_bus_reachable():
    # Checked first: libatspi aborts the process when it finds no bus.
    try:
        Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
            "org.a11y.Bus",
            "/org/a11y/bus",
            "org.a11y.Bus",
            "GetAddress",
            None,
            None,
            Gio.DBusCallFlags.NONE,
            5000,
            None,
        )
        return True
    except GLib.Error:
        return False


def showing(accessible):
    return accessible.get_state_set().contains(Atspi.StateType.SHOWING)


def applications(pid=None):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and (pid is None or application.get_process_id() == pid):
            # Every poll must see the program as it is now, not as it was when first read.
            application.set_cache_mask(Atspi.Cache.NONE)
            yield application


def showing_descendants(accessible):
    """Every showing accessible below this one, in tree order; a hidden one hides its subtree."""
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is None or not showing(child):
            continue
        yield child
        yield from showing_descendants(child)


def matches(accessible, selector):
    name = accessible.get_name() or ""
    if selector.name is not None and name != selector.name:
        return False
    if selector.name_matches is not None and not re.search(selector.name_matches, name):
        return False
    if selector.role is not None and accessible.get_role_name() != selector.role:
        return False
    if selector.description is not None and accessible.get_description() != selector.description:
        return False
    states = accessible.get_state_set()
    return all(states.contains(state) for state in selector.state) and not any(
        states.contains(state) for state in selector.not_state
    )


def first_match(selector):
    for application in applications(selector.pid):
        for accessible in showing_descendants(application):
            try:
                if matches(accessible, selector):
                    return accessible
            except GLib.Error:
                pass  # went away while it was read
    return None


def tree():
    lines = []

    def add(accessible, depth):
        lines.append(
            "%s%s %r %r"
            % (
                "  " * depth,
                accessible.get_role_name(),
                accessible.get_name(),
                accessible.get_description(),
            )
        )
        for index in range(accessible.get_child_count()):
            child = accessible.get_child_at_index(index)
            if child is not None and showing(child):
                add(child, depth + 1)

    for application in applications():
        add(application, 0)
    return "\n".join(lines)


def window_of(accessible):
    while True:
        parent = accessible.get_parent()
        if parent is None or parent.get_role() == Atspi.Role.APPLICATION:
            return accessible
        accessible = parent


def center(accessible):
    """Its centre on the screen; none when that is outside its window, where a click would miss."""
    extents = accessible.get_extents(Atspi.CoordType.SCREEN)
    x, y = extents.x + extents.width // 2, extents.y + extents.height // 2
    window = window_of(accessible).get_extents(Atspi.CoordType.SCREEN)
    if window.x <= x < window.x + window.width and window.y <= y < window.y + window.height:
        return x, y
    return None


def state_type(name):
    try:
        return getattr(Atspi.StateType, name.upper().replace("-", "_"))
    except AttributeError:
        raise argparse.ArgumentTypeError("no such state: %s" % name) from None


def wait_for(selector, timeout, want_gone=False):
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = first_match(selector)
            if (found is None) == want_gone:
                return found, True
        except GLib.Error:
            pass  # the tree changed while it was read: read it again
        if time.monotonic() >= deadline:
            return None, False
        time.sleep(POLL_SECONDS)


def parse_arguments():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument(
        "command", choices=["find", "text", "center", "extents", "gone", "dump"]
    )
    parser.add_argument("--name")
    parser.add_argument("--name-matches")
    parser.add_argument("--role")
    parser.add_argument("--description")
    parser.add_argument("--state", type=state_type, action="append", default=[])
    parser.add_argument("--not-state", type=state_type, action="append", default=[])
    parser.add_argument("--pid", type=int)
    arguments = parser.parse_args()
    if arguments.command != "dump" and all(
        value is None
        for value in (
            arguments.name,
            arguments.name_matches,
            arguments.role,
            arguments.description,
        )
    ) and not (arguments.state or arguments.not_state):
        parser.error("give at least one selector")
    return arguments


def main():
    arguments = parse_arguments()
    if not accessibility_bus_reachable():
        print("atspi.py: the session has no accessibility bus (org.a11y.Bus)", file=sys.stderr)
        return 2
    Atspi.init()
    if arguments.command == "dump":
        print(tree())
        return 0
    found, ok = wait_for(arguments, arguments.timeout, arguments.command == "gone")
    if not ok:
        print(
            "atspi.py: nothing matched in %g s; what was showing:\n%s"
            % (arguments.timeout, tree()),
            file=sys.stderr,
        )
        return 1
    if arguments.command == "find":
        print(found.get_name())
    elif arguments.command == "text":
        print(Atspi.Text.get_text(found, 0, -1))
    elif arguments.command == "center":
        point = center(found)
        if point is None:
            print("atspi.py: %r lies outside its window" % found.get_name(), file=sys.stderr)
            return 1
        print("%d %d" % point)
    elif arguments.command == "extents":
        extents = found.get_extents(Atspi.CoordType.SCREEN)
        print("%d %d %d %d" % (extents.x, extents.y, extents.width, extents.height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
