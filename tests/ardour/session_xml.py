#!/usr/bin/env python3
"""Edits to a saved Ardour 7 session file for the session test.

  session_xml.py range FILE   turn the range marker "kelvo-range" into the session range
                              (Ardour's Lua bindings cannot create a session range)
  session_xml.py connected FILE
                              check that every audio output of the track "Rot" is
                              connected to the master bus's input of the same number
  session_xml.py strip FILE   remove the host's own copies of the rotator's parameter values
                              (<Port value> under <vst3>, and the value of each parameter
                              <Controllable>), leaving the plug-in's state chunk; after this,
                              only the plug-in's own state can restore its Angle

Exit status 0 on success, 1 when the file does not have the expected shape.
"""
import sys
import xml.etree.ElementTree as ET

PLUGIN = "Kelvo Swivet"
TRACK = "Rot"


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


def audio_ports(root, io_name, direction):
    """The audio ports of the IO io_name in direction, each with the ports it is connected to."""
    ios = [io for io in root.iter("IO") if io.get("name") == io_name and io.get("direction") == direction]
    if len(ios) != 1:
        die("want one %s IO %s, found %d" % (direction.lower(), io_name, len(ios)))
    return [(port.get("name"), [c.get("other") for c in port.findall("Connection")])
            for port in ios[0].findall("Port") if port.get("type") == "audio"]


def check_connected(path):
    root = ET.parse(path).getroot()
    master_in = [name for name, _ in audio_ports(root, "Master", "Input")]
    outputs = audio_ports(root, TRACK, "Output")
    if not outputs or not master_in:
        die("track %s has %d audio outputs, the master bus %d audio inputs" % (TRACK, len(outputs), len(master_in)))
    links = []
    for i, (name, others) in enumerate(outputs):
        want = master_in[i % len(master_in)]
        if want not in others:
            die("track %s is not connected to the master bus in the saved session: %s feeds %s, want %s "
                "(every export of this session would be silent)" % (TRACK, name, others or "nothing", want))
        links.append("%s -> %s" % (name, want))
    print(", ".join(links))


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
    actions = {"range": make_session_range, "connected": check_connected, "strip": strip_values}
    if len(sys.argv) != 3 or sys.argv[1] not in actions:
        die("usage: session_xml.py range|connected|strip FILE")
    actions[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
