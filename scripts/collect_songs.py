#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Copies every tracker module below an unpacked package into the song cache.

    collect_songs.py TREE CACHE PACKAGE VERSION

Modules are found by their first bytes, not by their names (games rename
them freely: .dat, .mus, no extension), also inside .gz and .zip files.
Writes CACHE/files/PACKAGE/NAME for each new song and CACHE/entries/PACKAGE,
one tab-separated line per song: file, package, version, path, format,
licence. Songs whose bytes were collected before (from any package) are
skipped; CACHE/hashes holds the SHA-256 of every song kept.
"""
import gzip
import hashlib
import io
import os
import re
import sys
import zipfile

# MOD signatures at offset 1080 (31-sample files). Files without one
# (15-sample MODs) cannot be told from other data by their bytes alone.
MOD_SIGNATURES = {b"M.K.", b"M!K!", b"M&K!", b"FLT4", b"FLT8", b"CD81", b"OKTA", b"OCTA"}
MOD_CHANNEL_SIGNATURE = re.compile(rb"^(?:[1-9]CHN|[1-9][0-9]CH|[1-9][0-9]CN|TDZ[1-9])$")
LARGEST_MEMBER = 64 << 20  # bytes of one file inside an archive


def module_format(data):
    if data[:4] == b"IMPM":
        return "it"
    if data[:17] == b"Extended Module: ":
        return "xm"
    if len(data) >= 48 and data[44:48] == b"SCRM":
        return "s3m"
    if data[:3] == b"MTM" and len(data) > 66:
        return "mtm"
    if len(data) >= 1084:
        tag = data[1080:1084]
        if tag in MOD_SIGNATURES or MOD_CHANNEL_SIGNATURE.match(tag):
            return "mod"
    return None


def licence_of(copyright_path):
    """The licences a copyright file names, shortest form first."""
    try:
        with open(copyright_path, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return "unknown (no copyright file)"
    named = []
    for m in re.finditer(r"^License:[ \t]*(\S.*)$", text, re.M):
        value = m.group(1).strip()
        if value not in named:
            named.append(value)
    if named:
        return "; ".join(named)
    for pattern, name in [(r"GNU General Public License|GPL", "GPL"),
                          (r"Creative Commons|CC-BY", "Creative Commons"),
                          (r"public domain", "public domain"),
                          (r"BSD", "BSD"), (r"Artistic", "Artistic")]:
        if re.search(pattern, text, re.I):
            named.append(name)
    return "; ".join(named) if named else "see copyright/" + os.path.basename(copyright_path)


def candidates(path, data):
    """(inner path, bytes) of the file itself and of what it packs."""
    yield path, data
    if data[:2] == b"\x1f\x8b":
        try:
            inner = gzip.GzipFile(fileobj=io.BytesIO(data)).read(LARGEST_MEMBER + 1)
        except (OSError, EOFError):
            return
        if len(inner) <= LARGEST_MEMBER:
            yield re.sub(r"\.gz$", "", path) if path.endswith(".gz") else path + "#gunzip", inner
    elif data[:4] == b"PK\x03\x04":
        try:
            archive = zipfile.ZipFile(io.BytesIO(data))
            for info in archive.infolist():
                if info.is_dir() or info.file_size > LARGEST_MEMBER:
                    continue
                yield path + "#" + info.filename, archive.read(info)
        except (zipfile.BadZipFile, OSError, NotImplementedError, RuntimeError):
            return


def main():
    tree, cache, package, version = sys.argv[1:5]
    licence = licence_of(os.path.join(cache, "copyright", package))
    hashes_path = os.path.join(cache, "hashes")
    known = set()
    if os.path.exists(hashes_path):
        with open(hashes_path) as f:
            known = {line.split("\t")[0] for line in f}
    out_dir = os.path.join(cache, "files", package)
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(os.path.join(cache, "entries"), exist_ok=True)
    entries = []
    new_hashes = []
    used_names = set()
    for folder, _, names in os.walk(tree):
        for name in sorted(names):
            full = os.path.join(folder, name)
            if os.path.islink(full) or not os.path.isfile(full):
                continue
            if os.path.getsize(full) > LARGEST_MEMBER:
                continue
            with open(full, "rb") as f:
                data = f.read()
            rel = "/" + os.path.relpath(full, tree)
            for inner_path, inner in candidates(rel, data):
                kind = module_format(inner)
                if kind is None:
                    continue
                digest = hashlib.sha256(inner).hexdigest()
                if digest in known:
                    continue
                known.add(digest)
                base = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(inner_path.replace("#", "/")))
                stem = re.sub(r"\.(it|xm|s3m|mod|mtm)$", "", base, flags=re.I)
                file_name = stem + "." + kind
                n = 2
                while file_name in used_names:
                    file_name = "%s-%d.%s" % (stem, n, kind)
                    n += 1
                used_names.add(file_name)
                with open(os.path.join(out_dir, file_name), "wb") as f:
                    f.write(inner)
                entries.append("\t".join([package + "/" + file_name, package, version,
                                          inner_path, kind, licence]))
                new_hashes.append(digest + "\t" + package + "/" + file_name)
    with open(os.path.join(cache, "entries", package), "w") as f:
        f.writelines(line + "\n" for line in entries)
    with open(hashes_path, "a") as f:
        f.writelines(line + "\n" for line in new_hashes)
    print("fetch-songs: %s %s: %d songs" % (package, version, len(entries)))


if __name__ == "__main__":
    main()
