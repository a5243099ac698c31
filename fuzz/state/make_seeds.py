#!/usr/bin/env python3
"""Writes the seed corpus: the state files the state tests use, and a few stream scripts."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def state(version, entries, marker=0, length=None, payload=b""):
    b = b"ARVEXO" + struct.pack("<Ii", version, len(entries))
    for pid, value in entries:
        b += struct.pack("<Id", pid, value)
    b += struct.pack("<I", marker)
    if marker and version >= 2:
        b += struct.pack("<Q", len(payload) if length is None else length)
    return b + payload


seeds = {
    "state/example.bin": state(2, [(0, 0.25), (5, 1.0)]),
    "state/custom_chunk.bin": state(2, [(0, 0.25), (5, 1.0)], 1, payload=b"\x01\x02\x03\x04\x05"),
    "state/custom_kelvo.bin": state(2, [(0, 0.75), (7, 0.0), (100, 0.0)], 1, payload=b"kelvo"),
    "state/version1_custom.bin": state(1, [(5, 0.75)], 7, payload=b"\x04\x03\x02\x01"),
    "state/all_ids.bin": state(2, [(0, 0.1), (1, 0.2), (5, 0.3), (7, 0.4), (1000000, 0.5),
                                   (0xFFFFFFFE, 0.6), (900, 1.0)]),
    "state/long_chunk.bin": state(2, [(1, 0.5)], 1, payload=bytes(range(256)) * 20),
    # Stream scripts: first byte seekable flag, then operations (see fuzz_memory_stream.cpp).
    "memory_stream/write_seek_read.bin": bytes([1, 1, 4, 9, 8, 7, 6, 2]) + struct.pack("<q", 100) +
                                         bytes([0, 1, 1, 0xAA, 2]) + struct.pack("<q", 0) +
                                         bytes([0, 0]) + struct.pack("<h", 200) + bytes([3]),
    "memory_stream/refs.bin": bytes([0, 4, 6, 0, 6, 2, 5, 5, 1, 3, 1, 2, 3, 3, 5]),
}

for name, data in seeds.items():
    path = os.path.join(here, "corpus", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
