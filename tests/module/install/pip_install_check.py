"""`pip install` as a user does it, for every CPython >= 3.11 with development headers on the
machine (tools/find_pythons.py): a fresh clone of the repository's committed HEAD, then for each
interpreter at once, a new venv and `pip install --no-index CLONE` in it. In a fresh process the
venv's interpreter imports the installed module (from the venv's site-packages), analyses the
demo into the golden manifest and reads the version with importlib.metadata; `pip show` names it
and `pip uninstall` takes every file of it away again.

    pip_install_check.py SOURCE_DIR WORK_DIR

Run by any CPython >= 3.11. Prints "skipped:" and exits 77 when SOURCE_DIR is no git checkout.
"""
import concurrent.futures
import os
import pathlib
import shutil
import subprocess
import sys
import tomllib

NAME = "vesk_analyzer"

# Run by the venv's interpreter from the clone's root, with tests/module on its path.
IMPORT_CHECK = r"""
import importlib.metadata, pathlib, sys, sysconfig
import golden_manifest, vesk_analyzer
site = pathlib.Path(sysconfig.get_path("platlib"))
module = pathlib.Path(vesk_analyzer.__file__)
assert module.parent == site, "imported %s, not the venv's (%s)" % (module, site)
stub = pathlib.Path("module/vesk_analyzer.pyi").read_bytes()
assert (site / "vesk_analyzer.pyi").read_bytes() == stub
assert (site / "vesk_analyzer-stubs" / "__init__.pyi").read_bytes() == stub
golden_manifest.check(vesk_analyzer.analyze_path(golden_manifest.DEMO))
print(importlib.metadata.version("vesk_analyzer"))
"""
LEFTOVER_CHECK = r"""
import pathlib, sysconfig
site = pathlib.Path(sysconfig.get_path("platlib"))
print("\n".join(sorted(p.name for p in site.iterdir() if p.name.startswith("vesk_analyzer"))))
"""


def run(command, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s exited %d\n%s%s" % (" ".join(map(str, command)), done.returncode, done.stdout,
                                                      done.stderr))
    return done.stdout


def check_interpreter(python, clone, venv, version):
    """Installs, checks and uninstalls under one interpreter; returns its X.Y.Z."""
    number = run([python, "-c", "import sys; print('%d.%d.%d' % sys.version_info[:3])"]).strip()
    run([python, "-m", "venv", "--clear", venv])
    venv_python = venv / "bin" / "python"
    pip = [venv_python, "-m", "pip", "--disable-pip-version-check"]
    run(pip + ["install", "--no-index", "--no-cache-dir", "--quiet", clone])

    environment = dict(os.environ, PYTHONPATH=str(clone / "tests" / "module"), PYTHONDONTWRITEBYTECODE="1")
    assert run([venv_python, "-c", IMPORT_CHECK], cwd=clone, env=environment).strip() == version

    shown = dict(line.split(": ", 1) for line in run(pip + ["show", NAME]).splitlines() if ": " in line)
    site = run([venv_python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"]).strip()
    assert (shown["Name"], shown["Version"], shown["Location"]) == (NAME, version, site), shown

    run(pip + ["uninstall", "--yes", NAME])
    gone = subprocess.run([venv_python, "-c", "import vesk_analyzer"], capture_output=True, text=True, cwd=venv)
    assert "ModuleNotFoundError" in gone.stderr, gone.stderr
    left = run([venv_python, "-c", LEFTOVER_CHECK]).split()
    assert left == [], "left behind by pip uninstall: %s" % left
    shutil.rmtree(venv)
    return number


def main():
    source, work = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    if subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], capture_output=True).returncode != 0:
        print("skipped: %s is no git checkout" % source)
        return 77
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    clone = work / "clone"
    run(["git", "clone", "--quiet", "--no-hardlinks", source, clone])
    with open(clone / "pyproject.toml", "rb") as f:
        version = tomllib.load(f)["project"]["version"]

    pythons = run([sys.executable, source / "tools" / "find_pythons.py", "--headers"]).split("\n")
    pythons = [p for p in pythons if p]
    if not pythons:
        print("pip install: no CPython >= 3.11 with development headers found", file=sys.stderr)
        return 1
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(len(pythons)) as pool:
        futures = {pool.submit(check_interpreter, p, clone, work / ("venv%d" % i), version): p
                   for i, p in enumerate(pythons)}
        for future in concurrent.futures.as_completed(futures):
            try:
                print("pip install: %s (%s) ok" % (futures[future], future.result()))
            except AssertionError as error:
                failed += 1
                print("pip install: %s FAILED: %s" % (futures[future], error))
    if failed:
        return 1
    shutil.rmtree(work)
    print("pip install: %d interpreters passed" % len(pythons))
    return 0


if __name__ == "__main__":
    sys.exit(main())
