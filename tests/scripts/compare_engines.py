#!/usr/bin/env python3
"""Runs one script test by the interpreter and by the translator and compares them: stdout,
the exit status and, slot by slot, every slice's end (outcome, instructions completed, pc,
flags, registers and a hash of the image) as VORANE_SLICE_TRACE writes them.

A script whose runs differ even by the same engine (it reads the wall clock, races its threads
or waits on a sound device) cannot be compared so: when the engines differ, the interpreter
runs again, and if its two runs differ too the test is skipped (exit status 77).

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
    if os.path.exists(trace):  # none when the script does not compile
        with open(trace) as lines:
            for line in lines:
                slot, rest = line.split(" ", 1)
                slots.setdefault(slot, []).append(rest)
    return done.returncode, done.stdout, slots


def cut(slices):
    """Without its trailing slices that ran nothing (halt-all was already set)."""
    while slices and slices[-1].startswith("0 0 "):
        slices = slices[:-1]
    return slices


def difference(a, b):
    """The first difference between two runs, None when there is none."""
    if a[0] != b[0] or a[1] != b[1]:
        return f"exit status {a[0]} / {b[0]}, stdout equal: {a[1] == b[1]}"
    for slot in sorted(set(a[2]) | set(b[2])):
        x, y = cut(a[2].get(slot, [])), cut(b[2].get(slot, []))
        for i, (p, q) in enumerate(zip(x, y)):
            if p != q:
                return f"slot {slot} slice {i}:\n  first  {p}  second {q}"
        # A thread cut short when another ends the run (exit, an error) stops wherever
        # halt-all finds it: one trace may be a prefix of the other, but only by a slice.
        if abs(len(x) - len(y)) > 1:
            return f"slot {slot} ran {len(x)} and {len(y)} slices"
    return None


def main():
    vorane, workdir, script = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace")
        a = run(vorane, workdir, script, "interpreter", trace)
        b = run(vorane, workdir, script, "translator", trace)
        found = difference(a, b)
        if found and difference(a, run(vorane, workdir, script, "interpreter", trace)):
            print(f"{script}: two runs by the interpreter differ too; not comparable")
            sys.exit(77)
    if found:
        sys.exit(f"{script}: interpreter (first) and translator (second) differ at {found}")
    print(f"{script}: the engines agree on {sum(len(s) for s in a[2].values())} slices")


main()
