"""The build backend that `pip install` runs (PEP 517, named in pyproject.toml): it builds the
extension module with the project's own CMake build for the interpreter that runs it and writes
the wheel itself, so that installing needs nothing from a package index and works for every
CPython >= 3.11, inside a venv too.

The build lives in the source tree, under build/pip/: `core/` holds the Python-free libraries
(the main project, built once for all interpreters), and one folder per interpreter holds the
module's Python layer linked with them (module/smoke/CMakeLists.txt). Several installs may run
at once from one tree: a lock file lets one of them build the libraries while the others wait,
and each interpreter's folder has a lock of its own.

The wheel holds the module, its stub twice (`vesk_analyzer.pyi` beside the module, which pyright
and IDEs read, and the stub-only package `vesk_analyzer-stubs/`, the only form in which mypy
finds types for a single-module distribution in site-packages) and the dist-info that pip,
`pip show`, `pip uninstall` and importlib.metadata read.
"""
import base64
import contextlib
import fcntl
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig
import zipfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = SOURCE / "build" / "pip"
STUB = SOURCE / "module" / "vesk_analyzer.pyi"
MODULE_NAME = "vesk_analyzer"
# The libraries the module links, in link order; module/CMakeLists.txt writes their paths.
ARCHIVES_FILE = "module/vesk_archives.txt"
LIBRARY_TARGETS = ("vesk_core", "detect", "pysyntax")


def _check_interpreter():
    if sys.implementation.name != "cpython" or sys.version_info < (3, 11):
        raise RuntimeError("vesk_analyzer needs CPython 3.11 or newer; this is %s %s"
                           % (sys.implementation.name, sys.version.split()[0]))


def _project():
    import tomllib  # 3.11 and later: the interpreter was checked before this is called

    with open(SOURCE / "pyproject.toml", "rb") as f:
        return tomllib.load(f)["project"]


def _tag():
    """The wheel's tag: this interpreter, its ABI and its platform (cp312-cp312-linux_x86_64)."""
    python = "cp%d%d" % sys.version_info[:2]
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s%s-%s" % (python, python, sys.abiflags, platform)


def _tool(name):
    path = shutil.which(name)
    if path is None:
        raise RuntimeError("%s is not on PATH: run scripts/setup first, which installs the build's Debian packages"
                           % name)
    return path


def _run(command):
    # pip shows the backend's output only when asked (-v) or when the build fails.
    subprocess.run([str(part) for part in command], check=True, stdout=sys.stderr)


@contextlib.contextmanager
def _locked(path, mode=fcntl.LOCK_EX):
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "a") as lock:
        fcntl.flock(lock, mode)
        yield lock


def build_module():
    """Builds the module for this interpreter and returns its file's bytes and name."""
    _check_interpreter()
    cmake = _tool("cmake")
    _tool("ninja")
    if not os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")):
        raise RuntimeError("this interpreter has no development headers (Python.h in %s); Debian's are in "
                           "python3-dev, which scripts/setup installs" % sysconfig.get_paths()["include"])
    # A venv's interpreter is a link to the one it was made from: every venv of one interpreter
    # shares its build, and the build outlives the venv.
    python = os.path.realpath(sys.executable)
    core = BUILD / "core"
    with _locked(BUILD / "core.lock") as core_lock:
        if not (core / "build.ninja").exists():
            _run([cmake, "-S", SOURCE, "-B", core, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                  "-DVESK_TESTS=OFF", "-DVESK_BENCH=OFF", "-DPython3_EXECUTABLE=" + python])
        _run([cmake, "--build", core, "--target", *LIBRARY_TARGETS])
        archives = (core / ARCHIVES_FILE).read_text(encoding="utf-8").strip()
        # Other installs may link against the libraries now, but none may rebuild them.
        fcntl.flock(core_lock, fcntl.LOCK_SH)
        key = hashlib.sha256(python.encode()).hexdigest()[:8]
        folder = BUILD / ("%s-%s" % (sys.implementation.cache_tag, key))
        with _locked(folder.with_name(folder.name + ".lock")):
            _run([cmake, "-S", SOURCE / "module" / "smoke", "-B", folder, "-G", "Ninja",
                  "-DCMAKE_BUILD_TYPE=Release", "-DPython3_EXECUTABLE=" + python,
                  "-DVESK_SOURCE_DIR=" + str(SOURCE), "-DVESK_ARCHIVES=" + archives])
            _run([cmake, "--build", folder])
            name = MODULE_NAME + sysconfig.get_config_var("EXT_SUFFIX")
            return (folder / "python" / name).read_bytes(), name


def _metadata(project):
    lines = ["Metadata-Version: 2.1",
             "Name: " + project["name"],
             "Version: " + project["version"],
             "Summary: " + project["description"],
             "Requires-Python: " + project["requires-python"]]
    return ("\n".join(lines) + "\n").encode()


def _wheel_info():
    lines = ["Wheel-Version: 1.0", "Generator: vesk_build", "Root-Is-Purelib: false", "Tag: " + _tag()]
    return ("\n".join(lines) + "\n").encode()


def _dist_info(project):
    return "%s-%s.dist-info" % (project["name"], project["version"])


def _digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def wheel_files(module_bytes, module_name):
    """Every file of the wheel but RECORD, as (path in the wheel, bytes)."""
    project = _project()
    stub = STUB.read_bytes()
    dist_info = _dist_info(project)
    return [(module_name, module_bytes),
            (MODULE_NAME + ".pyi", stub),
            (MODULE_NAME + "-stubs/__init__.pyi", stub),
            (MODULE_NAME + "-stubs/py.typed", (SOURCE / "module" / "wheel" / "py.typed").read_bytes()),
            (dist_info + "/METADATA", _metadata(project)),
            (dist_info + "/WHEEL", _wheel_info())]


def write_wheel(wheel_directory, module_bytes, module_name):
    """Writes the wheel of an already built module into `wheel_directory`; returns its file name."""
    _check_interpreter()
    project = _project()
    files = wheel_files(module_bytes, module_name)
    record_path = _dist_info(project) + "/RECORD"
    record = "".join("%s,%s,%d\n" % (path, _digest(data), len(data)) for path, data in files)
    record += record_path + ",,\n"
    wheel_name = "%s-%s-%s.whl" % (project["name"], project["version"], _tag())
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in files + [(record_path, record.encode())]:
            entry = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = (0o755 if path == module_name else 0o644) << 16
            wheel.writestr(entry, data)
    return wheel_name


# -- the PEP 517 hooks ------------------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    # Lets pip check Requires-Python before anything is compiled.
    _check_interpreter()
    project = _project()
    folder = pathlib.Path(metadata_directory) / _dist_info(project)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "METADATA").write_bytes(_metadata(project))
    (folder / "WHEEL").write_bytes(_wheel_info())
    return folder.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    module_bytes, module_name = build_module()
    return write_wheel(wheel_directory, module_bytes, module_name)
