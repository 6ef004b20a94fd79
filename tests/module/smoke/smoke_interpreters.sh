#!/usr/bin/env bash
# Builds the module for every CPython >= 3.11 with development headers on the machine (as
# tools/find_pythons.py finds them), each with a small CMake configure of its own, and checks that
# each imports it and analyses the demo exactly as the golden manifest says.
# Usage: smoke_interpreters.sh SOURCE_DIR WORK_DIR CXX_COMPILER ARCHIVES (":"-separated, link order) PYTHON
# (PYTHON runs tools/find_pythons.py.)
set -euo pipefail
source_dir=$1
work_dir=$2
cxx=$3
archives=${4//:/;}
mapfile -t candidates < <("$5" "$source_dir/tools/find_pythons.py" --headers)

checked=0
for python in "${candidates[@]}"; do
  version=$("$python" -c 'import sys; print("%d.%d.%d" % sys.version_info[:3])')
  build="$work_dir/$version-$(echo "$python" | md5sum | cut -c1-8)"
  echo "smoke: building for $python ($version)"
  cmake -S "$source_dir/module/smoke" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DPython3_EXECUTABLE="$python" -DVESK_SOURCE_DIR="$source_dir" \
    -DVESK_ARCHIVES="$archives" >/dev/null
  cmake --build "$build" >/dev/null
  (cd "$source_dir" && PYTHONPATH="$build/python:$source_dir/tests/module" PYTHONDONTWRITEBYTECODE=1 \
    "$python" "$source_dir/tests/module/smoke/smoke_check.py")
  checked=$((checked + 1))
done

if [ "$checked" -eq 0 ]; then
  echo "smoke: no CPython >= 3.11 with headers found" >&2
  exit 1
fi
echo "smoke: $checked interpreters passed"
