#!/usr/bin/python3
"""Reads what a screen reader is given of the converter's file table, over
the accessibility bus (AT-SPI), from the outside.

    read_accessibility_tree.py PID OUT [UNTIL]

Finds the application of process PID, its table, and writes to OUT one line
per object, fields separated by tabs:
    table NAME ROWS COLUMNS
    header COLUMN NAME
    cell ROW COLUMN NAME DESCRIPTION
    named ROLE NAME
    walked COUNT
"named" for every entry, password entry and alert shown by the
application (its dialogs included), in the order of the tree; "walked" last,
with the number of objects read as a screen reader reads them: every child
of every object from the application down (the table's cells one by one,
as its children), each one's role, name, description and states; after
each walk it also reads the application as a whole, as readers do when
they start or search by kind of object.
Exits with 1 when the application or its table is not found in time.

With UNTIL, the reader stays as a screen reader does while the window
changes: once OUT is written it walks the application again and again, its
changes heard on the bus meanwhile, until the file UNTIL exists; it then
reads the table again and writes OUT anew.
"""
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402


def find_application(pid, seconds=60):
    limit = time.time() + seconds
    while time.time() < limit:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except gi.repository.GLib.Error:
                pass
        time.sleep(0.5)
    return None


def find_table(node, depth=0):
    if node is None or depth > 40:
        return None
    if node.get_role() in (Atspi.Role.TABLE, Atspi.Role.TREE_TABLE):
        return node
    for i in range(node.get_child_count()):
        found = find_table(node.get_child_at_index(i), depth + 1)
        if found is not None:
            return found
    return None


NAMED_ROLES = {"password text", "entry", "text", "alert"}


def named_objects(node, lines, depth=0):
    if node is None or depth > 40:
        return
    try:
        role = node.get_role_name()
        if role in NAMED_ROLES and node.get_state_set().contains(Atspi.StateType.SHOWING):
            lines.append("named\t%s\t%s" % (role, clean(node.get_name())))
        for i in range(node.get_child_count()):
            named_objects(node.get_child_at_index(i), lines, depth + 1)
    except gi.repository.GLib.Error:
        pass


_bridges = []


def bridges_of(pid):
    """The application's connections on the accessibility bus."""
    if not _bridges:
        session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                    GLib.VariantType("(s)"), 0, -1, None).unpack()[0]
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

        def ask(method, args=None):
            return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                                 None, 0, -1, None).unpack()[0]

        for name in ask("ListNames"):
            try:
                if name.startswith(":") and ask("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,))) == pid:
                    _bridges.append((bus, name))
            except GLib.Error:
                pass
    return _bridges


def read_whole(app, pid):
    """Reads the application the two other ways screen readers do: every
    object its bridge keeps, with its states (the cache a reader takes
    whole when it starts), and the objects that have, lack or have any of
    some states (the searches of a reader moving by kind of object)."""
    for bus, name in bridges_of(pid):
        try:
            bus.call_sync(name, "/org/a11y/atspi/cache", "org.a11y.atspi.Cache", "GetItems", None, None, 0, -1, None)
        except GLib.Error:
            pass
    states = Atspi.StateSet.new([Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE, Atspi.StateType.FOCUSED])
    for kind in (Atspi.CollectionMatchType.ALL, Atspi.CollectionMatchType.ANY, Atspi.CollectionMatchType.NONE):
        rule = Atspi.MatchRule.new(states, kind, {}, Atspi.CollectionMatchType.ALL, [], Atspi.CollectionMatchType.ALL,
                                   [], Atspi.CollectionMatchType.ALL, False)
        try:
            Atspi.Collection.get_matches(app, rule, Atspi.CollectionSortOrder.CANONICAL, 0, True)
        except GLib.Error:
            pass


def walk(node, depth=0):
    """Reads node and every object below it as a screen reader browsing the
    window does; answers how many objects were read."""
    if node is None or depth > 40:
        return 0
    read = 1
    try:
        node.get_role()
        node.get_role_name()
        node.get_name()
        node.get_description()
        states = node.get_state_set()
        for state in (Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE, Atspi.StateType.FOCUSED,
                      Atspi.StateType.SELECTED, Atspi.StateType.DEFUNCT):
            states.contains(state)
        states.get_states()
        count = node.get_child_count()
    except gi.repository.GLib.Error:
        return read
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except gi.repository.GLib.Error:
            continue
        read += walk(child, depth + 1)
    return read


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def main():
    pid, out = int(sys.argv[1]), sys.argv[2]
    until = sys.argv[3] if len(sys.argv) > 3 else None
    app = find_application(pid)
    status = read_tree(app, pid, out)
    if status != 0 or until is None:
        return status
    # Events that come while it walks are taken as a screen reader takes
    # them: the cache they update is the one the next walk reads.
    listener = Atspi.EventListener.new(lambda event: None)
    for kind in ("object:children-changed", "object:state-changed", "object:property-change",
                 "object:visible-data-changed", "object:active-descendant-changed"):
        listener.register(kind)
    limit = time.time() + 120
    context = GLib.MainContext.default()
    while not os.path.exists(until) and time.time() < limit:
        walk(app)
        read_whole(app, pid)
        while context.iteration(False):
            pass
        time.sleep(0.05)
    return read_tree(app, pid, out)


def read_tree(app, pid, out):
    table = None
    limit = time.time() + 30
    while app is not None and table is None and time.time() < limit:
        table = find_table(app)
        if table is None:
            time.sleep(0.5)
    if table is None:
        print("no table of process %d on the accessibility bus" % pid, file=sys.stderr)
        return 1
    rows = Atspi.Table.get_n_rows(table)
    columns = Atspi.Table.get_n_columns(table)
    lines = ["table\t%s\t%d\t%d" % (clean(table.get_name()), rows, columns)]
    for column in range(columns):
        header = Atspi.Table.get_column_header(table, column)
        lines.append("header\t%d\t%s" % (column, clean(header.get_name() if header else "")))
    for row in range(rows):
        for column in range(columns):
            cell = Atspi.Table.get_accessible_at(table, row, column)
            name = cell.get_name() if cell else ""
            description = cell.get_description() if cell else ""
            lines.append("cell\t%d\t%d\t%s\t%s" % (row, column, clean(name), clean(description)))
    named_objects(app, lines)
    lines.append("walked\t%d" % walk(app))
    read_whole(app, pid)
    # Whole or not at all: the test may be waiting for it to appear.
    with open(out + ".part", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".part", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
