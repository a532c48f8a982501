"""Timing figures whose behaviour the tests prove without a clock (bench.py
calls `run` for the group "timing"; --timing-runs sets the runs).

- deep answer refused: an answer of 60 MiB of '[' through the service's answer
  reader, which stops at the depth bound (the test shows it reads no more than
  the first KiB), beside one pass over the same text (bench-service deep)."""
import os
import subprocess

DEEP_MIB = 60


def add_arguments(parser):
    parser.add_argument("--timing-runs", type=int, default=10, help="runs of each timing figure (10)")


def run(bench):
    if not os.path.exists(bench.service):
        bench.log("no bench-service program: skipping the timing figures")
        return
    runs = bench.args.timing_runs
    out = subprocess.run([bench.service, "deep", str(DEEP_MIB), str(runs)], capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        bench.log(f"deep: {out.stderr.strip()}")
        return
    for line in out.stdout.splitlines():
        program, ms = line.split()
        bench.add(f"deep answer refused ({DEEP_MIB} MiB of '[')", "ms", program, float(ms), "one pass")
    bench.log(f"timing: {runs} runs")
