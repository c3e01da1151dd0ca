#!/usr/bin/env python3
"""pkzip against pigz -6 and zip -6 on generated text, whole processes, alternated round by round.

    bench/pkzip_peers.py [--before PKZIP] --after PKZIP [--mb 100] [--memory-mb 200] [--big-mb 0]
                         [--rounds 3] [--dir DIR]

Text: words of 2 to 9 letters in CR LF lines, as a board's text files are; a few megabytes are
made and repeated, farther apart than deflate's window reaches, so the repetition changes
nothing in what either program does. Each round runs the before pkzip (when given), the after
pkzip and pigz -6 on all processors, in an order that turns round by round; wall time, processor
time and peak resident size come from wait4. The archive's size is set against zip -6's. With a
before pkzip, both are held to the first processor on 30 MB, where the archives must be the same
bytes. Prints one line a figure; scripts/bench-results reads them.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import time


def make_text(path, size, seed=25):
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz"
    words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 9))) for _ in range(20000)]
    lines, n = [], 0
    unique = min(size, 8 << 20)
    while n < unique:
        line = (" ".join(rng.choice(words) for _ in range(rng.randint(5, 14))) + "\r\n").encode()
        lines.append(line)
        n += len(line)
    block = b"".join(lines)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            part = block[: min(left, len(block))]
            f.write(part)
            left -= len(part)


def run(argv, env=None, stdout=subprocess.DEVNULL, cpu0=False):
    """Wall seconds, processor seconds, peak resident KiB, exit code. GNU time starts the
    program: a child of this (large) interpreter would count the interpreter's pages in its
    peak, a child of time counts only time's few."""
    fd, out = tempfile.mkstemp(prefix="kxtime.")
    os.close(fd)
    try:
        t = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-q", "-f", "%U %S %M %x", "-o", out] + argv, env=env,
                             stdout=stdout, stderr=subprocess.DEVNULL,
                             preexec_fn=(lambda: os.sched_setaffinity(0, {min(os.sched_getaffinity(0))}))
                             if cpu0 else None)
        p.wait()
        wall = time.perf_counter() - t
        with open(out) as f:
            user, system, rss, rc = f.read().split()[-4:]
    finally:
        os.unlink(out)
    return wall, float(user) + float(system), int(rss), int(rc)


def copy_start(src, dst, size):
    with open(src, "rb") as i, open(dst, "wb") as o:
        while size > 0:
            block = i.read(min(size, 1 << 20))
            if not block:
                break
            o.write(block)
            size -= len(block)


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def pkzip(binary, work, name, cpu0=False):
    archive = os.path.join(work, "A.ZIP")
    if os.path.exists(archive):
        os.unlink(archive)
    env = dict(os.environ, KXSETUP_DRIVES="C=" + work)
    r = run([binary, "C:\\A.ZIP", "C:\\" + name], env=env, cpu0=cpu0)
    size = os.path.getsize(archive) if os.path.exists(archive) else 0
    return r, size, archive


def pigz(work, name, procs):
    out = os.path.join(work, "P.GZ")
    with open(out, "wb") as f:
        r = run(["pigz", "-6", "-p", str(procs), "-c", os.path.join(work, name)], stdout=f)
    return r, os.path.getsize(out)


def median(xs):
    return statistics.median(xs) if xs else float("nan")


def report(title, progs, figures):
    print(title)
    for label in progs:
        f = figures[label]
        if not f["wall"]:
            continue
        print(f"  {label}: wall median {median(f['wall']):.3f} s, processor time median {median(f['cpu']):.2f} s, "
              f"peak resident {max(f['rss'])} KiB, archive {f['size']} bytes, exit codes {sorted(set(f['rc']))}, "
              f"each run's wall {' '.join(f'{w:.3f}' for w in f['wall'])} s")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before")
    ap.add_argument("--after", required=True)
    ap.add_argument("--mb", type=int, default=100)
    ap.add_argument("--memory-mb", type=int, default=200)
    ap.add_argument("--big-mb", type=int, default=0)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--dir", default=os.environ.get("TMPDIR", "/tmp"))
    a = ap.parse_args()
    procs = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="kxpkzip.", dir=a.dir)
    try:
        big = max(a.mb, a.memory_mb)
        make_text(os.path.join(work, "BIG.TXT"), big * 1000 * 1000)
        copy_start(os.path.join(work, "BIG.TXT"), os.path.join(work, "T.TXT"), a.mb * 1000 * 1000)
        os.rename(os.path.join(work, "BIG.TXT"), os.path.join(work, "M.TXT"))
        progs = (["before"] if a.before else []) + ["after", f"pigz -6 -p {procs}"]
        binary = {"before": a.before, "after": a.after}

        def measure(name, rounds):
            figures = {p: {"wall": [], "cpu": [], "rss": [], "rc": [], "size": 0} for p in progs}
            # The text just made is on the disk first: its write-back would otherwise share
            # the disk with the archives' syncs of the first rounds.
            os.sync()
            loads = [load()]
            for r in range(rounds):
                for p in progs if r % 2 == 0 else progs[::-1]:
                    if p.startswith("pigz"):
                        res, size = pigz(work, name, procs)
                    else:
                        res, size, _ = pkzip(binary[p], work, name)
                    f = figures[p]
                    f["wall"].append(res[0])
                    f["cpu"].append(res[1])
                    f["rss"].append(res[2])
                    f["rc"].append(res[3])
                    f["size"] = size
            loads.append(load())
            return figures, "-".join(loads)

        figures, loads = measure("T.TXT", a.rounds)
        report(f"text of {a.mb} MB, all {procs} processors, {a.rounds} rounds alternated, load {loads}:", progs, figures)
        z = os.path.join(work, "Z.ZIP")
        subprocess.run(["zip", "-6", "-q", "-j", z, os.path.join(work, "T.TXT")], check=True)
        print(f"  zip -6: archive {os.path.getsize(z)} bytes")
        os.unlink(z)

        figures, loads = measure("M.TXT", min(2, a.rounds))
        report(f"text of {a.memory_mb} MB, memory, load {loads}:", progs, figures)

        if a.big_mb > 0:
            os.unlink(os.path.join(work, "M.TXT"))
            make_text(os.path.join(work, "G.TXT"), a.big_mb * (1 << 20))
            l0 = load()
            res, size, _ = pkzip(a.after, work, "G.TXT")
            print(f"text of {a.big_mb} MiB, after, load {l0}-{load()}: wall {res[0]:.3f} s, "
                  f"peak resident {res[2]} KiB, archive {size} bytes, exit code {res[3]}")
            os.unlink(os.path.join(work, "G.TXT"))

        if a.before:
            copy_start(os.path.join(work, "T.TXT"), os.path.join(work, "S.TXT"), 30 * 1000 * 1000)
            _, size_b, arch = pkzip(a.before, work, "S.TXT", cpu0=True)
            shutil.move(arch, os.path.join(work, "B.ZIP"))
            res, size_a, arch = pkzip(a.after, work, "S.TXT", cpu0=True)
            same = subprocess.run(["cmp", "-s", os.path.join(work, "B.ZIP"), arch]).returncode == 0
            print(f"one processor, 30 MB: before {size_b} bytes, after {size_a} bytes, "
                  f"the same bytes: {'yes' if same else 'no'} (after wall {res[0]:.3f} s)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
