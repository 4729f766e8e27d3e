#!/usr/bin/env python3
"""Runs every benchmark of unkwz and prints one table of the figures, each
with its target and whether the target is met.

    bench/report.py BUILD_DIR [--markdown] [--json FILE]

BUILD_DIR is a Release build configured with -DUNKWZ_BUILD_BENCH=ON
(scripts/bench.sh makes it). Every speed figure is a ratio against a floor or
a peer timed in the same process on the same bytes, so the verdicts hold on
a busy machine even where the absolute rates move.
"""
import argparse
import json
import os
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


def add_speed_figures(table, figures):
    f = figures.get("UnpackSongData", {})
    size = f" ({f['unpacked_bytes'] / 1e6:.2f} MB)" if "unpacked_bytes" in f else ""
    paired(table, figures, "UnpackSongData", "1 song-data unpack" + size, "B/s", "zlib inflate -9:", 1.0, 1e6)
    for codec in ("Delta8", "Delta16", "Predict8", "Predict16"):
        for layout in ("mono", "stereo"):
            paired(table, figures, f"Codec/{codec}/{layout}", f"2 {codec} {layout}", "values/s", "memcpy:", 15.0)
    for layout in ("mono", "stereo"):
        paired(table, figures, f"Vorbis/{layout}", f"3 Vorbis {layout}", "values/s", "bare libvorbis:", 1.05)
    for layout in ("mono", "stereo"):
        paired(table, figures, f"Mpeg/{layout}", f"3 MPEG {layout}", "values/s", "bare libmpg123:", 1.05)
    f = figures.get("DecodeRawSong", {})
    size = f" ({f['output_bytes'] / 1e6:.0f} MB out)" if "output_bytes" in f else ""
    paired(table, figures, "DecodeRawSong", "4 whole decode, raw samples" + size, "B/s", "copy in+out:", 3.0, 1e6)


def add_scaling_figures(table, figures):
    axes = (("rows", "row", "5 per row read, 64..65535 rows"), ("samples", "sample", "5 per sample, 1..10000 samples"),
            ("bytes", "output byte", "5 per byte, 100 KB..100 MB out"))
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
    for name, label in (("raw_mixed", "mixed"), ("raw_16bit", "16-bit"), ("raw_8bit", "8-bit")):
        path = os.path.join(files_dir, name + ".kwz")
        warmup = os.path.join(files_dir, name + "_small.kwz")
        result = subprocess.run([probe, warmup, path], capture_output=True, text=True)
        if result.returncode != 0:
            table.missing(f"6 peak memory, {label}", "decode failed")
            continue
        r = json.loads(result.stdout)
        used = (r["peak_kib"] - r["baseline_kib"]) * 1024
        budget = r["input_bytes"] + 2 * r["output_bytes"]
        table.add(f"6 peak memory, {label} raw samples ({r['output_bytes'] / 1e6:.0f} MB out)", mib(used, True),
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
    table.add(f"7 unkwz -j {threads}, {len(inputs)} files", f"{len(inputs) / many:.0f} files/s",
              f"-j 1: {len(inputs) / one:.0f} files/s", f"{speedup / threads:.2f} x {threads}", ">= 0.8",
              speedup >= 0.8 * threads)
    return True


def add_batch_figures(table, figures, build, files_dir):
    f = figures.get("BatchThreads")
    threads = int(f["threads"]) if f and "threads" in f else min(8, os.cpu_count() or 1)
    if f is None or "error" in f:
        table.missing("7 batch decode, library", "not run")
    else:
        speedup = 1.0 / f["ratio"]
        table.add(f"7 DecodeKwz on {threads} threads, {BATCH_FILES} files", f"{rate(f['subject_rate'], 'files/s')}",
                  f"1 thread: {rate(f['peer_rate'], 'files/s')}", f"{speedup / threads:.2f} x {threads}", ">= 0.8",
                  speedup >= 0.8 * threads)
    if not cli_batch(table, build, files_dir, threads):
        table.missing("7 unkwz batch mode", "no unkwz program in the build")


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
        add_memory_figures(table, args.build, files_dir)
        add_batch_figures(table, figures, args.build, files_dir)
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=1)
    print(table.markdown() if args.markdown else table.text())
    cores = os.cpu_count()
    print(f"\n{cores} cores; speed figures are best-of-many times, paired with their floor or peer in one process.")


if __name__ == "__main__":
    main()
