#!/usr/bin/python3
"""A stand-in for the desktop's settings portal on the session bus, for tests.

    settings_portal.py SCHEME

Answers the freedesktop appearance colour scheme (0 no preference, 1 dark, 2 light) and every
other setting as not found. Prints "ready" once it owns org.freedesktop.portal.Desktop; each
number then read on standard input becomes the scheme and is announced with SettingChanged.
"""

import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"
APPEARANCE = ("org.freedesktop.appearance", "color-scheme")

scheme = int(sys.argv[1])
connection = None


def call(_connection, _sender, _path, _interface, method, parameters, invocation):
    if method == "Read" and tuple(parameters.unpack()) == APPEARANCE:
        # As the portal answers: the value inside a variant.
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", GLib.Variant("u", scheme)),)))
    else:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")


def typed(channel, _condition):
    global scheme
    line = channel.readline()
    if not line:
        loop.quit()
        return False
    scheme = int(line)
    connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                           GLib.Variant("(ssv)", APPEARANCE + (GLib.Variant("u", scheme),)))
    connection.flush_sync(None)
    print("announced", scheme, flush=True)
    return True


def acquired(bus, _name):
    print("ready", flush=True)


connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
connection.register_object(PATH, node.interfaces[0], call, None, None)
Gio.bus_own_name_on_connection(connection, "org.freedesktop.portal.Desktop",
                               Gio.BusNameOwnerFlags.NONE, acquired, None)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, typed)
loop = GLib.MainLoop()
loop.run()
