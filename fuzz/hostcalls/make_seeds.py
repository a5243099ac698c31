#!/usr/bin/env python3
"""Writes the seed programs of fuzz_hostcalls into corpus/ and the dictionary hostcalls.dict:
the call sequences hosts really make, so the fuzzer starts from deep states instead of from
the first call. The long seeds are whole sessions: several set-ups, state saves and loads
and editor lives in one program, on the product and on the test bundle's classes. The
dictionary holds whole calls (a set-up, a block with automation, an editor's life), which
the fuzzer splices into programs as units.

Run it after changing the interpreter in fuzz_hostcalls.cpp; the bytes below follow it."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Operation numbers of fuzz_hostcalls.cpp's interpreter.
INIT, TERMINATE, ACTIVE, SETUP, PROCESSING, PROCESS = 0, 1, 2, 3, 4, 5
BUS_QUERY, ACTIVATE_BUS, SET_ARR, GET_ARR, CAN_PROCESS, LATENCY, IO_MODE = 6, 7, 8, 9, 10, 11, 12
GET_STATE, SET_STATE, CTRL_STATE, PARAM_INFO, PARAM_TEXT, PARAM_PARSE = 13, 14, 15, 16, 17, 18
PARAM_CONVERT, PARAM_SET, HANDLER, CREATE_VIEW, VIEW_OP, UNITS_MIDI, REFS, RECREATE = 19, 20, 21, 22, 23, 24, 25, 26

# Indices into the interpreter's integer table (program::Int).
INT_0, INT_1, INT_16, INT_64, INT_256, INT_512, INT_1024, INT_4096, INT_8192 = 0, 1, 4, 5, 6, 7, 8, 9, 10
# Indices into its rate table (program::Rate).
RATE_44K, RATE_48K, RATE_96K, RATE_8K, RATE_22K, RATE_192K = 0, 1, 2, 3, 12, 13

# Class numbers: the product first, then the test bundle's audio classes in factory order.
KELVO, BUSES = 0, 2
EDITOR, EDITOR_RESIZABLE, EDITOR_SCALABLE, EDITOR_TIMERS, EDITOR_WINDOW = 7, 12, 13, 14, 15
STATE_PLAIN, STATE_CUSTOM, STATE_EDITOR = 16, 17, 18  # the last one keeps editor state, without a view
PROGRAMS, PROGRAMS_LIVE = 21, 22
MIDI_MAP = 30
RECORDER, RECORDER_MULTI, RECORDER_NOTES = 33, 34, 35

# ProcessContext state bits.
PLAYING = 1 << 1
PROJECT_TIME_MUSIC, TEMPO, BAR_POSITION, CYCLE, TIME_SIG, CONT_TIME = 1 << 9, 1 << 10, 1 << 11, 1 << 12, 1 << 13, 1 << 17


def raw_int(v):
    """program::Int as a literal 32-bit value."""
    return [240] + list(struct.pack("<i", v))


def raw_double(v):
    """program::Double as a literal double."""
    return [240] + list(struct.pack("<d", v))


def unit(v):
    """program::Double for v in [0, 1] in steps of 1/111."""
    return 128 + round(v * 111)


def u16(v):
    return [v & 0xFF, (v >> 8) & 0xFF]


# ---- Calls ----

def setup(block=INT_512, rate=RATE_48K, mode=0, size=0):
    return [SETUP, mode, size, block, rate]


def start(cls, block=INT_512, rate=RATE_48K):
    """The instance calls of a host before its first block."""
    return [cls, INIT, HANDLER, 13, 0] + setup(block, rate) + [ACTIVE, 1, PROCESSING, 1]


def restart(block, rate):
    """Processing off, a new set-up, processing on again."""
    return [PROCESSING, 0, ACTIVE, 0] + setup(block, rate) + [ACTIVE, 1, PROCESSING, 1]


def queue(id_byte, points):
    """One automation queue: id_byte picks among the plug-in's IDs; points are
    (position in the block out of 200, value in [0, 1])."""
    out = [1, id_byte, len(points)]
    for pos, value in points:
        out += [pos, unit(value)]
    return out + [0]


def transport(sample_pos=48000, tempo=120.0, music=8.0, bar=8.0):
    state = PLAYING | PROJECT_TIME_MUSIC | TEMPO | BAR_POSITION | TIME_SIG | CONT_TIME | CYCLE
    return (list(struct.pack("<I", state)) + [RATE_48K] + list(struct.pack("<q", sample_pos)) +
            raw_double(tempo) + raw_int(4) + raw_int(4) + raw_double(music) + raw_double(bar) +
            raw_double(0.0) + raw_double(16.0) + [INT_0] + list(struct.pack("<q", sample_pos)))


def note(on, pos, pitch=60):
    """A note event on bus 0, channel 0, at pos/256 of the block."""
    if on:
        return [1, 0, pos, 0, 0, 2, pitch, 0, unit(0.8), INT_0, INT_1]
    return [1, 0, pos, 1, 0, 2, pitch, unit(0.5), INT_1, 0]


def block(n=512, queues=(), flood=None, clock=None, notes=None, buses=(1, 1), channels=2, fill=1, out_events=False):
    """One process call: stereo buses with a sine, optional automation, notes and transport."""
    flags = 0
    if queues or flood is not None:
        flags |= 8
    if clock is None:
        flags |= 4
    if notes is not None:
        flags |= 16
    if out_events:
        flags |= 32
    out = [PROCESS, flags, 0] + u16(n) + [buses[0], buses[1], fill] + [channels] * (buses[0] + buses[1])
    if flags & 8:
        # The interpreter reads cf % 5 queues; bit 16 adds the flood.
        cf = len(queues) if flood is None else next(v for v in range(16, 32) if v % 5 == len(queues))
        out += [cf]
        for q in queues:
            out += q
        if flood is not None:
            out += flood
    if notes is not None:
        out += [len(notes)]
        for e in notes:
            out += e
        out += [1]  # the event list answers every getEvent
    if clock is not None:
        out += clock
    return out + [0]


def flood(queues, points, mode, seed=0x2545F491):
    """Automation far beyond the change list (fuzz_hostcalls.cpp's flood)."""
    return [queues - 1] + u16(points - 1) + [mode] + list(struct.pack("<I", seed))


def automation():
    return [queue(0, [(0, 0.1), (50, 0.4), (100, 0.7), (150, 1.0)])]


def save_load():
    """The component's state saved, then loaded back; the controller follows."""
    return [GET_STATE, 0, SET_STATE, 1, 0, 0, CTRL_STATE, 0, 1, 0, 0]


def saved_mutations():
    """Loads of a saved state with a flipped bit, cut short, with bytes added, and through
    a stream that reads in small pieces and cannot seek."""
    return ([SET_STATE, 1 | 4, 0] + u16(9) + [3, 0] +
            [SET_STATE, 1 | 8, 0] + u16(7) + [0] +
            [SET_STATE, 1 | 16, 0, 3, 1, 2, 3, 0] +
            [SET_STATE, 1, 0, 1 | 2, 5])


def controller_state():
    return [CTRL_STATE, 2, 0, CTRL_STATE, 1, 1, 1, 0]


def rect(w, h):
    return [INT_0, INT_0] + raw_int(w) + raw_int(h)


def editor_life(w=390, h=444, scale=(5,)):
    """A view created, framed, sized, scaled, focused, keyed and wheeled, removed and
    released, as a host's editor window lives."""
    return ([CREATE_VIEW, 0,
             VIEW_OP, 0, 4, 0,            # X11 embedding supported?
             VIEW_OP, 0, 0, 1,            # getSize
             VIEW_OP, 0, 5, 1, 0,         # setFrame
             VIEW_OP, 0, 3] +             # canResize
            [VIEW_OP, 0, 2] + rect(w, h) + [1] +   # checkSizeConstraint
            [VIEW_OP, 0, 1] + rect(w, h) + [1] +   # onSize
            [VIEW_OP, 0, 10] + list(scale) +      # content scale
            [VIEW_OP, 0, 9, 1,            # focus
             VIEW_OP, 0, 8] + u16(ord("a")) + u16(0) + u16(0) + [1] +
            [VIEW_OP, 0, 7, unit(0.5),    # wheel
             VIEW_OP, 0, 11, 1,           # attach without a parent: refused
             VIEW_OP, 0, 6,               # removed
             VIEW_OP, 0, 12])             # released


def edits():
    return [PARAM_SET, 0, unit(0.25), PARAM_TEXT, 0, unit(0.5), 1, PARAM_CONVERT, 0, unit(0.75), unit(0.1),
            PARAM_INFO, INT_0]


def session(cls, setups, editor=True):
    """A whole session on one instance: for each set-up, blocks with automation and
    transport, an editor's life (for a class with an editor: the view calls of a program
    without a view read nothing), state saves and loads while processing, edits."""
    prog = start(cls, *setups[0])
    for i, (blk, rate) in enumerate(setups):
        if i:
            prog += restart(blk, rate)
        prog += block(512, automation(), clock=transport(48000 * i))
        prog += block(256)
        prog += edits()
        prog += save_load()
        if editor:
            prog += editor_life()
        prog += block(512, [queue(0, [(0, 0.9), (199, 0.2)])], clock=transport(48000 * i + 512))
        prog += saved_mutations()
        prog += controller_state()
    # Terminate and initialise again, then one more life.
    prog += [PROCESSING, 0, ACTIVE, 0, TERMINATE, INIT, HANDLER, 13, 0] + setup(INT_1024, RATE_96K)
    prog += [ACTIVE, 1, PROCESSING, 1] + block(1024, automation()) + save_load()
    return prog + editor_life() if editor else prog


def programs_session():
    prog = start(PROGRAMS)
    units = [UNITS_MIDI, 1, 0, UNITS_MIDI, 1, 2, UNITS_MIDI, 1, 3, INT_0, UNITS_MIDI, 1, 4, INT_1, INT_0,
             UNITS_MIDI, 1, 4, INT_1, INT_1, UNITS_MIDI, 1, 7, INT_0, UNITS_MIDI, 1, 1, INT_0]
    for id_byte in range(3):
        prog += units + block(512, [queue(id_byte, [(0, 0.0), (100, 0.5), (150, 1.0)])]) + save_load()
    prog += restart(INT_64, RATE_44K) + block(64, [queue(1, [(0, 0.3)])]) + save_load()
    prog += [RECREATE, PROGRAMS_LIVE] + start(PROGRAMS_LIVE)[1:] + units + block(512, automation()) + save_load()
    prog += [RECREATE, MIDI_MAP] + start(MIDI_MAP)[1:]
    for ctrl in (1, 7, 64, 128):
        prog += [UNITS_MIDI, 0, INT_0] + u16(0) + u16(ctrl) + [1]
    prog += block(512, automation(), notes=[note(True, 10), note(False, 200)], out_events=True)
    prog += [RECREATE, RECORDER_NOTES] + start(RECORDER_NOTES)[1:]
    prog += block(512, automation(), notes=[note(True, 0, 48), note(True, 64, 52), note(False, 128, 48)],
                  out_events=True, clock=transport())
    prog += restart(INT_256, RATE_96K) + block(256, notes=[note(False, 0, 52)], out_events=True) + save_load()
    return prog


def editors_session():
    prog = start(EDITOR_SCALABLE)
    for scale in ([5], raw_double(1.5), [1]):      # content scales 2, 1.5 and 1
        prog += editor_life(390 * 2, 444 * 2, scale)
    prog += block(512, automation()) + save_load()
    for cls in (EDITOR_RESIZABLE, EDITOR_TIMERS, EDITOR_WINDOW, EDITOR, KELVO):
        prog += [RECREATE, cls] + start(cls)[1:] + editor_life() + edits() + block(256, automation())
        # Two views at once; the first one outlives a state load.
        prog += [CREATE_VIEW, 0, CREATE_VIEW, 0, VIEW_OP, 1, 5, 2, 0, VIEW_OP, 1, 12] + save_load() + [VIEW_OP, 0, 12]
    return prog


def states_session():
    prog = []
    for cls in (STATE_PLAIN, STATE_CUSTOM, STATE_EDITOR, KELVO):
        prog += ([RECREATE, cls] + start(cls)[1:] if prog else start(cls))
        prog += edits() + save_load() + saved_mutations() + controller_state()
        prog += restart(INT_4096, RATE_192K) + block(4096, automation()) + save_load()
        prog += [PROCESSING, 0, ACTIVE, 0] + save_load() + [ACTIVE, 1] + saved_mutations()
    return prog


def buses_session():
    arr = [1] * 16  # every arrangement stereo
    prog = start(RECORDER_MULTI)
    prog += [BUS_QUERY, 0, 0, INT_0, BUS_QUERY, 0, 1, INT_1, GET_ARR, 0, INT_0, GET_ARR, 1, INT_1]
    prog += [PROCESSING, 0, ACTIVE, 0, SET_ARR] + arr + [3, 3, ACTIVATE_BUS, 0, 1, INT_1, 1]
    prog += [ACTIVE, 1, PROCESSING, 1] + block(512, automation(), buses=(2, 2), clock=transport())
    prog += restart(INT_1024, RATE_44K) + block(1024, automation(), buses=(2, 2)) + save_load()
    prog += [RECREATE, BUSES] + start(BUSES)[1:] + [BUS_QUERY, 0, 1, INT_0, ACTIVATE_BUS, 0, 0, INT_0, 0]
    prog += block(512, buses=(2, 1)) + [ACTIVATE_BUS, 0, 0, INT_0, 1] + block(512, buses=(1, 1))
    prog += [RECREATE, RECORDER] + start(RECORDER)[1:] + block(512, automation(), clock=transport())
    prog += restart(INT_16, RATE_8K) + block(16, automation()) + [CAN_PROCESS, INT_1, LATENCY, IO_MODE, INT_1]
    return prog


def flood_session():
    """Hundreds of thousands of points in one block, on set-ups of several sizes."""
    prog = start(KELVO, INT_1024, RATE_48K)
    prog += block(1024, automation(), flood=flood(256, 1024, 0))       # the product's own parameter
    prog += block(1024, flood=flood(200, 1000, 2))                      # all-distinct, unknown IDs
    prog += restart(INT_8192, RATE_96K) + block(4096, flood=flood(256, 1024, 3 | 8))  # mixed
    prog += [RECREATE, RECORDER] + start(RECORDER, INT_64, RATE_48K)[1:]
    prog += block(64, flood=flood(128, 1024, 1 | 4 * 7)) + save_load()  # eight unknown IDs, repeated
    return prog


def short_start(cls):
    return [cls, INIT, 0, HANDLER, 1, 0, SETUP, 0, 0, INT_512, RATE_48K, ACTIVE, 1, PROCESSING, 1]


def short_process(points=True, n=512):
    # flags: no transport (4), with changes (8); one stereo bus each way; sine input.
    flags = 0x0C if points else 0x04
    out = [flags, 0, n & 0xFF, n >> 8, 1, 1, 1, 2, 2]
    if points:
        out += [1, 1, 0, 2, 0, 130, 100, 200, 0]  # one queue: ID 0, points at 0 and half-way
    out += [0]  # process mode
    return out


def short_save_load():
    return [GET_STATE, 0, SET_STATE, 1, 0, 0]


seeds = {
    # Short programs: one feature each.
    "kelvo_play": short_start(0) + [PROCESS] + short_process() + [PROCESS] + short_process(False) + short_save_load(),
    "kelvo_texts": short_start(0) + [PARAM_TEXT, 0, 200, 1, PARAM_PARSE, 3, ord("9"), ord("0"), ord(" "), 0, 1,
                                     PARAM_SET, 0, 130, PARAM_CONVERT, 0, 150, 160],
    "kelvo_editor": short_start(0) + [CREATE_VIEW, 0, VIEW_OP, 0, 0, 1, VIEW_OP, 0, 5, 1, 0, VIEW_OP, 0, 10, 140,
                                      VIEW_OP, 0, 6, VIEW_OP, 0, 12],
    "kelvo_flush": short_start(0) + [PROCESS, 0x0F, 0, 0, 0, 0, 0, 1, 1, 1, 0, 2, 0, 130, 0, 0],
    "kelvo_states": short_start(0) + [GET_STATE, 0, CTRL_STATE, 0, 1, 0, 0, CTRL_STATE, 2, 0, SET_STATE, 0, 16, 1, 2, 3],
    "recreate": short_start(0) + [RECREATE, 3] + short_start(3)[1:] + [PROCESS] + short_process(),
    "lifecycle_odd": [0, PROCESS] + short_process() + [ACTIVE, 0, TERMINATE, TERMINATE, INIT, 0, ACTIVE, 1, ACTIVE, 1],
    "buses": short_start(1) + [BUS_QUERY, 0, 1, 0, ACTIVATE_BUS, 0, 0, 0, 0, SET_ARR] + [1] * 16 + [2, 2, GET_ARR, 1, 0],
    # Long programs: whole sessions.
    "session_kelvo": session(KELVO, [(INT_512, RATE_48K), (INT_1024, RATE_96K), (INT_64, RATE_44K),
                                     (INT_4096, RATE_192K)]),
    "session_recorder": session(RECORDER, [(INT_256, RATE_48K), (INT_8192, RATE_22K), (INT_16, RATE_8K)], editor=False),
    "session_programs": programs_session(),
    "session_editors": editors_session(),
    "session_states": states_session(),
    "session_buses": buses_session(),
    "session_flood": flood_session(),
    # A program the long runs found: one 20-sample block with 93 093 points for 91 IDs the
    # product does not have, after a set-up for 8192-sample blocks (a list of 8192 entries).
    # With a scan of the full list per point past capacity it took 20 s a call.
    "flood_8192_unknown": start(KELVO, INT_8192) + block(20, flood=flood(91, 1023, 2)),
}

# Whole calls for the dictionary: each one a unit the fuzzer may insert anywhere.
tokens = {
    "setup_512": setup(),
    "setup_4096": setup(INT_4096, RATE_96K),
    "restart_1024": restart(INT_1024, RATE_44K),
    "start_kelvo": start(KELVO)[1:],
    "block_automation": block(512, automation()),
    "block_transport": block(512, automation(), clock=transport()),
    "block_notes": block(256, notes=[note(True, 0), note(False, 128)], out_events=True),
    "block_flood": block(1024, flood=flood(64, 512, 3)),
    "save_load": save_load(),
    "saved_mutations": saved_mutations(),
    "controller_state": controller_state(),
    "editor_life": editor_life(),
    "edits": edits(),
    "terminate_init": [PROCESSING, 0, ACTIVE, 0, TERMINATE, INIT, HANDLER, 13, 0],
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, prog in seeds.items():
    if len(prog) > 8192:
        raise SystemExit("seed %s is %d bytes, more than run.sh's -max_len" % (name, len(prog)))
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(bytes(b & 0xFF for b in prog))
with open(os.path.join(HERE, "hostcalls.dict"), "w") as f:
    f.write("# Whole host calls of fuzz_hostcalls.cpp's interpreter; written by make_seeds.py.\n")
    for name, tok in tokens.items():
        f.write('%s="%s"\n' % (name, "".join("\\x%02X" % (b & 0xFF) for b in tok)))
