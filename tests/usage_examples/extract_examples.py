#!/usr/bin/env python3
"""Pastes the usage example of each header into a file of its own for headers_test.cpp to build.

A header's usage example is the run of comment lines that begin with "//   " (two slashes and
three blanks) right before its "#pragma once". Each becomes OUT_DIR/<header path, "/" as "_">.inc:
the lines without their comment marks, under a #line directive, so that a compiler error points
at the header. Files whose content is unchanged are left alone, so nothing rebuilds for nothing.

Usage: extract_examples.py ROOT OUT_DIR TEST_SOURCE HEADER...
Fails when a header has an example that TEST_SOURCE does not include: every example is built.
"""
import os
import sys

MARK = "//   "


def example_of(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    if "#pragma once" not in lines:
        return None
    end = lines.index("#pragma once")
    start = end
    while start > 0 and lines[start - 1].startswith(MARK):
        start -= 1
    if start == end:
        return None
    return start + 1, [line[len(MARK):] for line in lines[start:end]]


def write_if_changed(path, text):
    if os.path.exists(path) and open(path, encoding="utf-8").read() == text:
        return
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def main():
    root, out_dir, test_source, headers = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    os.makedirs(out_dir, exist_ok=True)
    test_text = open(test_source, encoding="utf-8").read()
    unbuilt = []
    for header in sorted(headers):
        example = example_of(header)
        if example is None:
            continue
        first_line, lines = example
        relative = os.path.relpath(header, root)
        name = os.path.splitext(relative)[0].replace("/", "_") + ".inc"
        write_if_changed(os.path.join(out_dir, name),
                         '#line %d "%s"\n%s\n' % (first_line, relative, "\n".join(lines)))
        if '#include "%s"' % name not in test_text:
            unbuilt.append("%s (%s)" % (relative, name))
    if unbuilt:
        sys.exit("usage examples that %s does not build: %s" % (os.path.relpath(test_source, root), ", ".join(unbuilt)))


if __name__ == "__main__":
    main()
