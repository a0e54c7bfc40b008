#!/usr/bin/env python3
"""Start-up of cwcheck (`-version`) with a registry store of 20,000 keys against the same with an
empty store, measured in one run, and the ratio (goal: 2.0 or below: a large store is parsed once
per run and looked up through indexes, so its size costs little).

Usage: bench/registry_startup.py [path/to/cwcheck] [keys] [runs]

Runs alternate, so that drift on a shared machine hits both alike. The figures are medians of the
processor time (user + system) of each run, which other load on the machine changes far less than
the wall time (shown beside it)."""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "default", "cwcheck")
keys = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 30
if not os.access(binary, os.X_OK):
    sys.exit(f"no binary at {binary} (run scripts/build default)")

HEADER = "Windows Registry Editor Version 5.00\n\n"
PARAMS = ("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ashgrove\\Chronwell Server\\Parameters]\n"
          "\"Send Port CW2\"=dword:00000000\n\n")


def run(store):
    env = dict(os.environ, CHRONWELL_REGISTRY=store, NO_COLOR="1")
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run([binary, "-version"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


with tempfile.TemporaryDirectory() as d:
    empty = os.path.join(d, "empty.reg")
    large = os.path.join(d, "large.reg")
    with open(empty, "w") as f:
        f.write(HEADER + PARAMS)
    with open(large, "w") as f:
        f.write(HEADER + PARAMS)
        for i in range(keys):
            f.write(f"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Bench\\Node{i:05d}]\n\"Offset\"=dword:{i:08x}\n\n")
    # The first run of each stores the serial number; the timed runs only read.
    run(empty)
    run(large)
    time.sleep(0.1)
    samples = {empty: [], large: []}
    for _ in range(runs):
        for store in (empty, large):
            samples[store].append(run(store))
    size = os.path.getsize(large)

ms = lambda xs: statistics.median(xs) * 1000
e_wall, e_cpu = ms([w for w, _ in samples[empty]]), ms([c for _, c in samples[empty]])
l_wall, l_cpu = ms([w for w, _ in samples[large]]), ms([c for _, c in samples[large]])
print(f"store of {keys} keys: {size} bytes; {runs} runs each")
print(f"start-up, empty store:       {e_cpu:7.2f} ms processor, {e_wall:7.2f} ms wall")
print(f"start-up, {keys}-key store: {l_cpu:7.2f} ms processor, {l_wall:7.2f} ms wall")
print(f"ratio large/empty: {l_cpu / e_cpu:.2f} (processor), {l_wall / e_wall:.2f} (wall)")
