"""lsqfit.gather over an archive of run directories: runs per second in a running Python.

Usage: gather_bench.py ARCHIVE REPEATS

Gathers the archive once to warm up (imports, page cache), then REPEATS times on one
process (jobs=1) and REPEATS times on every core this process may use; prints the best
of each as "jobs=1 RATE" and "jobs=all RATE" (runs per second), one a line.  Fails when
a row is not a complete run.
"""

import sys
import time

import lsqfit


def best_rate(archive, jobs, repeats):
    """The most runs per second of ``repeats`` gathers with ``jobs`` processes."""
    best = 0.0
    for _ in range(repeats):
        start = time.perf_counter()
        table = lsqfit.gather(archive, jobs=jobs)
        elapsed = time.perf_counter() - start
        if not (table.status == 0).all():
            sys.exit(f"gather_bench.py: {int((table.status != 0).sum())} runs did not end with 0")
        best = max(best, len(table) / elapsed)
    return best


def main():
    """Warms up, then prints both rates."""
    archive, repeats = sys.argv[1], int(sys.argv[2])
    lsqfit.gather(archive, jobs=1)
    print(f"jobs=1 {best_rate(archive, 1, repeats):.0f}")
    print(f"jobs=all {best_rate(archive, None, repeats):.0f}")


if __name__ == "__main__":
    main()
