#!/usr/bin/env python3
"""Runs one script test by the interpreter and by the translator and compares them: stdout,
the exit status and, slot by slot, every slice's end (outcome, instructions completed, pc,
flags, registers and a hash of the image) as VORANE_SLICE_TRACE writes them.

usage: compare_engines.py VORANE WORKDIR SCRIPT"""
import os
import subprocess
import sys
import tempfile


def run(vorane, workdir, script, engine, trace):
    env = dict(os.environ, VORANE_VIRTUAL_CLOCK="1", VORANE_SLICE_TRACE=trace)
    done = subprocess.run([vorane, "--headless", "--log-stdout", "--no-save", "--timeout", "60",
                           "--engine", engine, "--script", script, "."],
                          cwd=workdir, env=env, capture_output=True)
    slots = {}
    with open(trace) as lines:
        for line in lines:
            slot, rest = line.split(" ", 1)
            slots.setdefault(slot, []).append(rest)
    return done.returncode, done.stdout, slots


def main():
    vorane, workdir, script = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        a = run(vorane, workdir, script, "interpreter", os.path.join(folder, "interpreter"))
        b = run(vorane, workdir, script, "translator", os.path.join(folder, "translator"))
    if a[0] != b[0] or a[1] != b[1]:
        sys.exit(f"{script}: exit status {a[0]} / {b[0]}, stdout equal: {a[1] == b[1]}")
    for slot in sorted(set(a[2]) | set(b[2])):
        x, y = a[2].get(slot, []), b[2].get(slot, [])
        for i, (p, q) in enumerate(zip(x, y)):
            if p != q:
                sys.exit(f"{script}: slot {slot} slice {i}:\n  interpreter {p}  translator  {q}")
        if len(x) != len(y):
            sys.exit(f"{script}: slot {slot} ran {len(x)} and {len(y)} slices")
    print(f"{script}: the engines agree on {sum(len(s) for s in a[2].values())} slices")


main()
