"""Time and peak memory of `lorvane derive` on a large labelled file, against its size.

    python benchmarks/learning/speed.py [--rows 1000000] [--keep FILE] [-- DERIVE OPTIONS]

Writes a labelled CSV of --rows rows (benchmarks/data.py's labelled set: merchants with a
long-tailed frequency, card, instant-payment, standing-order and refund narrations with
reference numbers, salary and ATM lines), then runs `lorvane derive` on it once as a child
process and prints the wall time and the child's peak resident memory. Options after `--`
go to `lorvane derive` (`-- --one-word` runs the one-word-per-pair derivation).
"""

import argparse
import csv
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

import data  # noqa: E402  (benchmarks/data.py)


def write_labelled(path, rows):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["narration", "category", "merchant"])
        for item in data.derive_case(rows)["data"]:
            writer.writerow([item["narration"], item["category"], item["merchant"]])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--keep", metavar="FILE", help="write the labelled CSV here and keep it "
                        "(reused when it exists)")
    parser.add_argument("options", nargs="*", help="options for lorvane derive, after --")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = args.keep or os.path.join(folder, "labelled.csv")
        if not os.path.exists(path):
            write_labelled(path, args.rows)
        size = os.path.getsize(path)
        out = os.path.join(folder, "rules.json")
        started = time.perf_counter()
        subprocess.run([sys.executable, "-m", "lorvane_cli", "derive", path, "-o", out, "--force",
                        *args.options], check=True)
        seconds = time.perf_counter() - started
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
        rules = sum(1 for line in open(out, encoding="utf-8")) - 2
    print(f"lorvane derive {' '.join(args.options)}: {args.rows:,} rows, {size / 1e6:.1f} MB: "
          f"{seconds:.1f} s, peak {peak / 1e6:.0f} MB ({peak / size:.2f}x the file), {rules:,} rules")


if __name__ == "__main__":
    main()
