"""The command's single-process categorisation of a statement, in the ways banks write one.

Writes a statement of --lines rows (about 60 bytes each, 12 rules, two in three rows
matched) in each style below and times `lorvane categorize` on it, in this process (the
statement read, categorised in batches and written to a sink), against copying the same
file row by row through the csv module (read, write back), measured in the same run. The
ratio is what the command costs over that copy; the module call is part of it.

- plain: fields quoted only where they must be (a narration with a comma);
- quoted: every field in quotes;
- text quoted: text fields (the date too) in quotes, amounts not;
- own column: a Category column of the statement's own, empty, filled in the middle of
  each row (every other field copied as it was).

Times are this process's CPU time (the work is single-threaded; on a shared machine the
wall clock mostly measures the neighbours), best of --repeat runs.

    python benchmarks/bench_cli.py [--lines N] [--repeat R]
"""

import argparse
import csv
import os
import random
import tempfile
import time

from lorvane_cli import categorize_command
from lorvane_cli.csv_input import open_csv
from lorvane_cli.rules_file import load_rules

DATA = os.path.join(os.path.dirname(categorize_command.__file__), "data")
RULES = os.path.join(DATA, "rules.json")

STYLES = {
    "plain": (["Date", "Narration", "Amount"], csv.QUOTE_MINIMAL),
    "quoted": (["Date", "Narration", "Amount"], csv.QUOTE_ALL),
    "text quoted": (["Date", "Narration", "Amount"], csv.QUOTE_NONNUMERIC),
    "own column": (["Date", "Narration", "Category", "Amount"], csv.QUOTE_MINIMAL),
}


def statement(path, lines, header, quoting, seed=1):
    """A statement of `lines` rows drawn from the bundled sample's narrations."""
    with open(os.path.join(DATA, "statement.csv"), newline="", encoding="utf-8") as stream:
        rows = list(csv.reader(stream))
    narrations = [row[rows[0].index("Narration")] for row in rows[1:]]
    rng = random.Random(seed)
    with open(path, "w", newline="", encoding="utf-8") as stream:
        writer = csv.writer(stream, quoting=quoting)
        writer.writerow(header)
        for number in range(lines):
            narration = f"{rng.choice(narrations)} REF{number:08d}"
            amount = float(rng.randrange(1, 100_000)) / 100
            row = {"Date": f"2025-{number % 12 + 1:02d}-{number % 28 + 1:02d}", "Narration": narration,
                   "Category": "", "Amount": amount}
            writer.writerow([row[name] for name in header])


def best(repeat, function):
    times = []
    for _ in range(repeat):
        start = time.process_time()
        function()
        times.append(time.process_time() - start)
    return min(times)


def command(path, rules):
    with open_csv(path) as table, open(os.devnull, "w", newline="", encoding="utf-8") as out:
        categorize_command.categorize_table(table, rules, out)


def csv_copy(path):
    with open(path, newline="", encoding="utf-8") as stream, \
            open(os.devnull, "w", newline="", encoding="utf-8") as out:
        csv.writer(out).writerows(csv.reader(stream))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    rules = load_rules(RULES)
    print(f"{args.lines:,} rows, {len(rules)} rules; best of {args.repeat}\n")
    print(f"{'style':<12} {'command':>9} {'csv copy':>9} {'ratio':>6}  {'us a row':>8}")
    with tempfile.TemporaryDirectory() as folder:
        for name, (header, quoting) in STYLES.items():
            path = os.path.join(folder, f"{name}.csv")
            statement(path, args.lines, header, quoting)
            took = best(args.repeat, lambda: command(path, rules))
            floor = best(args.repeat, lambda: csv_copy(path))
            print(f"{name:<12} {took:8.3f}s {floor:8.3f}s {took / floor:6.2f}  {took / args.lines * 1e6:8.2f}")


if __name__ == "__main__":
    main()
