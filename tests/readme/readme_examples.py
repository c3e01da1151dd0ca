#!/usr/bin/env python3
"""Runs the README's marked shell examples exactly as written, each on a scratch machine.

A marked example is a fenced sh block right after a comment the rendered README hides:

    <!-- test: {"exit": 0, "files": ["board/SUPP/ZUMK.PRO"]} -->

The JSON states the result the text around the example promises:
  exit      the block's exit status (it runs under bash -e: the first failing line ends it)
  files     paths, from the scratch home, that exist afterwards
  output    texts found in what the block printed (in a terminal: on the pane at the end)
  package   true: the demo package (ZUMEK.LBR, KXSETUP.EXE, KXSETUP.DOC, FILE_ID.DIZ) lies in
            the scratch home, where a reader would have put it
  tty       the example runs on a terminal (tmux, 80 x 50): a list of steps [TEXT, KEY...],
            each waiting for TEXT on the pane and then typing the keys (tmux key names; a
            key starting with '=' is typed as the text after it)
  needs     programs the example needs besides kxsetup (missing: the example is skipped)

The scratch machine: HOME is a fresh directory, the current directory too; PATH starts with
the build's bin directory (kxsetup and kxlbr as the README calls them); no KXSETUP_*, KX! or
COMSPEC setting is inherited.

Usage: readme_examples.py README.md BUILD_DIR [--list]
Exit status: 0 every example gave its result, 1 one did not, 77 no example could run.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"<!--\s*test:\s*(\{.*?\})\s*-->\s*\n```sh\n(.*?)```", re.S)
PACKAGE = ["ZUMEK.LBR", "KXSETUP.EXE", "KXSETUP.DOC", "FILE_ID.DIZ"]


def examples(readme):
    text = open(readme, encoding="utf-8").read()
    found = []
    for m in MARK.finditer(text):
        line = text.count("\n", 0, m.start()) + 1
        found.append((line, json.loads(m.group(1)), m.group(2)))
    return found


def environment(home, build):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KXSETUP_") and k not in ("KX!", "COMSPEC")}
    env["HOME"] = home
    env["PATH"] = os.path.join(build, "bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin")
    env["TMPDIR"] = os.path.join(home, "tmp")
    env["LC_ALL"] = "C.UTF-8"
    env["TERM"] = "xterm-256color"
    return env


def run_plain(script, home, env):
    p = subprocess.run(["bash", "-e", script], cwd=home, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return p.returncode, p.stdout.decode("utf-8", "replace")


def run_tty(script, home, env, steps):
    sock = "kxreadme-%d" % os.getpid()

    def tm(*args, check=True):
        return subprocess.run(["tmux", "-u", "-L", sock, "-f", "/dev/null"] + list(args), env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=check)

    def pane():
        return tm("capture-pane", "-p", "-S", "-200", "-t", "kx", check=False).stdout.decode("utf-8", "replace")

    def wait(text, seconds=20):
        end = time.time() + seconds
        while time.time() < end:
            if text in pane():
                return True
            time.sleep(0.1)
        return False

    status_file = os.path.join(home, "tmp", "status")
    tm("new-session", "-d", "-s", "kx", "-x", "80", "-y", "50", "-c", home,
       "bash -e %s; echo $? > %s; sleep 60" % (script, status_file))
    try:
        for step in steps:
            if not wait(step[0]):
                return None, "no \"%s\" on the pane:\n%s" % (step[0], pane())
            time.sleep(0.2)
            for key in step[1:]:
                if key.startswith("="):
                    tm("send-keys", "-t", "kx", "-l", key[1:])
                else:
                    tm("send-keys", "-t", "kx", key)
                time.sleep(0.2)
        end = time.time() + 30
        while time.time() < end and not os.path.exists(status_file):
            time.sleep(0.1)
        if not os.path.exists(status_file):
            return None, "the example did not end:\n" + pane()
        time.sleep(0.2)
        return int(open(status_file).read().strip()), pane()
    finally:
        tm("kill-server", check=False)


def check(line, expected, block, build):
    for program in expected.get("needs", []):
        if shutil.which(program) is None:
            return "skip", "needs %s" % program
    if expected.get("tty") and shutil.which("tmux") is None:
        return "skip", "needs tmux"
    home = tempfile.mkdtemp(prefix="kxreadme.")
    try:
        os.makedirs(os.path.join(home, "tmp"))
        if expected.get("package"):
            for f in PACKAGE:
                shutil.copy2(os.path.join(build, "demo", f), home)
        script = os.path.join(home, "tmp", "example.sh")
        with open(script, "w") as f:
            f.write(block)
        env = environment(home, build)
        if expected.get("tty"):
            code, out = run_tty(script, home, env, expected["tty"])
        else:
            code, out = run_plain(script, home, env)
        problems = []
        if code is None:
            problems.append(out)
        elif code != expected.get("exit", 0):
            problems.append("exit status %d, not %d" % (code, expected.get("exit", 0)))
        for path in expected.get("files", []):
            if not os.path.exists(os.path.join(home, path)):
                problems.append("no file %s" % path)
        for text in expected.get("output", []):
            if code is not None and text not in out:
                problems.append("\"%s\" not in the output" % text)
        if problems:
            return "fail", "; ".join(problems) + "\n---- output ----\n" + out
        return "pass", ""
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 64
    readme, build = sys.argv[1], os.path.abspath(sys.argv[2])
    found = examples(readme)
    if "--list" in sys.argv:
        for line, expected, block in found:
            print("README.md:%d: %s" % (line, block.strip().splitlines()[-1]))
        return 0
    if not found:
        print("FAIL: no marked example in %s" % readme)
        return 1
    failed = ran = 0
    for line, expected, block in found:
        verdict, why = check(line, expected, block, build)
        first = block.strip().splitlines()[-1]
        print("%s README.md:%d  %s%s" % (verdict.upper(), line, first, ("  (" + why + ")") if verdict == "skip" else ""))
        if verdict == "fail":
            print(why)
            failed += 1
        if verdict != "skip":
            ran += 1
    if ran == 0:
        return 77
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
