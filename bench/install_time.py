#!/usr/bin/env python3
"""The unattended first install of the demo package end to end, timed: kxsetup AX with the
drive table and the board's first start, as the end-to-end tests run it, on fresh machines in
a directory of the given file system (default: beside the build, which is where the sources
are). What it weighs is the price of writing every file durably (fsync before each rename,
one directory fsync per directory and step).

Usage: install_time.py BUILD_DIR [--runs N] [--dir DIR] [--programs DIR] [--against DIR]
                        [--without-syncs]
--programs: a tree holding bin/ and libexec/ of another build, to run instead.
--against: such a tree too, whose installs alternate with the first's (same load for both).
--without-syncs: each install is followed by one whose syncs do nothing (libeatmydata, from
  the eatmydata package, preloaded into every program of the run); prints both, the ratio of
  their medians and the median of the ratios of neighbouring pairs (which the load, drifting
  on a shared machine, moves least).
Prints the file system, the median, the fastest and the slowest run in milliseconds.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

EATMYDATA = "/usr/lib/x86_64-linux-gnu/libeatmydata.so"
KEYS = 'y "Jane Sysop" Enter d y Enter q Enter'


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--runs", type=int, default=30)
    ap.add_argument("--dir", default="")
    ap.add_argument("--programs", default="")
    ap.add_argument("--against", default="")
    ap.add_argument("--without-syncs", action="store_true")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    trees = [os.path.abspath(a.programs or build)] + ([os.path.abspath(a.against)] if a.against else [])
    base = tempfile.mkdtemp(prefix="kxbench.", dir=a.dir or os.path.dirname(build))
    fs = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True, text=True).stdout.strip()
    env = {k: v for k, v in os.environ.items() if not k.startswith("KXSETUP_") and k not in ("KX!", "COMSPEC")}
    nosync = dict(env, LD_PRELOAD=EATMYDATA)
    if a.without_syncs and not os.path.exists(EATMYDATA):
        raise SystemExit("--without-syncs needs %s (the eatmydata package)" % EATMYDATA)
    modes = []
    for tree in trees:
        label = (tree + ": ") if len(trees) > 1 else ""
        modes.append((label + "with the syncs", env, tree))
        if a.without_syncs:
            modes.append((label + "without them", nosync, tree))
    times = {name: [] for name, _, _ in modes}
    try:
        for i in range(a.runs * len(modes)):
            name, base_env, programs = modes[i % len(modes)]
            m = os.path.join(base, "m%03d" % i)
            os.makedirs(os.path.join(m, "c/WORK"))
            os.makedirs(os.path.join(m, "d"))
            for f in ("ZUMEK.LBR", "KXSETUP.EXE", "KXSETUP.DOC", "FILE_ID.DIZ"):
                shutil.copy2(os.path.join(build, "demo", f), os.path.join(m, "c/WORK", f))
            e = dict(base_env, KXSETUP_KEYS=KEYS, KXSETUP_DRIVES="C=%s/c;D=%s/d" % (m, m))
            t0 = time.perf_counter()
            r = subprocess.run([os.path.join(programs, "bin/kxsetup"), "AX"], cwd=os.path.join(m, "c/WORK"), env=e,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            times[name].append((time.perf_counter() - t0) * 1000)
            if r.returncode != 0:
                raise SystemExit("install failed (exit %d): %s" % (r.returncode, r.stderr.decode()))
            shutil.rmtree(m)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    for name, t in times.items():
        print("%s, %s: %d installs, median %.1f ms, fastest %.1f ms, slowest %.1f ms" %
              (fs, name, len(t), statistics.median(t), min(t), max(t)))
    if a.without_syncs:
        for k in range(0, len(modes), 2):
            synced, free = times[modes[k][0]], times[modes[k + 1][0]]
            pairs = [x / y for x, y in zip(synced, free)]
            print("%sratio of the medians: %.2f, median of the pairs' ratios: %.2f" %
                  (modes[k][0][:-len("with the syncs")], statistics.median(synced) / statistics.median(free),
                   statistics.median(pairs)))


if __name__ == "__main__":
    main()
