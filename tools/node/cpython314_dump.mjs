// tools/cpython_dump.py run by CPython 3.14 as WebAssembly (the npm package pyodide, pinned in
// package.json here and installed by scripts/setup), with the same command line, so that the
// parser tests can take 3.14 as a reference on a machine without a native 3.14:
//
//   node tools/node/cpython314_dump.mjs FILE...      the canonical dump of each file
//   node tools/node/cpython314_dump.mjs --verdicts   accept/reject of each record on stdin
//   node tools/node/cpython314_dump.mjs --version
//
// The interpreter lives in its own in-memory file system: this script reads the host's files and
// stdin and hands each source over as bytes; nothing is fetched over the network.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { loadPyodide } from "pyodide";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);

const python = await loadPyodide();
python.FS.mkdirTree("/vesk");
python.FS.writeFile("/vesk/cpython_dump.py", readFileSync(join(here, "..", "cpython_dump.py")));
const run = python.runPython(`
import sys
sys.path.insert(0, "/vesk")
import cpython_dump

def run(mode):
    with open("/vesk/input", "rb") as f:
        data = f.read()
    if mode == "dump":
        return cpython_dump.dump_source(data)
    return cpython_dump.verdict(data.decode("utf-8"))

run
`);

function analyse(mode, bytes) {
  python.FS.writeFile("/vesk/input", bytes);
  return run(mode);
}

const out = [];
if (args.length === 1 && args[0] === "--version") {
  out.push(python.runPython("'%d.%d.%d' % __import__('sys').version_info[:3]"));
} else if (args.length === 1 && args[0] === "--verdicts") {
  // Records: a decimal byte count, a line feed, that many bytes.
  // Read as a stream: a synchronous read of a pipe fails with EAGAIN once node has made it
  // non-blocking.
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const input = Buffer.concat(chunks);
  let at = 0;
  while (at < input.length) {
    const newline = input.indexOf(10, at);
    if (newline < 0) break;
    const count = input.subarray(at, newline).toString("latin1").trim();
    if (count === "") break;
    const size = Number(count);
    out.push(analyse("verdict", input.subarray(newline + 1, newline + 1 + size)));
    at = newline + 1 + size;
  }
} else {
  for (const path of args) out.push(`=== ${path}\n${analyse("dump", readFileSync(path))}`);
}
process.stdout.write(out.length ? out.join("\n") + "\n" : "");
