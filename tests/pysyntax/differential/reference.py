"""The reference parser of the differential and mutation tests: CPython's `ast.parse`, either in
the interpreter that runs the test or behind a command that speaks tools/cpython_dump.py's
command line (another interpreter running that file, or tools/node/cpython314_dump.mjs, CPython
3.14 as WebAssembly). A command costs a start-up per call (about two seconds for WebAssembly),
so callers hand it few, large batches."""
import pathlib
import shlex
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
import cpython_dump  # noqa: E402


def split_sections(text):
    """{path: text} from "=== PATH" sections, the form of pydump and of cpython_dump.py."""
    sections, path, lines = {}, None, []
    for line in text.split("\n"):
        if line.startswith("=== "):
            if path is not None:
                sections[path] = "\n".join(lines).rstrip("\n")
            path, lines = line[4:], []
        else:
            lines.append(line)
    if path is not None:
        sections[path] = "\n".join(lines).rstrip("\n")
    return sections


class Reference:
    def __init__(self, command=None):
        self.command = shlex.split(command) if command else None

    @property
    def external(self):
        return self.command is not None

    def _run(self, arguments, data=None):
        done = subprocess.run(self.command + arguments, input=data, capture_output=True, timeout=3600)
        if done.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(self.command), done.stderr.decode("utf-8", "replace")))
        return done.stdout.decode("utf-8")

    def version(self):
        if not self.external:
            return "%d.%d.%d" % sys.version_info[:3]
        return self._run(["--version"]).strip()

    def dumps(self, paths):
        """{path: canonical dump or "ERROR <message>"} for source files."""
        if not self.external:
            result = {}
            for path in paths:
                with open(path, "rb") as f:
                    result[path] = cpython_dump.dump_source(f.read())
            return result
        return split_sections(self._run(list(paths)))

    def verdicts(self, texts):
        """"OK" or "ERROR <message> (line N)" for each module text (str)."""
        if not self.external:
            return [cpython_dump.verdict(text) for text in texts]
        records = bytearray()
        for text in texts:
            data = text.encode("utf-8")
            records += b"%d\n" % len(data) + data
        lines = self._run(["--verdicts"], bytes(records)).split("\n")
        if len(lines) < len(texts):
            raise RuntimeError("%s gave %d verdicts for %d texts" % (" ".join(self.command), len(lines), len(texts)))
        return lines[:len(texts)]

    def batch_size(self, count, jobs, in_process):
        """How many items to hand over at once: `in_process` in this interpreter, where small
        batches spread the work evenly, or one batch per job behind a command."""
        return -(-count // jobs) if self.external else in_process
