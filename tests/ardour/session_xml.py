#!/usr/bin/env python3
"""Edits to a saved Ardour 7 session file for the session test.

  session_xml.py range FILE   turn the range marker "kelvo-range" into the session range
                              (Ardour's Lua bindings cannot create a session range)
  session_xml.py strip FILE   remove the host's own copies of the rotator's parameter values
                              (<Port value> under <vst3>, and the value of each parameter
                              <Controllable>), leaving the plug-in's state chunk; after this,
                              only the plug-in's own state can restore its Angle

Exit status 0 on success, 1 when the file does not have the expected shape.
"""
import sys
import xml.etree.ElementTree as ET

PLUGIN = "Kelvo Swivet"


def die(msg):
    print("session_xml: " + msg)
    sys.exit(1)


def write(tree, path):
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def make_session_range(path):
    tree = ET.parse(path)
    marks = [loc for loc in tree.getroot().iter("Location") if loc.get("name") == "kelvo-range"]
    if len(marks) != 1:
        die("want one range marker kelvo-range in %s, found %d" % (path, len(marks)))
    if any("IsSessionRange" in (loc.get("flags") or "") for loc in tree.getroot().iter("Location")):
        die("%s already has a session range" % path)
    mark = marks[0]
    mark.set("name", "session")
    mark.set("flags", "IsSessionRange")
    write(tree, path)
    print("session range %s .. %s" % (mark.get("start"), mark.get("end")))


def strip_values(path):
    tree = ET.parse(path)
    procs = [p for p in tree.getroot().iter("Processor")
             if p.get("type") == "vst3" and p.get("name") == PLUGIN]
    if len(procs) != 1:
        die("want one %s processor in %s, found %d" % (PLUGIN, path, len(procs)))
    proc = procs[0]
    state = proc.find("vst3")
    if state is None or state.find("chunk") is None or not (state.find("chunk").text or "").strip():
        die("the %s processor has no state chunk" % PLUGIN)
    removed = []
    for port in state.findall("Port"):
        removed.append("Port %s value=%s" % (port.get("id"), port.get("value")))
        state.remove(port)
    for ctl in proc.findall("Controllable"):
        if ctl.get("parameter") is not None and ctl.get("value") is not None:
            removed.append("Controllable %s value=%s" % (ctl.get("name"), ctl.get("value")))
            del ctl.attrib["value"]
    # An automation list with events would bring the value back from the host side.
    for al in proc.iter("AutomationList"):
        if (al.text or "").strip() or len(al):
            die("the %s processor has automation events" % PLUGIN)
    if not any(r.startswith("Port") for r in removed) or not any(r.startswith("Controllable") for r in removed):
        die("found no host copy of the parameter values to remove (format changed?): %s" % removed)
    write(tree, path)
    print("removed " + ", ".join(removed))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("range", "strip"):
        die("usage: session_xml.py range|strip FILE")
    if sys.argv[1] == "range":
        make_session_range(sys.argv[2])
    else:
        strip_values(sys.argv[2])


if __name__ == "__main__":
    main()
