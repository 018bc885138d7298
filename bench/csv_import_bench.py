#!/usr/bin/python3
"""CSV import, whole process against whole process, side by side in one run:
`simann-fit import TABLE.csv OUT.sa` (read, check, build, write the project) against
`pandas.read_csv(TABLE.csv)` in a fresh Python (import of pandas included), interleaved,
each under /usr/bin/time -v for its wall time and peak resident memory; beside them
`simann-fit check OUT.sa`, the project file reader over the same rows.

    /usr/bin/python3 bench/csv_import_bench.py BUILD_DIR [--rows N] [--runs K] [--keep DIR]
                                               [--before SIMANN_FIT]

--before names another simann-fit (an earlier build) to run in the same rounds.

The table: a header and N rows of 5 columns (4 variables and the observed value), numbers
of 10 significant digits and mixed exponents, seeded; about 60 bytes a row. Medians of K
runs of each program.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

import numpy as np


def write_table(path, rows, seed=7):
    """A comma-separated table of rows x 5 numbers written by numpy (no pandas involved)."""
    rng = np.random.default_rng(seed)
    values = rng.uniform(-1.0, 1.0, (rows, 5)) * 10.0 ** rng.integers(-3, 4, (rows, 5))
    with open(path, "w") as out:
        out.write("x1,x2,x3,x4,y\n")
        np.savetxt(out, values, fmt="%.9g", delimiter=",")


def timed(command, fresh=None):
    """(wall seconds, CPU seconds, peak RSS in MiB) of one whole process, from /usr/bin/time
    -v; the file fresh is removed first (the import writes a new project, not over an old
    one)."""
    if fresh and os.path.exists(fresh):
        os.remove(fresh)
    done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(command), done.stderr))
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)",
                     done.stderr)
    hours, minutes, seconds = wall.groups()
    cpu = sum(float(re.search(r"%s time \(seconds\): ([\d.]+)" % kind, done.stderr).group(1))
              for kind in ("User", "System"))
    rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return (int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds), cpu,
            int(rss.group(1)) / 1024.0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keep", help="folder for the table and the project (else a temporary one)")
    ap.add_argument("--before", help="an earlier simann-fit, run in the same rounds")
    args = ap.parse_args()
    tool = os.path.join(os.path.abspath(args.build), "tools", "simann-fit")

    folder = args.keep or tempfile.mkdtemp(prefix="csv_import_bench_")
    os.makedirs(folder, exist_ok=True)
    table = os.path.join(folder, "table_%d.csv" % args.rows)
    project = os.path.join(folder, "table_%d.sa" % args.rows)
    if not os.path.exists(table):
        write_table(table, args.rows)
    size_mb = os.path.getsize(table) / 1e6
    raw_mb = args.rows * 5 * 8 / 2 ** 20  # the table as doubles
    print("load before:", os.getloadavg())
    print("table: %d rows x 5 columns, %.1f MB of text, %.1f MiB as doubles" %
          (args.rows, size_mb, raw_mb))

    programs = {"simann-fit import": ([tool, "import", table, project], project)}
    if args.before:
        programs["earlier import"] = ([args.before, "import", table, project], project)
    # The same table read back from the project just written, by the project file reader.
    programs["simann-fit check"] = ([tool, "check", project], None)
    programs["pandas.read_csv"] = (
        ["/usr/bin/python3", "-c", "import sys, pandas; pandas.read_csv(sys.argv[1])", table], None)
    timed(*programs["simann-fit import"])  # the table in the page cache for all
    runs = {name: [] for name in programs}
    for _ in range(args.runs):
        for name, (command, fresh) in programs.items():
            runs[name].append(timed(command, fresh))
    medians = {}
    for name, results in runs.items():
        wall, cpu, rss = (statistics.median(r[k] for r in results) for k in range(3))
        medians[name] = (wall, cpu, rss)
        print("%-18s wall %.3f s (runs %s)  CPU %.3f s  peak RSS %.1f MiB" %
              (name, wall, " ".join("%.3f" % r[0] for r in results), cpu, rss))
    ours, peer = medians["simann-fit import"], medians["pandas.read_csv"]
    print("ratio to pandas: wall %.3f, CPU %.3f (target: wall <= 1.5)" %
          (ours[0] / peer[0], ours[1] / peer[1]))
    print("peak RSS %.1f MiB; 2 x doubles + 50 MiB = %.1f MiB; 2 x text + 50 MiB = %.1f MiB" %
          (ours[2], 2 * raw_mb + 50, 2 * size_mb * 1e6 / 2 ** 20 + 50))
    print("load after:", os.getloadavg())


if __name__ == "__main__":
    main()
