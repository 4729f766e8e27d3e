#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""scripts/collect_songs.py on a small package tree made here: modules are
found by their bytes whatever their names, also inside .gz and .zip files;
other files, and a song already collected from another package, are not."""
import gzip
import os
import subprocess
import sys
import tempfile
import zipfile

source, collector = sys.argv[1], sys.argv[2]
corpus = os.path.join(source, "tests", "data", "corpus", "modules")


def read(name):
    with open(os.path.join(corpus, name), "rb") as f:
        return f.read()


xm = read("test-dev_cases_xm_Pickup.xm")
it = read("test-dev_cases_it_cut-carry.it")
mod = read("test-dev_cases_mod_PTInstrSwap.mod")
s3m = read("test-dev_cases_s3m_NOP.s3m")
mtm = read("test-dev_data_TEMPO.MTM")
failures = []
with tempfile.TemporaryDirectory() as work:
    tree, cache = os.path.join(work, "tree"), os.path.join(work, "cache")
    music = os.path.join(tree, "usr", "share", "games", "demo")
    os.makedirs(music)
    os.makedirs(os.path.join(cache, "copyright"))
    with open(os.path.join(cache, "copyright", "demo-data"), "w") as f:
        f.write("Files: *\nLicense: GPL-2+\n")
    with open(os.path.join(music, "theme.dat"), "wb") as f:  # a module under another name
        f.write(xm)
    with open(os.path.join(music, "level.it.gz"), "wb") as f:
        f.write(gzip.compress(it))
    with zipfile.ZipFile(os.path.join(music, "tunes.zip"), "w") as z:
        z.writestr("inner/boss.mod", mod)
        z.writestr("readme.txt", "not a song")
    with open(os.path.join(music, "copy.xm"), "wb") as f:  # the same bytes again
        f.write(xm)
    with open(os.path.join(music, "noise.raw"), "wb") as f:
        f.write(b"\0" * 2000)
    subprocess.run([sys.executable, collector, tree, cache, "demo-data", "1.0"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(cache, "entries", "demo-data")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    found = {(r[3], r[4]) for r in rows}
    expected = {("/usr/share/games/demo/theme.dat", "xm"), ("/usr/share/games/demo/level.it", "it"),
                ("/usr/share/games/demo/tunes.zip#inner/boss.mod", "mod")}
    # copy.xm and theme.dat hold the same bytes: one of them is kept.
    if len(rows) != 3:
        failures.append("expected 3 songs, found %d: %s" % (len(rows), sorted(found)))
    for path, kind in expected:
        if (path, kind) not in found and not (kind == "xm" and ("/usr/share/games/demo/copy.xm", "xm") in found):
            failures.append("missing %s (%s)" % (path, kind))
    for row in rows:
        if row[5] != "GPL-2+":
            failures.append("licence of %s: %r" % (row[0], row[5]))
        with open(os.path.join(cache, "files", row[0]), "rb") as f:
            data = f.read()
        if data not in (xm, it, mod):
            failures.append("%s does not hold the song's bytes" % row[0])
    # A second package with a song collected before gets none of it again,
    # only its new songs: an S3M (signature at byte 44) and an MTM.
    other = os.path.join(work, "other")
    os.makedirs(other)
    with open(os.path.join(other, "again.xm"), "wb") as f:
        f.write(xm)
    with open(os.path.join(other, "tune"), "wb") as f:
        f.write(s3m)
    with open(os.path.join(other, "z.bin"), "wb") as f:
        f.write(mtm)
    subprocess.run([sys.executable, collector, other, cache, "other-data", "2"], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(cache, "entries", "other-data")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f]
    if sorted((r[3], r[4]) for r in rows) != [("/tune", "s3m"), ("/z.bin", "mtm")]:
        failures.append("second package: %s" % rows)
for failure in failures:
    print("FAIL:", failure)
print("collect_songs.py: %s" % ("failed" if failures else "every song found once, by its bytes"))
sys.exit(1 if failures else 0)
