"""IdentityRegistry.resolve against a Python set of the same identifiers, in
the same run: identifiers per second before and after the registry moves to
disk, and peak RSS of each (measured in a child process apiece).

ZARNO_BENCH_IDS sets the count (default 1,000,000; the full run is 10,000,000).
"""
import os
import resource
import subprocess
import sys
import time

COUNT = int(os.environ.get("ZARNO_BENCH_IDS", "1000000"))
SPILL = 16_384


def child(kind):
    ids = (f"unit.{i:09d}" for i in range(COUNT))
    if kind == "registry":
        import zarno._tarvex as tarvex
        registry = tarvex.IdentityRegistry()
        resolve = registry.resolve
    else:
        seen = set()
        resolve = seen.add
    start = time.perf_counter()
    for i, identifier in enumerate(ids):
        if i == SPILL:
            memory_phase = time.perf_counter() - start
            start = time.perf_counter()
        resolve(identifier)
    disk_phase = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(f"{SPILL / memory_phase:.0f} {(COUNT - SPILL) / disk_phase:.0f} {peak:.1f}")


def main():
    if len(sys.argv) > 1:
        child(sys.argv[1])
        return
    print(f"{COUNT} distinct identifiers (first {SPILL} in memory)")
    rest = {}
    for kind in ("set", "registry"):
        output = subprocess.run([sys.executable, __file__, kind], capture_output=True, text=True, check=True)
        memory, disk, peak = output.stdout.split()
        rest[kind] = int(disk)
        label = "Python set" if kind == "set" else "IdentityRegistry"
        print(f"  {label:17} first {SPILL}: {int(memory) / 1e3:8.0f} k ids/s   "
              f"rest: {int(disk) / 1e3:8.0f} k ids/s   peak RSS {peak} MB")
    # Target: past the move, at least half the rate of the set.
    ratio = rest["registry"] / rest["set"]
    print(f"  rest, IdentityRegistry / set: {ratio:.2f} (target 0.50: {'met' if ratio >= 0.5 else 'MISSED'})")


main()
