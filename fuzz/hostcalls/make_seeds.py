#!/usr/bin/env python3
"""Writes the seed programs of fuzz_hostcalls into corpus/: the call sequences hosts
really make, so the fuzzer starts from deep states instead of from the first call."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Operation numbers of fuzz_hostcalls.cpp's interpreter.
INIT, TERMINATE, ACTIVE, SETUP, PROCESSING, PROCESS = 0, 1, 2, 3, 4, 5
BUS_QUERY, ACTIVATE_BUS, SET_ARR, GET_ARR, CAN_PROCESS, LATENCY, IO_MODE = 6, 7, 8, 9, 10, 11, 12
GET_STATE, SET_STATE, CTRL_STATE, PARAM_INFO, PARAM_TEXT, PARAM_PARSE = 13, 14, 15, 16, 17, 18
PARAM_CONVERT, PARAM_SET, HANDLER, CREATE_VIEW, VIEW_OP, UNITS_MIDI, REFS, RECREATE = 19, 20, 21, 22, 23, 24, 25, 26

INT_512, INT_64, INT_4096 = 7, 5, 9   # indices into the interpreter's integer table
RATE_48K, RATE_44K = 1, 0


def start(cls):
    return [cls, INIT, 0, HANDLER, 1, 0, SETUP, 0, 0, INT_512, RATE_48K, ACTIVE, 1, PROCESSING, 1]


def process(points=True, n=512):
    # flags: no transport (4), with changes (8); one stereo bus each way; sine input.
    flags = 0x0C if points else 0x04
    out = [flags, 0, n & 0xFF, n >> 8, 1, 1, 1, 2, 2]
    if points:
        out += [1, 1, 0, 2, 0, 130, 100, 200, 0]  # one queue: ID 0, points at 0 and half-way
    out += [0]  # process mode
    return out


def save_load():
    return [GET_STATE, 0, SET_STATE, 1, 0, 0]


seeds = {
    "kelvo_play": start(0) + [PROCESS] + process() + [PROCESS] + process(False) + save_load(),
    "kelvo_texts": start(0) + [PARAM_TEXT, 0, 200, 1, PARAM_PARSE, 3, ord("9"), ord("0"), ord(" "), 0, 1,
                               PARAM_SET, 0, 130, PARAM_CONVERT, 0, 150, 160],
    "kelvo_editor": start(0) + [CREATE_VIEW, 0, VIEW_OP, 0, 0, 1, VIEW_OP, 0, 5, 1, 0, VIEW_OP, 0, 10, 140,
                                VIEW_OP, 0, 6, VIEW_OP, 0, 12],
    "kelvo_flush": start(0) + [PROCESS, 0x0F, 0, 0, 0, 0, 0, 1, 1, 1, 0, 2, 0, 130, 0, 0],
    "kelvo_states": start(0) + [GET_STATE, 0, CTRL_STATE, 0, 1, 0, 0, CTRL_STATE, 2, 0, SET_STATE, 0, 16, 1, 2, 3],
    "recreate": start(0) + [RECREATE, 3] + start(3)[1:] + [PROCESS] + process(),
    "lifecycle_odd": [0, PROCESS] + process() + [ACTIVE, 0, TERMINATE, TERMINATE, INIT, 0, ACTIVE, 1, ACTIVE, 1],
    "buses": start(1) + [BUS_QUERY, 0, 1, 0, ACTIVATE_BUS, 0, 0, 0, 0, SET_ARR] + [1] * 16 + [2, 2, GET_ARR, 1, 0],
}

os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
for name, prog in seeds.items():
    with open(os.path.join(HERE, "corpus", name), "wb") as f:
        f.write(bytes(b & 0xFF for b in prog))
