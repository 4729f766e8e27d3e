#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Writes damaged copies of a KWZ file, one per kind of damage, into a folder.

    damage.py KWZ-FILE OUT-DIR

Every copy named *.depack-error.kwz is damaged in a way that no decoder may
accept, for a reason in the container format itself, so libxmp must report
that it cannot depack it; *.format-error.kwz is no longer a KWZ file at all:

- truncated: cut in the middle of the packed song data, so the stream ends
  before the song data is complete;
- first-match: the first control byte (the byte after the first song-data
  byte) set to 0x80, so the first token is a match at the previous distance
  before any distance was read;
- packed-size (version 5 only): a stored packed size larger than the file;
- huge-unpacked: an unpacked size of 2^31 - 1, which must fail (for want of
  memory under a limit, or when the stream ends long before that much song
  data is complete);
- version6 (format-error): a version byte above the last known version.

Copies named *.any.kwz have a few bytes of the packed song data changed at
random (with a fixed seed): they may load or fail, but never crash.
"""
import random
import struct
import sys
from pathlib import Path


def main():
    source, out = Path(sys.argv[1]), Path(sys.argv[2])
    data = bytearray(source.read_bytes())
    assert data[:3] == b"KWZ" and data[3] <= 5, "not a KWZ file"
    version = data[3]
    header = 12 if version == 5 else 8
    # Version 5 stores the packed size; before it, the song data is known to
    # reach at least past the first few hundred bytes of these files.
    packed = struct.unpack_from("<I", data, 8)[0] if version == 5 else min(len(data) - header, 400)
    out.mkdir(parents=True, exist_ok=True)
    stem = source.name[: -len(".kwz")]

    def write(kind, content):
        (out / f"{stem}.{kind}.kwz").write_bytes(bytes(content))

    write("truncated.depack-error", data[: header + packed // 2])
    first_match = bytearray(data)
    first_match[header + 1] = 0x80
    write("first-match.depack-error", first_match)
    version6 = bytearray(data)
    version6[3] = 6
    write("version6.format-error", version6)
    if version == 5:
        packed_size = bytearray(data)
        struct.pack_into("<I", packed_size, 8, len(data))
        write("packed-size.depack-error", packed_size)
    huge = bytearray(data)
    struct.pack_into("<I", huge, 4, 0x7FFFFFFF)
    write("huge-unpacked.depack-error", huge)

    rng = random.Random(source.name)
    for n in range(8):
        changed = bytearray(data)
        for _ in range(1 + n):
            changed[rng.randrange(header, header + packed)] = rng.randrange(256)
        write(f"random{n}.any", changed)


if __name__ == "__main__":
    main()
