#!/usr/bin/env python3
"""Finds the CPython interpreters on this machine, for the tests and benchmarks that run under
each of them or under one given version, so that no script names one machine's folders.

    tools/find_pythons.py [--min X.Y] [--exact X.Y] [--headers] [--one-per-minor] [--print WHAT]

Where it looks: when the environment variable VESK_PYTHONS is set, only at the interpreters it
lists (separated by ":"); otherwise at every `python3` and `python3.N` on PATH and, when pyenv is
there (PYENV_ROOT, else `pyenv root`, else pyenv's default ~/.pyenv), at each of its versions. Each candidate is asked for its
version; only CPython counts, at least --min (default 3.11), exactly --exact when given, with the
development headers (Python.h) when --headers is given. The same interpreter reached twice (a
link, a pyenv shim) counts once; with --one-per-minor, only the first found of each X.Y.

Prints one line per interpreter, in the order found: its executable (--print executable, the
default), its standard library folder (stdlib), its site-packages folder (site) or its version
(version). Candidates passed over for want of headers are named on stderr.
"""
import argparse
import glob
import json
import os
import shutil
import subprocess
import sys

PROBE = r"""
import json, os, sys, sysconfig
print(json.dumps({
    "implementation": sys.implementation.name,
    "version": list(sys.version_info[:3]),
    "executable": os.path.realpath(sys.executable),
    "stdlib": sysconfig.get_path("stdlib"),
    "site": sysconfig.get_path("purelib"),
    "headers": os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")),
}))
"""


def candidates():
    listed = os.environ.get("VESK_PYTHONS")
    if listed is not None:
        return [path for path in listed.split(":") if path]
    found = []
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        found += sorted(glob.glob(os.path.join(folder or ".", "python3")) +
                        glob.glob(os.path.join(folder or ".", "python3.[0-9]")) +
                        glob.glob(os.path.join(folder or ".", "python3.[0-9][0-9]")))
    root = os.environ.get("PYENV_ROOT")
    if not root and shutil.which("pyenv"):
        done = subprocess.run(["pyenv", "root"], capture_output=True, text=True)
        root = done.stdout.strip() if done.returncode == 0 else None
    root = root or os.path.expanduser("~/.pyenv")
    if os.path.isdir(root):
        found += sorted(glob.glob(os.path.join(root, "versions", "*", "bin", "python3")))
    return found


def probe(path):
    try:
        done = subprocess.run([path, "-c", PROBE], capture_output=True, text=True, timeout=60)
        return json.loads(done.stdout) if done.returncode == 0 else None
    except (OSError, ValueError, subprocess.TimeoutExpired):
        return None


def version(text):
    return tuple(int(part) for part in text.split("."))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--min", type=version, default=(3, 11))
    parser.add_argument("--exact", type=version)
    parser.add_argument("--headers", action="store_true")
    parser.add_argument("--one-per-minor", action="store_true")
    parser.add_argument("--print", dest="what", choices=("executable", "stdlib", "site", "version"),
                        default="executable")
    args = parser.parse_args()

    seen, minors = set(), set()
    for path in candidates():
        info = probe(path)
        if info is None or info["implementation"] != "cpython" or info["executable"] in seen:
            continue
        seen.add(info["executable"])
        number = tuple(info["version"])
        if number[:2] < args.min or (args.exact and number[:len(args.exact)] != args.exact):
            continue
        if args.headers and not info["headers"]:
            print("find_pythons: passing over %s (%s): no development headers"
                  % (info["executable"], ".".join(map(str, number))), file=sys.stderr)
            continue
        if args.one_per_minor:
            if number[:2] in minors:
                continue
            minors.add(number[:2])
        print(".".join(map(str, number)) if args.what == "version" else info[args.what])
    return 0


if __name__ == "__main__":
    sys.exit(main())
