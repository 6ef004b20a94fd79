#!/usr/bin/env python3
"""The folders of detect/src are layers, and a file uses only its own folder and the layers
below its own: common; then packs, project_walk and names; then captures and metrics; then
functions and walker (the rule pass); then manifest. Lists every #include that breaks the order
(or names a folder that no layer holds) and fails if there is one.

Usage: folder_order.py SOURCE_DIR
"""
import os
import re
import sys

LAYERS = [
    ["common"],
    ["packs", "project_walk", "names"],
    ["captures", "metrics"],
    ["functions", "walker"],
    ["manifest"],
]
LAYER_OF = {folder: depth for depth, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/')


def main():
    src = os.path.join(sys.argv[1], "detect", "src")
    faults = []
    folders = sorted(name for name in os.listdir(src) if os.path.isdir(os.path.join(src, name)))
    faults += ["detect/src/%s: a folder that no layer holds" % name for name in folders if name not in LAYER_OF]
    for folder in filter(LAYER_OF.__contains__, folders):
        for directory, _, names in os.walk(os.path.join(src, folder)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                shown = os.path.relpath(path, sys.argv[1])
                for number, line in enumerate(open(path, encoding="utf-8"), 1):
                    match = INCLUDE.match(line)
                    if match is None or match.group(1) not in folders:
                        continue
                    used = match.group(1)
                    if used != folder and LAYER_OF.get(used, len(LAYERS)) >= LAYER_OF[folder]:
                        faults.append("%s:%d: %s includes from %s, not below it" % (shown, number, folder, used))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
