#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Runs every benchmark of unkwz and prints one table of the figures, each
with its target and whether the target is met.

    bench/report.py BUILD_DIR [--markdown] [--json FILE]

BUILD_DIR is a Release build configured with -DUNKWZ_BUILD_BENCH=ON
(scripts/bench.sh makes it). Every speed figure is a ratio against a floor or
a peer timed in the same process on the same bytes, so the verdicts hold on
a busy machine even where the absolute rates move.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BATCH_FILES = 200


def gbench(binary):
    """Runs the Google Benchmark binary; returns {name: counters}."""
    result = subprocess.run([binary, "--benchmark_format=json"], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("benchmark run failed:\n" + result.stderr)
    figures = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        # "BM_Codec/Delta8/mono/min_time:0.200/manual_time" -> "Codec/Delta8/mono"
        parts = [p for p in entry["name"].split("/") if not p.startswith(("min_time", "manual_time"))]
        name = "/".join(parts)[3:]
        if entry.get("error_occurred"):
            figures[name] = {"error": entry.get("error_message", "error")}
        else:
            figures[name] = entry
    return figures


def rate(value, unit):
    for scale, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= scale:
            return f"{value / scale:.3g} {prefix}{unit}"
    return f"{value:.3g} {unit}"


def mib(kib_or_bytes, is_bytes=False):
    return f"{(kib_or_bytes / 1048576 if is_bytes else kib_or_bytes / 1024):.1f} MiB"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, measured, reference, ratio, target, met):
        self.rows.append([figure, measured, reference, ratio, target, "yes" if met else "NO"])

    def missing(self, figure, why):
        self.rows.append([figure, why, "", "", "", "n/a"])

    HEADER = ["Figure", "Measured", "Floor / peer", "Ratio", "Target", "Met"]

    def text(self):
        widths = [max(len(str(r[i])) for r in self.rows + [self.HEADER]) for i in range(6)]
        line = lambda r: "  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip()
        return "\n".join([line(self.HEADER), line(["-" * w for w in widths])] + [line(r) for r in self.rows])

    def markdown(self):
        rows = [self.HEADER, ["---"] * 6] + self.rows
        return "\n".join("| " + " | ".join(str(c) for c in r) + " |" for r in rows)


def paired(table, figures, name, label, unit, peer_label, limit, units_scale=1.0):
    f = figures.get(name)
    if f is None or "error" in f:
        table.missing(label, f["error"] if f else "not run")
        return
    table.add(label, rate(f["subject_rate"] * units_scale, unit), f"{peer_label} {rate(f['peer_rate'] * units_scale, unit)}",
              f"{f['ratio']:.2f} x time", f"<= {limit:g}", f["ratio"] <= limit)


FORMATS = ("xm", "it", "s3m", "mod", "mtm")


def add_speed_figures(table, figures):
    unpack_cases = (("ours", "our packer"), ("patterns", "patterns.xm.kwz"), ("samples", "samples-delta.xm.kwz"))
    for key, what in unpack_cases:
        name = f"UnpackSongData/{key}"
        f = figures.get(name, {})
        size = f", {f['unpacked_bytes'] / 1e6:.2f} MB" if "unpacked_bytes" in f else ""
        paired(table, figures, name, f"1 song-data unpack ({what}{size})", "B/s", "zlib inflate -9:", 1.0, 1e6)
    for fmt in FORMATS:
        distinct = figures.get(f"PatternCells/{fmt}/distinct")
        shared = figures.get(f"PatternCells/{fmt}/shared")
        label = f"2 pattern cells written, {fmt.upper()}"
        if not distinct or not shared or "error" in distinct or "error" in shared:
            table.missing(label, "not run")
            continue
        worst = max(distinct["per_unit_ns"], shared["per_unit_ns"])
        table.add(label, f"ns/cell: {distinct['per_unit_ns']:.1f} own tracks, {shared['per_unit_ns']:.1f} shared", "",
                  f"{worst:.1f} ns worst", "<= 10 ns", worst <= 10.0)
    for codec in ("Delta8", "Delta16", "Predict8", "Predict16"):
        for layout in ("mono", "stereo"):
            paired(table, figures, f"CodecGain/{codec}/{layout}", f"3 {codec} {layout}", "values/s",
                   "previous decoder:", 0.5)
    for layout in ("mono", "stereo"):
        paired(table, figures, f"Vorbis/{layout}", f"5 Vorbis path {layout}", "values/s", "bare libvorbis:", 1.05)
    for layout in ("mono", "stereo"):
        paired(table, figures, f"Mpeg/{layout}", f"5 MPEG path {layout}", "values/s", "bare libmpg123:", 1.05)
    paired(table, figures, "VorbisSong", "5 whole decode, samples-vorbis.xm.kwz", "files/s", "bare libvorbis of its streams:", 1.05)
    f = figures.get("Corpus/lossless", {})
    count = f" ({int(f['files'])} files)" if "files" in f else ""
    paired(table, figures, "Corpus/lossless", "6 corpus, lossless samples" + count, "files/s", "inflate of the modules:", 1.0)
    f = figures.get("Corpus/raw", {})
    count = f" ({int(f['files'])} files)" if "files" in f else ""
    paired(table, figures, "Corpus/raw", "6 corpus, raw samples" + count, "files/s", "inflate of the modules:", 0.5)
    f = figures.get("VorbisSharedHeaders")
    if f and "error" not in f:
        table.add("9 2000 Vorbis samples, one header set", f"{f['subject_s'] * 1e3:.0f} ms (parsed per sample: {f['unshared_s'] * 1e3:.0f} ms)",
                  f"headers once + audio: {f['peer_s'] * 1e3:.0f} ms", f"{f['ratio']:.2f} x time", "<= 1.1", f["ratio"] <= 1.1)
    else:
        table.missing("9 shared Vorbis headers", "not run")
    f = figures.get("VorbisHeaderLengths")
    if f and "error" not in f:
        table.add("9 256 Vorbis samples naming one header set with 256 lengths",
                  f"{f['subject_s'] * 1e3:.1f} ms, {int(f['parses'])} header parse",
                  f"all naming the pages exactly: {f['peer_s'] * 1e3:.1f} ms", f"{f['ratio']:.2f} x time", "<= 1.1",
                  f["ratio"] <= 1.1)
    else:
        table.missing("9 Vorbis header lengths", "not run")
    f = figures.get("MpegTinySamples")
    if f and "error" not in f:
        per_sample_us = f["subject_s"] / 20000 * 1e6
        table.add("9 20000 MPEG samples of 8 bytes, one decoder",
                  f"{f['subject_s'] * 1e3:.1f} ms ({per_sample_us:.2f} us a sample; a handle each: {f['handle_per_sample_s'] * 1e3:.0f} ms)",
                  f"kept as silence: {f['peer_s'] * 1e3:.2f} ms", f"{per_sample_us:.2f} us a sample", "<= 1 us",
                  per_sample_us <= 1.0)
    else:
        table.missing("9 tiny MPEG samples", "not run")
    paired(table, figures, "ReadPipe", "whole input read from a pipe (128 MiB)", "B/s",
           "read into a buffer sized beforehand:", 2.0)
    f = figures.get("DecodeRawSong", {})
    size = f" ({f['output_bytes'] / 1e6:.0f} MB out)" if "output_bytes" in f else ""
    paired(table, figures, "DecodeRawSong", "whole decode, raw samples" + size, "B/s", "copy in+out:", 3.0, 1e6)


def best_of_pair(first, second, rounds):
    """Alternating runs of two commands, the best time of each."""
    a = b = float("inf")
    for _ in range(rounds):
        a = min(a, first())
        b = min(b, second())
    return a, b


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def add_flac_figure(table, build, files_dir):
    """The whole program on the delta-coded song against flac -d of its sample values."""
    label = "4 whole decode, samples-delta.xm.kwz"
    flac = shutil.which("flac")
    if flac is None:
        table.missing(label, "flac is not installed")
        return
    raw = os.path.join(files_dir, "delta_values.raw")
    encoded = os.path.join(files_dir, "delta_values.flac")
    subprocess.run([flac, "-5", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=1",
                    "--bps=16", "--sample-rate=44100", "-o", encoded, raw], check=True)
    song = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "samples-delta.xm.kwz")
    cli = os.path.join(build, "unkwz")
    ours, theirs = best_of_pair(lambda: timed([cli, "-c", "-f", song]), lambda: timed([flac, "-d", "-s", "-c", encoded]), 30)
    table.add(label, f"{ours * 1e3:.1f} ms", f"flac -d of its samples: {theirs * 1e3:.1f} ms", f"{ours / theirs:.2f} x time",
              "<= 1", ours <= theirs)
def add_scaling_figures(table, figures):
    axes = (("rows", "row", "linear: per row read, 64..65535 rows"), ("samples", "sample", "linear: per sample, 1..10000 samples"),
            ("bytes", "output byte", "linear: per byte, 100 KB..100 MB out"))
    for axis, unit, label in axes:
        points = sorted((int(n.split("/")[2]), f) for n, f in figures.items() if n.startswith(f"Scaling/{axis}/"))
        if not points or any("error" in f for _, f in points):
            table.missing(label, "not run")
            continue
        costs = [f["per_unit_ns"] for _, f in points]
        shown = ", ".join(f"{c:.3g}" for c in costs)
        # Linear cost keeps the cost per unit flat (or falling, as fixed costs
        # spread); over a range of a thousand, a quadratic term would multiply
        # it by hundreds and even n log n by more than two. Bytes leave the
        # caches for main memory along their axis, so there the cost is taken
        # relative to the copy floor at each size.
        if axis == "bytes":
            relative = [f["ratio"] for _, f in points]
            growth = relative[-1] / relative[0]
            reference = "x copy floor: " + ", ".join(f"{r:.2f}" for r in relative)
        else:
            growth = costs[-1] / costs[0]
            reference = ""
        table.add(label, f"ns/{unit}: {shown}", reference, f"{growth:.2f} largest/smallest", "<= 2", growth <= 2.0)


def add_memory_figures(table, build, files_dir):
    probe = os.path.join(build, "bench", "unkwz_bench_rss")
    for name, label in (("raw_mixed", "mixed raw"), ("raw_16bit", "16-bit raw"), ("raw_8bit", "8-bit raw"),
                        ("delta_8bit", "8-bit delta-coded")):
        path = os.path.join(files_dir, name + ".kwz")
        warmup = os.path.join(files_dir, name + "_small.kwz")
        result = subprocess.run([probe, warmup, path], capture_output=True, text=True)
        if result.returncode != 0:
            table.missing(f"7 peak memory, {label}", "decode failed")
            continue
        r = json.loads(result.stdout)
        used = (r["peak_kib"] - r["baseline_kib"]) * 1024
        budget = r["input_bytes"] + 2 * r["output_bytes"]
        table.add(f"7 peak memory, {label} samples ({r['output_bytes'] / 1e6:.0f} MB out)", mib(used, True),
                  f"input + 2 x output: {mib(budget, True)}", f"{used / budget:.2f} x budget", "<= 1", used <= budget)


def cli_batch(table, build, files_dir, threads):
    """The real program over a folder of files: N threads against one."""
    cli = os.path.join(build, "unkwz")
    if not os.path.exists(cli):
        return False
    inputs = sorted(os.path.join(files_dir, "batch", n) for n in os.listdir(os.path.join(files_dir, "batch")))

    def run(jobs):
        with tempfile.TemporaryDirectory(dir=files_dir) as out:
            start = time.perf_counter()
            result = subprocess.run([cli, "-q", "-j", str(jobs), "-d", out] + inputs, capture_output=True, text=True)
            elapsed = time.perf_counter() - start
        if result.returncode != 0:
            sys.exit("unkwz failed:\n" + result.stderr)
        return elapsed

    # Alternating runs, the best of each kept, as in the paired timings: the
    # eight-thread run needs eight idle cores, which a shared machine offers
    # only some of the time.
    one = many = float("inf")
    for _ in range(10):
        one = min(one, run(1))
        many = min(many, run(threads))
    speedup = one / many
    table.add(f"8 unkwz -j {threads}, {len(inputs)} demo files", f"{len(inputs) / many:.0f} files/s",
              f"-j 1: {len(inputs) / one:.0f} files/s", f"{speedup / threads:.2f} x {threads}", ">= 0.8",
              speedup >= 0.8 * threads)
    return True


def corpus_batch(table, build, files_dir):
    """unkwz -j N over the corpus KWZ files (five copies of each) against -j 1."""
    cli = os.path.join(build, "unkwz")
    corpus = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "corpus", "kwz")
    folder = os.path.join(files_dir, "corpus")
    os.makedirs(folder, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(corpus, "*", "*.kwz"))):
        kind = os.path.basename(os.path.dirname(path))
        for copy in range(5):
            shutil.copyfile(path, os.path.join(folder, f"{kind}-{copy}-{os.path.basename(path)}"))
    inputs = sorted(os.path.join(folder, n) for n in os.listdir(folder))

    def run(jobs):
        out = tempfile.mkdtemp(dir=files_dir)
        try:
            return timed([cli, "-q", "-j", str(jobs), "-d", out] + inputs)
        finally:
            shutil.rmtree(out)

    cores = os.cpu_count() or 1
    for jobs in sorted({2, 4, 8, cores}):
        if jobs > cores:
            continue
        one, many = best_of_pair(lambda: run(1), lambda: run(jobs), 7)
        speedup = one / many
        table.add(f"8 unkwz -j {jobs}, corpus ({len(inputs)} files)", f"{len(inputs) / many:.0f} files/s",
                  f"-j 1: {len(inputs) / one:.0f} files/s", f"{speedup / jobs:.2f} x {jobs}", ">= 0.8",
                  speedup >= 0.8 * jobs)


def add_batch_figures(table, figures, build, files_dir):
    f = figures.get("BatchThreads")
    threads = int(f["threads"]) if f and "threads" in f else min(8, os.cpu_count() or 1)
    if f is None or "error" in f:
        table.missing("8 batch decode, library", "not run")
    else:
        speedup = 1.0 / f["ratio"]
        table.add(f"8 DecodeKwz on {threads} threads, {BATCH_FILES} files", f"{rate(f['subject_rate'], 'files/s')}",
                  f"1 thread: {rate(f['peer_rate'], 'files/s')}", f"{speedup / threads:.2f} x {threads}", ">= 0.8",
                  speedup >= 0.8 * threads)
    if not cli_batch(table, build, files_dir, threads):
        table.missing("8 unkwz batch mode", "no unkwz program in the build")
    else:
        corpus_batch(table, build, files_dir)


def corpus_modules():
    """The modules of the shared corpus when it lies beside the checkout,
    else the subset committed in tests/data/corpus."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for base in (os.path.join(root, "..", "..", "shared", "corpus"), os.path.join(root, "..", "shared", "corpus"),
                 os.path.join(root, "tests", "data", "corpus")):
        modules = os.path.join(base, "modules")
        if os.path.isdir(modules):
            names = sorted(os.listdir(modules))
            return base, [os.path.join(modules, n) for n in names]
    return None, []


def add_pack_figures(table, build):
    """kwzpack over the corpus modules: total size with --codec auto against
    gzip -9 and xz -9 of the same files and against the other encoder's
    lossless KWZ files; and the packing rate in MB of module per second."""
    import gzip
    import lzma
    import shutil
    base, modules = corpus_modules()
    program = os.path.join(build, "kwzpack")
    if not modules or not os.path.exists(program):
        table.missing("9 kwzpack compression", "no corpus or no kwzpack")
        return
    module_bytes = sum(os.path.getsize(m) for m in modules)
    gz = xz = 0
    for m in modules:
        with open(m, "rb") as f:
            data = f.read()
        gz += len(gzip.compress(data, compresslevel=9, mtime=0))
        xz += len(lzma.compress(data, preset=9))
    other = other_modules = ours_matched = 0
    with tempfile.TemporaryDirectory(prefix="kwzpack-bench-") as out:
        best = None
        for _ in range(3):
            for name in os.listdir(out):
                os.unlink(os.path.join(out, name))
            start = time.perf_counter()
            # What each module drops is said even under -q; the figure needs only the files.
            subprocess.run([program, "-q", "-j1", "-d", out] + modules, check=True, stderr=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        ours = 0
        for m in modules:
            kwz = os.path.join(out, os.path.basename(m) + ".kwz")  # kwzpack appends .kwz
            size = os.path.getsize(kwz)
            ours += size
            theirs = os.path.join(base, "kwz", "lossless", os.path.basename(m) + ".kwz")
            if os.path.exists(theirs):
                other += os.path.getsize(theirs)
                ours_matched += size
                other_modules += 1
    n = len(modules)
    table.add(f"9 kwzpack --codec auto, {n} modules ({module_bytes / 1e6:.2f} MB)", f"{ours / 1e6:.3f} MB",
              f"gzip -9 {gz / 1e6:.3f} MB, xz -9 {xz / 1e6:.3f} MB", f"{ours / module_bytes:.3f} of the modules", "", True)
    table.add(f"9 kwzpack against the other encoder's lossless files ({other_modules} modules)",
              f"{ours_matched / 1e6:.3f} MB", f"other {other / 1e6:.3f} MB",
              f"{ours_matched / other:.3f}" if other else "", "< 1", other != 0 and ours_matched < other)
    table.add(f"9 kwzpack -j1 packing rate, {n} modules", f"{module_bytes / best / 1e6:.2f} MB/s of module",
              f"{best:.2f} s", "", "", True)
    # The verify pass (on by default with -r): its time against packing
    # alone, best of three each, on the corpus and on the fetched real songs.
    songs = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "songs", "files")
    for label, inputs in (("corpus", modules), ("real songs", [songs] if os.path.isdir(songs) else [])):
        if not inputs:
            continue
        times = {}
        for mode in ("--no-verify", "--verify"):
            for _ in range(3):
                with tempfile.TemporaryDirectory(prefix="kwzpack-verify-") as out:
                    start = time.perf_counter()
                    # Not checked: songs of two folders with one name clash
                    # in -d, after they were packed and verified.
                    subprocess.run([program, "-q", "-j1", mode, "-r", "-d", out] + inputs,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    elapsed = time.perf_counter() - start
                times[mode] = min(times.get(mode, elapsed), elapsed)
        ratio = times["--verify"] / times["--no-verify"]
        table.add(f"9 kwzpack -r --verify against --no-verify, {label}", f"{ratio:.2f}x the time",
                  f"{times['--verify']:.2f} s against {times['--no-verify']:.2f} s", "", "< 2", ratio < 2)


def add_web_figure(table):
    """Node with the npm package against the native program, on the corpus;
    only where scripts/web.sh and scripts/web-test.sh have built both."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.join(repo, "build-web")
    if not (shutil.which("node") and os.path.exists(os.path.join(build, "npm", "index.js"))
            and os.path.exists(os.path.join(build, "native-ieee", "unkwz"))):
        table.missing("10 corpus in Node (npm package)", "no build-web/: run scripts/web.sh and scripts/web-test.sh")
        return
    run = subprocess.run(["node", os.path.join(repo, "bench", "web_bench.mjs"), "--json"],
                         capture_output=True, text=True)
    if run.returncode != 0:
        table.missing("10 corpus in Node (npm package)", run.stderr.strip().splitlines()[-1:] or "failed")
        return
    f = json.loads(run.stdout)
    table.add(f"10 corpus in Node, npm package ({f['files']} files)", f"{f['node_seconds'] * 1000:.1f} ms",
              f"native unkwz -t -j1: {f['native_seconds'] * 1000:.1f} ms", f"{f['ratio']:.2f}", "<= 1.5",
              f["ratio"] <= 1.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--markdown", action="store_true", help="print the table in Markdown")
    parser.add_argument("--json", help="also write the raw figures to this file")
    args = parser.parse_args()

    figures = gbench(os.path.join(args.build, "bench", "unkwz_bench"))
    table = Table()
    add_speed_figures(table, figures)
    add_scaling_figures(table, figures)
    # The files in memory (tmpfs) where there is one: the batch figure is
    # about the program's threads, not this machine's disk.
    shm = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    with tempfile.TemporaryDirectory(prefix="unkwz-bench-", dir=shm) as files_dir:
        subprocess.run([os.path.join(args.build, "bench", "unkwz_bench_files"), files_dir, str(BATCH_FILES)], check=True)
        add_flac_figure(table, args.build, files_dir)
        add_memory_figures(table, args.build, files_dir)
        add_batch_figures(table, figures, args.build, files_dir)
    add_pack_figures(table, args.build)
    add_web_figure(table)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)
    print(table.markdown() if args.markdown else table.text())
    cores = os.cpu_count()
    print(f"\n{cores} cores; speed figures are best-of-many times, paired with their floor or peer in one process.")


if __name__ == "__main__":
    main()
