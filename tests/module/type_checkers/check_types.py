"""Type checkers against the module as pip installs it: the wheel of the built module (written by
the build backend, module/wheel/vesk_build.py) is installed into a new venv, and each checker,
looking at that venv's site-packages only, accepts typed_use.py and reports exactly the lines of
typed_misuse.py marked "# wrong:". mypy is Debian's (python3-mypy), pyright the pinned one that
scripts/setup installs into tools/node.

    check_types.py SOURCE_DIR MODULE_FILE WORK_DIR

Run by the interpreter the module was built for.
"""
import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SCRIPTS = ("typed_use.py", "typed_misuse.py")


def run(command, **kwargs):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise SystemExit("%s exited %d\n%s%s" % (" ".join(map(str, command)), done.returncode, done.stdout,
                                                  done.stderr))
    return done.stdout


def reported_lines(checker, output, script):
    """The lines of `script` on which the checker's output reports an error or a warning."""
    if checker == "mypy":
        pattern = r"^%s:(\d+): (?:error|warning):" % re.escape(script)
    else:
        pattern = r"^\s*\S*%s:(\d+):\d+ - (?:error|warning):" % re.escape(script)
    return {int(m.group(1)) for m in re.finditer(pattern, output, re.MULTILINE)}


def marked_lines(path):
    lines = path.read_text(encoding="utf-8").splitlines()
    return {n for n, line in enumerate(lines, 1) if "# wrong:" in line and not line.startswith("#")}


def main():
    source, module, work = (pathlib.Path(a).resolve() for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    sys.path.insert(0, str(source / "module" / "wheel"))
    import vesk_build

    wheel = vesk_build.write_wheel(work, module.read_bytes(), module.name)
    venv = work / "venv"
    run([sys.executable, "-m", "venv", venv])
    python = venv / "bin" / "python"
    run([python, "-m", "pip", "install", "--disable-pip-version-check", "--no-index", "--no-deps", "--quiet",
         work / wheel])
    for script in SCRIPTS:
        shutil.copy(HERE / script, work / script)

    mypy = shutil.which("mypy")
    pyright = source / "tools" / "node" / "node_modules" / ".bin" / "pyright"
    checkers = {
        "mypy": lambda script: [mypy, "--python-executable", python, "--cache-dir", work / "mypy-cache",
                                "--no-color-output", script],
        "pyright": lambda script: [pyright, "--pythonpath", python, script],
    }
    if mypy is None or not pyright.exists():
        raise SystemExit("mypy (python3-mypy) or pyright (tools/node) is missing: run scripts/setup")

    failures = []
    for checker, command in checkers.items():
        for script in SCRIPTS:
            done = subprocess.run([str(c) for c in command(script)], capture_output=True, text=True, cwd=work)
            found = reported_lines(checker, done.stdout, script)
            expected = marked_lines(work / script)
            if found != expected:
                failures.append("%s on %s: reports lines %s, expected %s\n%s%s" % (
                    checker, script, sorted(found), sorted(expected), done.stdout, done.stderr))
            else:
                print("typing: %s on %s: %d reports, as expected" % (checker, script, len(found)))
    if failures:
        print("\n".join(failures))
        return 1
    shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
