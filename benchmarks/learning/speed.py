"""Time and peak memory of `lorvane derive` on a large labelled file, against its size.

    python benchmarks/learning/speed.py [--rows 1000000] [--keep FILE]

Writes a labelled CSV of --rows rows (benchmarks/data.py's labelled set: merchants with a
long-tailed frequency, card, instant-payment, standing-order and refund narrations with
reference numbers, salary and ATM lines), then runs `lorvane derive --one-word` (the
module's one word per pair, the derivation before the learner) and `lorvane derive` (the
learner) on it, each once as a child process, and prints each one's wall time and peak
resident memory, and the learner's against the one-word derivation and the file.
"""

import argparse
import csv
import os
import pathlib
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


def derive(path, folder, options):
    """(seconds, peak bytes, rules) of one `lorvane derive` child process."""
    out = os.path.join(folder, "rules.json")
    started = time.perf_counter()
    child = subprocess.Popen([sys.executable, "-m", "lorvane_cli", "derive", path, "-o", out, "--force", *options])
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - started
    child.returncode = status  # reaped here, with its resource usage
    if status:
        raise SystemExit(f"lorvane derive {' '.join(options)} failed")
    with open(out, encoding="utf-8") as rules:
        count = sum(1 for _ in rules) - 2
    return seconds, usage.ru_maxrss * 1024, count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--keep", metavar="FILE", help="write the labelled CSV here and keep it "
                        "(reused when it exists)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        path = args.keep or os.path.join(folder, "labelled.csv")
        if not os.path.exists(path):
            write_labelled(path, args.rows)
        size = os.path.getsize(path)
        before = derive(path, folder, ["--one-word"])
        after = derive(path, folder, [])
    print(f"{args.rows:,} labelled rows, {size / 1e6:.1f} MB")
    for name, (seconds, peak, rules) in (("lorvane derive --one-word", before), ("lorvane derive", after)):
        print(f"{name:26} {seconds:6.1f} s  peak {peak / 1e6:5.0f} MB ({peak / size:5.2f}x the file)  {rules:,} rules")
    print(f"the learner: {after[0] / before[0]:.2f}x the time of the one-word derivation, "
          f"{after[1] / size:.2f}x the file's size at its peak")


if __name__ == "__main__":
    main()
