#!/usr/bin/python3
"""A stand-in for the desktop's session manager (org.gnome.SessionManager) on the session bus.

GTK registers an application with it; calling its Logout method starts the end of the session as the
real one does: every registered client gets QueryEndSession. What the clients do is printed as JSON
lines: {"ready": true} once the name is owned, then {"register": APP_ID}, {"inhibit": {"flags",
"reason", "cookie"}}, {"uninhibit": COOKIE}, {"end_session_response": {"ok", "reason"}}.
"""
import json
import sys

from gi.repository import Gio, GLib

MANAGER_XML = """
<node>
  <interface name="org.gnome.SessionManager">
    <method name="RegisterClient">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="UnregisterClient"><arg type="o" direction="in"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
    <method name="IsInhibited"><arg type="u" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Logout"><arg type="u" direction="in"/></method>
  </interface>
</node>"""

CLIENT_XML = """
<node>
  <interface name="org.gnome.SessionManager.ClientPrivate">
    <method name="EndSessionResponse"><arg type="b" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="QueryEndSession"><arg type="u"/></signal>
    <signal name="EndSession"><arg type="u"/></signal>
    <signal name="CancelEndSession"/>
    <signal name="Stop"/>
  </interface>
</node>"""

state = {"clients": [], "inhibitors": {}, "next_cookie": 1}


def report(record):
    print(json.dumps(record, ensure_ascii=False), flush=True)


def on_client_call(connection, sender, path, interface, method, args, invocation):
    if method == "EndSessionResponse":
        ok, reason = args.unpack()
        report({"end_session_response": {"ok": ok, "reason": reason}})
    invocation.return_value(None)


def on_manager_call(connection, sender, path, interface, method, args, invocation):
    if method == "RegisterClient":
        app_id, _startup_id = args.unpack()
        client_path = f"/org/gnome/SessionManager/Client{len(state['clients']) + 1}"
        client_node = Gio.DBusNodeInfo.new_for_xml(CLIENT_XML)
        connection.register_object(client_path, client_node.interfaces[0], on_client_call, None, None)
        state["clients"].append(client_path)
        report({"register": app_id})
        invocation.return_value(GLib.Variant("(o)", (client_path,)))
    elif method == "Inhibit":
        _app_id, _xid, reason, flags = args.unpack()
        cookie = state["next_cookie"]
        state["next_cookie"] += 1
        state["inhibitors"][cookie] = flags
        report({"inhibit": {"flags": flags, "reason": reason, "cookie": cookie}})
        invocation.return_value(GLib.Variant("(u)", (cookie,)))
    elif method == "Uninhibit":
        (cookie,) = args.unpack()
        state["inhibitors"].pop(cookie, None)
        report({"uninhibit": cookie})
        invocation.return_value(None)
    elif method == "IsInhibited":
        (flags,) = args.unpack()
        inhibited = any(held & flags for held in state["inhibitors"].values())
        invocation.return_value(GLib.Variant("(b)", (inhibited,)))
    elif method == "Logout":
        for client_path in state["clients"]:
            connection.emit_signal(
                None, client_path, "org.gnome.SessionManager.ClientPrivate", "QueryEndSession",
                GLib.Variant("(u)", (0,)),
            )
        invocation.return_value(None)
    else:
        invocation.return_value(None)


def main():
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    manager_node = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML)
    connection.register_object("/org/gnome/SessionManager", manager_node.interfaces[0], on_manager_call, None, None)

    def on_lost(*_):
        report({"error": "the name org.gnome.SessionManager is taken"})
        sys.exit(1)

    Gio.bus_own_name_on_connection(
        connection, "org.gnome.SessionManager", Gio.BusNameOwnerFlags.NONE,
        lambda *_: report({"ready": True}), on_lost,
    )
    loop.run()


if __name__ == "__main__":
    main()
