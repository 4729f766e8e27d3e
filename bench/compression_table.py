#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""The README's compression tables: for each set of modules, by module
format, the bytes of the modules, of gzip -9 and xz -9 of each, and of
kwzpack's KWZ files (lossless, and with Vorbis samples for comparison).

    python3 bench/compression_table.py BUILD [NAME=FOLDER ...]

BUILD holds kwzpack. The default sets: the modules of the shared corpus
(../shared/corpus beside the checkout, else tests/data/corpus) and the real
songs of build/songs/ (scripts/fetch-songs.sh), where present. Prints
Markdown; each file is packed on its own (-o), so equal names in different
folders do not collide.
"""
import concurrent.futures
import gzip
import lzma
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FORMATS = {".it": "IT", ".xm": "XM", ".s3m": "S3M", ".mod": "MOD", ".mtm": "MTM"}
CODECS = [("kwzpack", "auto"), ("kwzpack --codec vorbis", "vorbis")]


def default_sets():
    sets = []
    for base in (os.path.join(ROOT, "..", "shared", "corpus"), os.path.join(ROOT, "..", "..", "shared", "corpus"),
                 os.path.join(ROOT, "tests", "data", "corpus")):
        if os.path.isdir(os.path.join(base, "modules")):
            sets.append(("the shared corpus", os.path.join(base, "modules")))
            break
    songs = os.path.join(ROOT, "build", "songs", "files")
    if os.path.isdir(songs):
        sets.append(("real songs of Debian packages", songs))
    return sets


def modules_below(folder):
    found = []
    for where, _, names in os.walk(folder):
        for name in sorted(names):
            kind = FORMATS.get(os.path.splitext(name)[1].lower())
            if kind:
                found.append((kind, os.path.join(where, name)))
    return sorted(found)


def packed_size(program, codec, path, out):
    result = subprocess.run([program, "-q", "-f", "--codec", codec, "-o", out, path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.getsize(out) if result.returncode == 0 else None


def measure(program, modules):
    """Per format: files, bytes, gzip, xz, and per codec; files kwzpack
    refuses are left out of every column."""
    rows = {}
    with tempfile.TemporaryDirectory(prefix="kwz-table-") as out, concurrent.futures.ThreadPoolExecutor(6) as pool:
        jobs = []
        for k, (kind, path) in enumerate(modules):
            for _, codec in CODECS:
                jobs.append((kind, path, codec, pool.submit(packed_size, program, codec, path,
                                                            os.path.join(out, f"{k}-{codec}.kwz"))))
        sizes = {}
        for kind, path, codec, job in jobs:
            sizes.setdefault((kind, path), {})[codec] = job.result()
    refused = 0
    for (kind, path), by_codec in sizes.items():
        if any(v is None for v in by_codec.values()):
            refused += 1
            continue
        with open(path, "rb") as f:
            data = f.read()
        for key in (kind, "all"):
            row = rows.setdefault(key, {"files": 0, "bytes": 0, "gzip": 0, "xz": 0, **{c: 0 for _, c in CODECS}})
            row["files"] += 1
            row["bytes"] += len(data)
            row["gzip"] += len(gzip.compress(data, compresslevel=9, mtime=0))
            row["xz"] += len(lzma.compress(data, preset=9))
            for _, codec in CODECS:
                row[codec] += by_codec[codec]
    return rows, refused


def table(name, rows, refused):
    head = "| " + name + " | files | bytes | `gzip -9` | `xz -9` | " + " | ".join(f"`{t}`" for t, _ in CODECS) + " |"
    lines = [head, "| --- " + "| ---: " * (4 + len(CODECS)) + "|"]
    order = [k for k in ("IT", "XM", "S3M", "MOD", "MTM") if k in rows] + ["all"]
    for key in order:
        r = rows[key]
        cells = [key if key != "all" else "**all**", str(r["files"]), f"{r['bytes']:,}".replace(",", " ")]
        for col in ["gzip", "xz"] + [c for _, c in CODECS]:
            cells.append(f"{100.0 * r[col] / r['bytes']:.1f} %")
        lines.append("| " + " | ".join(cells) + " |")
    if refused:
        lines.append("")
        lines.append(f"({refused} files that kwzpack refuses are left out.)")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.join(sys.argv[1], "kwzpack")
    sets = [tuple(a.split("=", 1)) for a in sys.argv[2:]] or default_sets()
    for name, folder in sets:
        rows, refused = measure(program, modules_below(folder))
        if rows:
            print(table(name, rows, refused))
            print()


if __name__ == "__main__":
    main()
