#!/usr/bin/env python3
"""Every I/O failure and every kill, tried on the real programs end to end.

For each scenario (an unattended install with its drive table and the board's first start,
`kxsetup BX`, `kxsetup CX`, `kxlbr pack` and `unpack`, `command /C COPY` with `>`, `pkzip`
adding and setting a comment) a clean run is traced with strace (-ff -y) to list the calls of
each I/O syscall that our programs make on the run's files, numbered per process as strace's
`when=` counts them. Then the scenario runs once per chosen call number N with
`-e inject=SYSCALL:error=ERRNO:when=N` for each errno the host can give there, and once with
`-e inject=SYSCALL:signal=SIGKILL:when=N` (without --seccomp-bpf, under which strace 6.1 drops
an injected signal). Before any point, each way of injecting is shown to take on a small
probe. An error of close is injected by kx_fail_close of
the test build instead (the kernel closes, then the call fails), since strace skips the call
and leaves the descriptor open, which no failing close on Linux does. After each run:

- the end is one the programs' rules allow: exit 0 only with every file as a clean run leaves
  it; kxsetup's other ends are "Runtime error N" with exit N (also on stderr), 65 with its
  message, or the kill; a tool's failure is a non-zero exit with a message; never a hang (the
  run is bounded by a timeout) and never a sanitizer report;
- nothing outside the directories the run writes changed (checksums of every other file of the
  drives and of a directory outside them);
- every file in the run's directories is one a clean run leaves, its old content, or absent (a
  file being written is never half there); the archive, when there, holds only whole entries;
- a rerun of the same command without injection ends as a clean run does, leaves no temporary
  and gives the same files byte for byte (archives compared entry by entry, whose dates are
  the time of the run).

The clean run's trace is also checked for durability: every temporary renamed over a name was
fsynced before, and its directory after.

Usage: fault_inject.py BUILD_DIR [--all] [--jobs N] [--only NAME[,NAME]] [--calls SYSCALL[,SYSCALL]]
                        [--list] [-v]
The sample (the default): every tenth call number of each syscall and program, every errno.
--all or KX_SLOW_TESTS=1: every call number. Exit 0 when every point passed, 1 on a miss,
77 when strace is missing.
"""

import argparse
import concurrent.futures
import errno
import hashlib
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

# ---- what is injected ---------------------------------------------------------------------

# The errors the host can give at each call (a syscall's several names share a list).
ERRNOS = {
    "openat": ["EACCES", "EIO", "ENOSPC", "EDQUOT", "EMFILE"],
    "read": ["EIO"],
    "pread64": ["EIO"],
    "write": ["ENOSPC", "EIO", "EDQUOT"],
    "pwrite64": ["ENOSPC", "EIO", "EDQUOT"],
    "copy_file_range": ["ENOSPC", "EIO", "EDQUOT", "EXDEV"],
    "fallocate": ["ENOSPC", "EIO", "EOPNOTSUPP"],
    "ftruncate": ["EIO", "EPERM"],
    "fsync": ["EIO", "ENOSPC"],
    "fdatasync": ["EIO", "ENOSPC"],
    "rename": ["EIO", "EACCES", "ENOSPC", "EDQUOT"],
    "renameat": ["EIO", "EACCES", "ENOSPC", "EDQUOT"],
    "renameat2": ["EIO", "EACCES", "ENOSPC", "EDQUOT"],
    "unlink": ["EIO", "EACCES"],
    "unlinkat": ["EIO", "EACCES"],
    "mkdir": ["EACCES", "ENOSPC", "EIO", "EDQUOT"],
    "mkdirat": ["EACCES", "ENOSPC", "EIO", "EDQUOT"],
    "getdents64": ["EIO"],
    "newfstatat": ["EIO", "EACCES"],
    "statx": ["EIO", "EACCES"],
    "fstat": ["EIO"],
    "lstat": ["EIO", "EACCES"],
    "stat": ["EIO", "EACCES"],
    "close": ["EIO", "EINTR"],
    "flock": ["EINTR", "ENOLCK"],
}
SYSCALLS = sorted(ERRNOS)
# Calls whose first argument is a directory descriptor and whose second is a path.
AT_CALLS = {"openat", "newfstatat", "statx", "mkdirat", "unlinkat", "renameat", "renameat2"}
OUR_PROGRAMS = {"kxsetup", "kxlbr", "command", "pkzip"}

TIMEOUT = 10  # seconds a run may take before it counts as a hang
SAMPLE_STEP = 10

# ---- scenarios ----------------------------------------------------------------------------

FIRST_INSTALL = 'y "Jane Sysop" Enter d y Enter q Enter'
OLD_TABLE = b"UL=C:\\OLD\r\nDL=C:\\OLD\r\n001=C:\\OLD\r\n"
OLD_PROTOCOLS = b"tuned by the sysop"
FIXED_TIME = 946728000  # 2000-01-01 12:00 UTC: sources with stable dates


def noise(n, seed):
    """n bytes that hardly deflate, the same for the same seed."""
    out = bytearray()
    x = seed * 2654435761 % (1 << 32) or 1
    while len(out) < n:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out += x.to_bytes(4, "little")
    return bytes(out[:n])


def put(path, data, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    os.utime(path, (FIXED_TIME, FIXED_TIME))


class Scenario:
    """One command on a scratch machine: its name, how to seed the machine, the command line,
    its environment and input, the directories it writes (relative to the machine)."""

    def __init__(self, name, seed, argv, env, cwd, writes, stdin=None, output=None):
        self.name, self.seed, self.argv, self.env = name, seed, argv, env
        self.cwd, self.writes, self.stdin = cwd, writes, stdin
        self.output = output  # the file the command's messages are redirected to


def scenarios(build):
    bin_dir = os.path.join(build, "bin")
    libexec = os.path.join(build, "libexec", "kxsetup")
    demo = os.path.join(build, "demo")
    kxsetup = os.path.join(bin_dir, "kxsetup")

    def drives(m):
        return "C=%s/c;D=%s/d" % (m, m)

    def package(m):
        for f in ("ZUMEK.LBR", "KXSETUP.EXE", "KXSETUP.DOC", "FILE_ID.DIZ"):
            src = os.path.join(demo, f)
            with open(src, "rb") as s:
                put(os.path.join(m, "c/WORK", f), s.read(), os.stat(src).st_mode & 0o7777)

    def outside(m):
        put(os.path.join(m, "outside/KEEP.TXT"), b"outside the drives\r\n")
        put(os.path.join(m, "c/OTHER/NOTES.TXT"), b"another directory of drive C\r\n")

    def tree(m):
        for sub in ("ULS", "DLS", "SUPP", "LOGS", "DOCS"):
            os.makedirs(os.path.join(m, "d/ZUMK", sub), exist_ok=True)
        for sub in ("FILES/GAMES", "FILES/UTILS", "AREA1"):
            os.makedirs(os.path.join(m, "d", sub), exist_ok=True)

    def seed_install(m):
        package(m)
        outside(m)

    def seed_bx(m):
        package(m)
        outside(m)
        tree(m)
        put(os.path.join(m, "d/ZUMK/SUPP/KXDRIVE.TBL"), OLD_TABLE)

    def seed_cx(m):
        package(m)
        outside(m)
        tree(m)
        put(os.path.join(m, "d/ZUMK/SUPP/ZUMK.PRO"), OLD_PROTOCOLS)

    def seed_sources(m):
        outside(m)
        put(os.path.join(m, "c/SRC/KX.EXE"), noise(70000, 1), 0o755)
        put(os.path.join(m, "c/SRC/DOCS/README.TXT"), b"read me\r\n" * 400)
        put(os.path.join(m, "c/SRC/SUPP/MENU.TXT"), noise(40000, 2))
        put(os.path.join(m, "c/SRC/BIG.DAT"), noise(200000, 3))
        put(os.path.join(m, "c/SRC/A.TXT"), b"first text\r\n" * 300)
        put(os.path.join(m, "c/SRC/B.TXT"), noise(50000, 4))

    def seed_pack(m):
        seed_sources(m)
        put(os.path.join(m, "d/OUT/PACK.LBR"), b"an older library")

    def seed_unpack(m):
        seed_sources(m)
        subprocess.run([os.path.join(bin_dir, "kxlbr"), "pack", os.path.join(m, "c/SRC/PACK.LBR"),
                        os.path.join(m, "c/SRC"), "KX.EXE", "DOCS/README.TXT", "SUPP/MENU.TXT"],
                       check=True, stdout=subprocess.DEVNULL)
        os.utime(os.path.join(m, "c/SRC/PACK.LBR"), (FIXED_TIME, FIXED_TIME))
        put(os.path.join(m, "d/UNP/DOCS/README.TXT"), b"an older readme")

    def seed_copy(m):
        seed_sources(m)
        put(os.path.join(m, "d/DST/BIG.DAT"), b"an older copy")

    def seed_zip(m):
        seed_sources(m)
        os.makedirs(os.path.join(m, "d/ARC"))
        subprocess.run([os.path.join(libexec, "pkzip"), "D:\\ARC\\A.ZIP", "C:\\SRC\\A.TXT"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(clean_env(), KXSETUP_DRIVES=drives(m)), cwd=m)
        os.utime(os.path.join(m, "d/ARC/A.ZIP"), (FIXED_TIME, FIXED_TIME))
        put(os.path.join(m, "c/SRC/CMT.TXT"), b"\r\n \x1b[1;33mA comment\x1b[0m \xcd\xcd\r\n")

    env_d = lambda m, **kw: dict(KXSETUP_DRIVES=drives(m), **kw)
    return [
        Scenario("install", seed_install, lambda m: [kxsetup, "AX"],
                 lambda m: env_d(m, KXSETUP_KEYS=FIRST_INSTALL), "c/WORK", ["d/ZUMK", "c/WORK"]),
        Scenario("kxsetup BX", seed_bx, lambda m: [kxsetup, "BX"],
                 lambda m: env_d(m, KXSETUP_KEYS="x m Down m q Enter", **{"KX!": "D:\\ZUMK"}), "c/WORK",
                 ["d/ZUMK/SUPP", "c/WORK"]),
        Scenario("kxsetup CX", seed_cx, lambda m: [kxsetup, "CX"],
                 lambda m: env_d(m, KXSETUP_KEYS="", **{"KX!": "D:\\ZUMK"}), "c/WORK", ["d/ZUMK/SUPP"]),
        Scenario("kxlbr pack", seed_pack,
                 lambda m: [os.path.join(bin_dir, "kxlbr"), "pack", os.path.join(m, "d/OUT/PACK.LBR"),
                            os.path.join(m, "c/SRC"), "KX.EXE", "DOCS/README.TXT", "SUPP/MENU.TXT"],
                 lambda m: {}, "", ["d/OUT"]),
        Scenario("kxlbr unpack", seed_unpack,
                 lambda m: [os.path.join(bin_dir, "kxlbr"), "unpack", os.path.join(m, "c/SRC/PACK.LBR"),
                            os.path.join(m, "d/UNP")],
                 lambda m: {}, "", ["d/UNP"]),
        Scenario("command COPY >", seed_copy,
                 lambda m: [os.path.join(libexec, "command"), "/C", "COPY", "C:\\SRC\\BIG.DAT", "D:\\DST", ">",
                            "D:\\DST\\COPY.OUT"],
                 lambda m: env_d(m), "", ["d/DST"], output="d/DST/COPY.OUT"),
        Scenario("pkzip add", seed_zip,
                 lambda m: [os.path.join(libexec, "pkzip"), "D:\\ARC\\A.ZIP", "C:\\SRC\\A.TXT", "C:\\SRC\\B.TXT",
                            "C:\\SRC\\BIG.DAT"],
                 lambda m: env_d(m), "", ["d/ARC"]),
        Scenario("pkzip comment", seed_zip,
                 lambda m: [os.path.join(libexec, "pkzip"), "/z", "D:\\ARC\\A.ZIP"],
                 lambda m: env_d(m), "", ["d/ARC"], stdin="c/SRC/CMT.TXT"),
    ]


def clean_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KXSETUP_") and k not in ("KX!", "COMSPEC")}
    env.setdefault("PATH", "/usr/bin:/bin")
    # LeakSanitizer cannot work under ptrace and reports that as an error of its own; every
    # other check of a sanitized build stays on.
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


# ---- running ------------------------------------------------------------------------------

class Outcome:
    def __init__(self, code, out, err, hung, stuck=""):
        self.code, self.out, self.err, self.hung = code, out, err, hung
        self.stuck = stuck  # on a hang: which of our programs was not waiting for a child


def session_alive(session):
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.getsid(int(pid)) == session:
                    return True
            except OSError:
                pass
    return False


def stuck_programs(session):
    """Our programs in a session that wait for something other than a child of theirs."""
    out = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.getsid(int(pid)) != session:
                continue
            with open("/proc/%s/comm" % pid) as f:
                comm = f.read().strip()
            with open("/proc/%s/wchan" % pid) as f:
                wchan = f.read().strip()
        except OSError:
            continue
        if comm in OUR_PROGRAMS and wchan not in ("do_wait", "kernel_wait4"):
            out.append("%s in %s" % (comm, wchan or "running"))
    return ", ".join(out)


def run(scn, machine, prefix=()):
    env = clean_env()
    env.update(scn.env(machine))
    stdin = open(os.path.join(machine, scn.stdin), "rb") if scn.stdin else subprocess.DEVNULL
    try:
        p = subprocess.Popen(list(prefix) + scn.argv(machine), cwd=os.path.join(machine, scn.cwd),
                             env=env, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        try:
            out, err = p.communicate(timeout=TIMEOUT)
            hung = False
        except subprocess.TimeoutExpired:
            stuck = stuck_programs(p.pid)
            os.killpg(p.pid, signal.SIGKILL)
            out, err = p.communicate()
            hung = True
    finally:
        if scn.stdin:
            stdin.close()
    # A tracee killed under strace may still be going (its files open, its locks held) when
    # strace has ended: the run is over once nothing of its session is left.
    deadline = time.time() + 5
    while time.time() < deadline and session_alive(p.pid):
        time.sleep(0.01)
    code = p.returncode if p.returncode >= 0 else 128 - p.returncode
    return Outcome(code, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"), hung,
                   stuck if hung else "")


def make_machine(scn, base, tag):
    m = os.path.join(base, tag)
    os.makedirs(m)
    for d in ("c", "d", "outside"):
        os.makedirs(os.path.join(m, d), exist_ok=True)
    scn.seed(m)
    return m


# ---- what a machine holds -----------------------------------------------------------------

TEMP_RE = re.compile(r"^\.kx\d+\..*\.tmp(\..*)?$")


def is_temporary(rel):
    name = os.path.basename(rel)
    # The scan's work file is KXDRIVE.TBL in the directory current at the scan (the work
    # directory for BX, the installation for the install); a kill leaves it, the next scan
    # makes it anew.
    return bool(TEMP_RE.match(name)) or name == "CMT.@@@" or rel in ("c/WORK/KXDRIVE.TBL", "d/ZUMK/KXDRIVE.TBL")


def files_of(machine):
    """Every file of the machine, relative path -> bytes (a link -> its target text)."""
    out = {}
    for root, dirs, files in os.walk(machine):
        for name in files:
            p = os.path.join(root, name)
            rel = os.path.relpath(p, machine)
            if os.path.islink(p):
                out[rel] = b"link:" + os.readlink(p).encode()
                continue
            try:
                with open(p, "rb") as f:
                    out[rel] = f.read()
            except OSError as e:
                out[rel] = b"unreadable:" + str(e).encode()
    return out


def inside(rel, dirs):
    return any(rel == d or rel.startswith(d + "/") for d in dirs)


def zip_entries(data):
    """An archive's entries (name -> bytes) and comment, or None when it is no whole archive."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            if z.testzip() is not None:
                return None
            return {i.filename: z.read(i) for i in z.infolist()}, z.comment
    except Exception:
        return None


def same_file(rel, got, want):
    """Byte for byte, except archives (entry by entry: their dates are the run's time) and the
    demo board's log (it notes the time it was started)."""
    if rel.endswith("LOGS/KXRUN.LOG"):
        return True
    if rel.upper().endswith(".ZIP"):
        a, b = zip_entries(got), zip_entries(want)
        return a is not None and a == b
    return got == want


class Reference:
    """What a clean run leaves and what the machine held before."""

    def __init__(self, seed_files, clean_files, clean_outcome):
        self.seed, self.clean, self.outcome = seed_files, clean_files, clean_outcome
        self.others = {}  # syscall -> the highest call number a process not of ours reached
        self.rebuilt_library = None
        zipped = {rel: zip_entries(b) for rel, b in clean_files.items() if rel.upper().endswith(".ZIP")}
        self.clean_zips = {rel: z for rel, z in zipped.items() if z}
        for z in self.clean_zips.values():
            if "ZUMEK.LBR" in z[0]:
                self.rebuilt_library = z[0]["ZUMEK.LBR"]


def unstamped_board(machine_ref, rel):
    """The board program as the package holds it, before the owner name goes in."""
    lib = machine_ref.seed.get("c/WORK/ZUMEK.LBR")
    if not lib or not rel.endswith("ZUMK/KX.EXE"):
        return None
    count = int.from_bytes(lib[41:43], "little")
    at = 45 * (count + 1)
    for i in range(1, count + 1):
        rec = lib[45 * i:45 * (i + 1)]
        name = rec[1:1 + rec[0]].decode("latin-1")
        size = int.from_bytes(rec[41:45], "little")
        if name == "KX.EXE":
            return lib[at:at + size]
        at += size
    return None


# What the board program writes, not we: when the injection also reached the board's own
# processes (it fails the N-th call of every process), that is no miss of ours.
BOARD_FILES = ("d/ZUMK/LOGS/KXRUN.LOG",)


def check_files(scn, ref, files, killed, failed, unlink_failed=False, board_hit=False):
    """The misses in a machine after an injected run: a list of texts."""
    misses = []
    for rel, data in sorted(files.items()):
        if not inside(rel, scn.writes):
            if ref.seed.get(rel) != data:
                misses.append("changed outside the run's directories: " + rel)
            continue
        if rel == scn.output:
            continue  # the messages of the run, whatever they were
        if is_temporary(rel):
            if not killed and not unlink_failed:
                misses.append("temporary left behind: " + rel)
            continue
        if rel in ref.clean and same_file(rel, data, ref.clean[rel]):
            continue
        if rel in ref.seed and data == ref.seed[rel]:
            continue
        if rel.endswith("ULS/ZUMEK.LBR") and data == ref.rebuilt_library:
            continue  # the library an archiver failed to take
        if data == unstamped_board(ref, rel):
            continue  # unpacked, not yet stamped
        if rel.upper().endswith(".ZIP") and rel in ref.clean_zips:
            z = zip_entries(data)
            want, comment = ref.clean_zips[rel]
            old = zip_entries(ref.seed[rel]) if rel in ref.seed else None
            olds = old[0] if old else {}
            if z and all(want.get(k) == v or olds.get(k) == v for k, v in z[0].items()) and (
                    z[1] in (comment, b"") or (old and z[1] == old[1])):
                continue  # whole entries of the clean run or of the old archive
        misses.append("neither whole nor old: %s (%d bytes)" % (rel, len(data)))
    for rel in ref.seed:
        if rel not in files and not inside(rel, scn.writes):
            misses.append("removed outside the run's directories: " + rel)
    if not failed and not killed:
        for rel in ref.clean:
            if rel not in files and rel != scn.output and not (board_hit and rel in BOARD_FILES):
                misses.append("missing after a run that ended well: " + rel)
    return misses


def machine_state(machine):
    return files_of(machine)


# ---- the end of a run ---------------------------------------------------------------------

SANITIZER_RE = re.compile(r"ERROR: (Address|Leak|Memory|Thread|UndefinedBehavior)Sanitizer|runtime error: ")


def judge_end(scn, ref, o, killed_main, machine):
    """(failed, misses): whether the run reported a failure, and what is wrong with its end."""
    misses = []
    if o.hung:
        if not o.stuck:
            # Only a program not of ours hung (a shell waiting on a pipe a failed call of its
            # own left open): nothing of ours to judge.
            return True, []
        return True, ["hang: no end within %d s (%s)" % (TIMEOUT, o.stuck)]
    if SANITIZER_RE.search(o.err):
        misses.append("sanitizer report: " + SANITIZER_RE.search(o.err).group(0))
    if killed_main:
        return True, misses
    if o.code == ref.outcome.code:
        return o.code != 0, misses
    if o.code == 64 and o.err.strip():
        return True, misses  # the drives could not be looked at: nothing ran
    if o.code == 127 and "error while loading shared libraries" in o.err:
        # The call numbered N of a thread of ours (the scan's readers count their own) is also
        # the N-th of the main thread, where the host's loader made it: the program never
        # started.
        return True, misses
    if scn.output and os.path.exists(os.path.join(machine, scn.output)):
        with open(os.path.join(machine, scn.output), "rb") as f:
            o.out += f.read().decode("utf-8", "replace")
    is_kxsetup = os.path.basename(scn.argv("/")[0]) == "kxsetup"
    if is_kxsetup:
        m = re.search(r"Runtime error (\d+)", o.err)
        if o.code == 65 and o.err.strip():
            return True, misses
        if o.code == 75 and "no lock can be taken" in o.err:
            return True, misses  # the directory's lock could not be taken: nothing was written
        if m and int(m.group(1)) == o.code and o.code not in (0, 64, 124, 255):
            if "Runtime error %d" % o.code not in o.out:
                misses.append("the error line is not among the final screen's lines")
            return True, misses
        misses.append("exit %d, stderr %r" % (o.code, o.err.strip()[-200:]))
        return True, misses
    if o.code != 0 and (o.out.strip() or o.err.strip()):
        return True, misses
    misses.append("exit %d without a message" % o.code)
    return True, misses


# ---- tracing ------------------------------------------------------------------------------

LINE_RE = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)")
# The clean run's trace has the time of each call (-ttt) and how long it took (-T).
TIMED_RE = re.compile(r"^(\d+\.\d+) (.*?)(?: <(\d+\.\d+)>)?$")
THREAD_RE = re.compile(r"^clone3?\(.*CLONE_THREAD.*\)\s+=\s+(\d+)")
FD_RE = re.compile(r"^-?\d+<(.*?)>(?:,|$)")
ATFD_RE = re.compile(r"^(?:AT_FDCWD|-?\d+)<(.*?)>,\s*\"((?:[^\"\\]|\\.)*)\"")
STR_RE = re.compile(r"^\"((?:[^\"\\]|\\.)*)\"")


def call_path(name, args):
    """The host path a call works on, as strace -y shows it."""
    if name in AT_CALLS:
        m = ATFD_RE.match(args)
        if m:
            d, p = m.group(1), m.group(2)
            return p if p.startswith("/") else os.path.normpath(os.path.join(d, p))
        m = FD_RE.match(args)
        return m.group(1) if m else None
    m = STR_RE.match(args)
    if m:
        return m.group(1)
    m = FD_RE.match(args)
    return m.group(1) if m else None


class Call:
    __slots__ = ("pid", "process", "program", "name", "n", "path", "args", "ret", "start", "end")

    def __init__(self, pid, program, name, n, path, args, ret, start=0.0, end=0.0):
        self.pid, self.program, self.name, self.n = pid, program, name, n
        self.path, self.args, self.ret = path, args, ret
        self.process = pid  # the thread group: a thread's calls are its process's
        self.start, self.end = start, end


def parse_traces(prefix):
    """Every thread's calls of the traced set, numbered per syscall and thread as strace
    counts them; a thread's calls are its process's (process, program)."""
    calls = []
    pids = sorted(int(f.rsplit(".", 1)[1]) for f in os.listdir(os.path.dirname(prefix))
                  if f.startswith(os.path.basename(prefix) + "."))
    programs, threads, per_pid = {}, {}, {}
    for pid in pids:
        program = None
        counts = {}
        mine = []
        with open("%s.%d" % (prefix, pid), errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                start = end = 0.0
                t = TIMED_RE.match(line)
                if t:
                    start = float(t.group(1))
                    end = start + float(t.group(3) or 0)
                    line = t.group(2)
                if line.startswith("execve("):
                    m = re.match(r'execve\("([^"]*)"', line)
                    if m and re.search(r"\)\s+=\s+0", line):
                        program = os.path.basename(m.group(1))
                    continue
                m = THREAD_RE.match(line)
                if m:
                    threads[int(m.group(1))] = pid
                    continue
                m = LINE_RE.match(line)
                if not m:
                    continue
                name, args, ret = m.groups()
                if name not in ERRNOS:
                    continue
                counts[name] = counts.get(name, 0) + 1
                mine.append((name, counts[name], call_path(name, args), args, ret, start, end))
        programs[pid] = program
        per_pid[pid] = mine
    for pid in pids:
        process = pid
        while process in threads:
            process = threads[process]
        program = programs[pid] if programs[pid] is not None else programs.get(process)
        for name, n, path, args, ret, start, end in per_pid[pid]:
            c = Call(pid, program, name, n, path, args, ret, start, end)
            c.process = process
            calls.append(c)
    # A child that never ran a program of its own is its parent's (between fork and exec).
    return calls


def relevant(calls, machine):
    """Our programs' calls on the machine's files."""
    out = []
    for c in calls:
        if c.program not in OUR_PROGRAMS and c.program is not None:
            continue
        if c.path and (c.path == machine or c.path.startswith(machine + "/")):
            out.append(c)
    return out


def durability(calls, machine):
    """Renames of temporaries without an fsync of the temporary ended before, and directories
    not fsynced after; and the counts of renames, file fsyncs and directory fsyncs. The calls
    of a process's threads are taken together, in the order of their times."""
    misses = []
    renames = fsyncs = dirsyncs = 0
    by_process = {}
    for c in calls:
        by_process.setdefault(c.process, []).append(c)
    for process, cs in by_process.items():
        cs = sorted(cs, key=lambda c: c.start)
        synced = {}  # a file's path -> when its last fsync ended
        dirty_dirs = {}
        for c in cs:
            if c.name in ("fsync", "fdatasync") and c.path and c.ret == "0":
                if os.path.isdir(c.path) or c.path.endswith(">") or c.path in dirty_dirs:
                    dirsyncs += 1
                    # A directory synced after the rename began (the rename ended before).
                    if c.path in dirty_dirs and c.start >= dirty_dirs[c.path].end:
                        dirty_dirs.pop(c.path)
                else:
                    fsyncs += 1
                    synced[c.path] = c.end
            if c.name in ("rename", "renameat", "renameat2") and c.ret == "0":
                src = c.path or ""
                if not src.startswith(machine):
                    continue
                renames += 1
                dst = c.args.split('", "')[1].split('"')[0] if '", "' in c.args else ""
                if TEMP_RE.match(os.path.basename(dst)):
                    continue  # from one temporary to another: no name anyone relies on yet
                if TEMP_RE.match(os.path.basename(src)) and not (src in synced and synced[src] <= c.start):
                    misses.append("%s: rename of %s before an fsync of it" %
                                  (c.program, src.replace(machine, "")))
                dirty_dirs[os.path.dirname(src)] = c
        for d, c in dirty_dirs.items():
            misses.append("%s: directory %s not fsynced after the rename of %s" %
                          (c.program, d.replace(machine, "") or "/", os.path.basename(c.path or "")))
    return misses, renames, fsyncs, dirsyncs


# ---- one scenario -------------------------------------------------------------------------

class Point:
    def __init__(self, scn, syscall, n, errno, site):
        self.scn, self.syscall, self.n, self.errno, self.site = scn, syscall, n, errno, site

    def kind(self):
        return "kill" if self.errno == "SIGKILL" else "error"

    def inject(self):
        what = "signal=SIGKILL" if self.errno == "SIGKILL" else "error=" + self.errno
        return "%s:%s:when=%d" % (self.syscall, what, self.n)

    def label(self):
        return "%s %s #%d %s (%s)" % (self.scn.name, self.syscall, self.n, self.errno, self.site)


def injector(point, strace, fail_close):
    """The command line that runs a scenario with the point's fault."""
    if point.syscall == "close" and point.errno != "SIGKILL":
        # strace's injection skips the call and leaves the descriptor open, which a real
        # failing close never does: this one closes, then fails.
        return [fail_close, str(point.n), str(getattr(errno, point.errno)), "--"]
    # strace (6.1 at least) never delivers an injected signal under --seccomp-bpf: a kill runs
    # without it, slower but real.
    fast = [] if point.errno == "SIGKILL" else ["--seccomp-bpf"]
    return [strace, "-f"] + fast + ["-qq", "-o", "/dev/null", "-e", "trace=" + point.syscall,
                                    "-e", "inject=" + point.inject()]


def try_point(point, ref, base, strace, index, fail_close):
    scn = point.scn
    m = make_machine(scn, base, "p%06d" % index)
    try:
        o = run(scn, m, injector(point, strace, fail_close))
        killed = point.errno == "SIGKILL"
        killed_main = killed and o.code in (137, -9)
        failed, misses = judge_end(scn, ref, o, killed_main, m)
        if killed and not killed_main and o.code != ref.outcome.code:
            failed = True
        files = files_of(m)
        board_hit = point.n <= ref.others.get(point.syscall, 0)
        misses += check_files(scn, ref, files, killed, failed, point.syscall in ("unlink", "unlinkat"), board_hit)
        if not failed:
            # An end like a clean run's: every file as a clean run leaves it.
            for rel, want in ref.clean.items():
                if rel in files and rel != scn.output and not same_file(rel, files[rel], want):
                    misses.append("exit %d with %s not as a clean run leaves it" % (o.code, rel))
        if o.hung and not o.stuck:
            return misses, o  # nothing of ours to judge
        again = run(scn, m)
        if again.hung:
            misses.append("rerun: hang")
        elif again.code != ref.outcome.code:
            misses.append("rerun: exit %d (a clean run: %d) %s" % (again.code, ref.outcome.code,
                                                                  again.err.strip()[-200:]))
        after = files_of(m)
        for rel, data in sorted(after.items()):
            if is_temporary(rel):
                misses.append("rerun: temporary left: " + rel)
            elif rel not in ref.clean:
                if not (rel in ref.seed and inside(rel, scn.writes) and rel.endswith("ULS/ZUMEK.LBR")):
                    misses.append("rerun: a file a clean run does not leave: " + rel)
            elif not same_file(rel, data, ref.clean[rel]):
                misses.append("rerun: %s differs from a clean run's" % rel)
        for rel in ref.clean:
            if rel not in after:
                misses.append("rerun: missing " + rel)
        return misses, o
    finally:
        shutil.rmtree(m, ignore_errors=True)


def injection_takes(strace, fail_close):
    """Whether each way of injecting really fails or kills the call it names (a way that silently
    does nothing would pass every point): a text of what does not, empty when all do."""
    # cat checks every close it makes; with all of them failing it cannot end well.
    cat = [shutil.which("cat") or "/bin/cat", "/dev/null"]
    problems = []
    for what, argv, ends in [
            ("a kill", [strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=close", "-e",
                        "inject=close:signal=SIGKILL:when=1"] + cat, lambda c: c in (137, -9)),
            ("an error", [strace, "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null", "-e", "trace=close", "-e",
                          "inject=close:error=EIO:when=1+"] + cat, lambda c: c != 0),
            ("a failing close", [fail_close, "1+", str(errno.EIO), "--"] + cat, lambda c: c != 0),
            ("a close not chosen", [fail_close, "100000", str(errno.EIO), "--"] + cat, lambda c: c == 0)]:
        p = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        code = p.returncode if p.returncode >= 0 else 128 - p.returncode
        if not ends(code):
            problems.append("%s did not take (exit %d): %s" % (what, code, " ".join(argv)))
    return "; ".join(problems)


def plan(scn, base, strace, every, only_calls=()):
    """The clean run traced: the reference, the points to try, the durability misses."""
    m = make_machine(scn, base, "clean")
    seed_files = files_of(m)
    tdir = os.path.join(base, "trace")
    os.makedirs(tdir)
    prefix = os.path.join(tdir, "t")
    o = run(scn, m, [strace, "-ff", "-y", "-qq", "-ttt", "-T", "-o", prefix, "-e",
                     "trace=execve,clone,clone3," + ",".join(SYSCALLS)])
    calls = parse_traces(prefix)
    clean_files = files_of(m)
    ref = Reference(seed_files, clean_files, o)
    # How far each syscall's count goes in the processes not of ours (the board program and
    # what it runs): a point at or below it fails their call too.
    for c in calls:
        if c.program is not None and c.program not in OUR_PROGRAMS:
            ref.others[c.name] = max(ref.others.get(c.name, 0), c.n)
    mine = relevant(calls, m)
    dur = durability([c for c in calls if c.program in OUR_PROGRAMS or c.program is None], m)
    # The call numbers to try: per syscall, every number one of our processes reached on the
    # machine's files (all of them, or every tenth of them).
    sites = {}
    for c in mine:
        where = "%s %s" % (c.program, c.path.replace(m, ""))
        at = sites.setdefault(c.name, {}).setdefault(c.n, [])
        if where not in at:
            at.append(where)
    points = []
    for name in sorted(sites):
        if only_calls and name not in only_calls:
            continue
        ns = sorted(sites[name])
        chosen = ns if every else ns[::SAMPLE_STEP]
        for n in chosen:
            for e in ERRNOS[name] + ["SIGKILL"]:
                points.append(Point(scn, name, n, e, ", ".join(sites[name][n])))
    # A second clean run without strace: the trace must not change what a run does.
    m2 = make_machine(scn, base, "clean2")
    o2 = run(scn, m2)
    clean2 = files_of(m2)
    shutil.rmtree(m2, ignore_errors=True)
    problems = []
    if o.code != o2.code:
        problems.append("a clean run under strace ends %d, without it %d" % (o.code, o2.code))
    for rel in sorted(set(ref.clean) | set(clean2)):
        if rel not in ref.clean or rel not in clean2 or not same_file(rel, ref.clean[rel], clean2[rel]):
            problems.append("clean runs differ in " + rel)
    shutil.rmtree(m, ignore_errors=True)
    shutil.rmtree(tdir, ignore_errors=True)
    return ref, points, dur, problems, o, mine


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--jobs", type=int, default=int(os.environ.get("KX_FAULT_JOBS", "0")) or min(os.cpu_count() or 4, 12))
    ap.add_argument("--only", default="")
    ap.add_argument("--calls", default="", help="only these syscalls (comma-separated)")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("-v", "--verbose", action="store_true")
    ap.add_argument("--known", help="a file of patterns of misses known and not yet mended")
    args = ap.parse_args()
    strace = shutil.which("strace")
    if not strace:
        print("strace is not installed: nothing tried")
        return 77
    known = []
    if args.known:
        with open(args.known) as f:
            known = [re.compile(l.strip()) for l in f if l.strip() and not l.startswith("#")]
    every = args.all or os.environ.get("KX_SLOW_TESTS") not in (None, "", "0")
    build = os.path.abspath(args.build)
    fail_close = os.path.join(build, "tests", "kx_fail_close")
    if not os.access(fail_close, os.X_OK):
        print("%s is not built: nothing tried" % fail_close)
        return 77
    broken = injection_takes(strace, fail_close)
    if broken:
        print("MISS harness: " + broken)
        return 1
    chosen = [s for s in scenarios(build) if not args.only or s.name in args.only.split(",")]
    base = tempfile.mkdtemp(prefix="kxfaults.", dir=os.environ.get("KX_FAULT_DIR") or None)
    start_all = time.time()
    table = []
    total_miss = total_known = 0
    try:
        plans = []
        for i, scn in enumerate(chosen):
            sdir = os.path.join(base, "s%d" % i)
            os.makedirs(sdir)
            ref, points, dur, problems, o, mine = plan(scn, sdir, strace, every, [c for c in args.calls.split(",") if c])
            if ref.outcome.code != 0 and scn.name not in ():
                problems.append("a clean run ends with exit %d: %s" % (ref.outcome.code, o.err.strip()[-300:]))
            plans.append((scn, sdir, ref, points, dur, problems, mine))
            if args.list:
                counts = {}
                for c in mine:
                    counts[c.name] = counts.get(c.name, 0) + 1
                print("%s: %s" % (scn.name, ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
                if args.verbose:
                    print("   reached by processes not of ours: %s" %
                          ", ".join("%s %d" % kv for kv in sorted(ref.others.items())))
                    for c in mine:
                        print("   %s %s #%d %s = %s" % (c.program, c.name, c.n, c.path.replace(sdir, ""), c.ret))
        if args.list:
            return 0
        for scn, sdir, ref, points, dur, problems, mine in plans:
            t0 = time.time()
            misses = []
            for p in problems:
                misses.append("%s: %s" % (scn.name, p))
            misses_dur, renames, fsyncs, dirsyncs = dur
            for d in misses_dur:
                misses.append("%s: durability: %s" % (scn.name, d))
            tried = {"error": 0, "kill": 0}
            passed = {"error": 0, "kill": 0}
            with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
                futs = {pool.submit(try_point, p, ref, sdir, strace, i, fail_close): p
                        for i, p in enumerate(points)}
                for f in concurrent.futures.as_completed(futs):
                    p = futs[f]
                    tried[p.kind()] += 1
                    try:
                        ms, o = f.result()
                    except Exception as e:  # a fault of the harness is a miss too
                        ms, o = ["harness: %r" % e], None
                    if ms:
                        misses.append("MISS %s: exit %s: %s" % (p.label(), o.code if o else "?", "; ".join(ms)))
                    else:
                        passed[p.kind()] += 1
                        if args.verbose:
                            print("ok %s: exit %s %s" % (p.label(), o.code, o.err.strip()[-120:]), flush=True)
            secs = time.time() - t0
            for line in sorted(misses):
                if any(k.search(line) for k in known):
                    print("known " + line)
                    total_known += 1
                else:
                    print(line)
                    total_miss += 1
            table.append((scn.name, tried, passed, secs, renames, fsyncs, dirsyncs))
            print("%-16s error %4d/%-4d kill %4d/%-4d %6.1f s  (renames %d, fsyncs %d, directory fsyncs %d)" %
                  (scn.name, passed["error"], tried["error"], passed["kill"], tried["kill"], secs, renames, fsyncs,
                   dirsyncs), flush=True)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print()
    print("%-16s %13s %13s %8s" % ("program", "error passed", "kill passed", "time"))
    for name, tried, passed, secs, *_ in table:
        print("%-16s %6d/%-6d %6d/%-6d %7.1fs" % (name, passed["error"], tried["error"], passed["kill"],
                                                 tried["kill"], secs))
    print("%s: %d points, %d misses, %d of them known, %.1f s" % (
        "every call" if every else "sample (every %dth call)" % SAMPLE_STEP, sum(sum(t[1].values()) for t in table),
        total_miss + total_known, total_known, time.time() - start_all))
    return 1 if total_miss else 0


if __name__ == "__main__":
    sys.exit(main())
