"""The columnar companion against the other ways of categorising a DataFrame column.

For --lines narrations (default 1,000,000, from data.categorize_case) and each rule count
of --rules (default 100 and 1,000), from a polars column and from a pandas column to two
columns `category` and `merchant`, in CPU time of this process (best of --repeat runs):

- polars: polars' own fastest correct expression: lowercase both sides, every
  overlapping match (extract_many), the smallest rule index among them, the rule's texts;
- today: the fastest way before the companion: a list of dicts for
  categorize_transactions, two list comprehensions over its matches, two new columns;
- companion: lorvane_columns.categorize_frame.

Then, on the polars column of the first rule count: the companion with two threads
against one (wall time, taking turns, best and median; two threads do the same total
work), two Python threads each categorising half of the column against one thread doing
it all, and the peak memory of the first call in a fresh process (the growth of its peak resident set
while the call runs) beside the column's own bytes. Last, unless --no-dask: the Dask
helper on a local cluster of two worker processes with the frame already on them,
against one process categorising the whole pandas frame, against the helper as it was
before the companion (one module call per partition with lists), and against tasks that
give their partition back unchanged (what Dask itself costs), in wall time and in
CPU time of every process (this one, which runs the scheduler, the nannies and the
workers): on a machine shared with other work, wall time follows the CPU time a way
needs, the cluster's own included. --dask-lines repeats the Dask part for other sizes of
the frame, always in 8 partitions.

Every way's answers are checked against the companion's before anything is timed. Ratios
are printed against the targets; the machine is named on top.

    python benchmarks/bench_columns.py [--lines N] [--rules 100,1000] [--repeat R] [--no-dask]
        [--dask-lines N,...] [--no-memory]
"""

import argparse
import concurrent.futures
import ctypes
import gc
import itertools
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import lorvane  # noqa: E402
import pandas  # noqa: E402
import polars as pl  # noqa: E402

import lorvane_columns  # noqa: E402
from data import categorize_case  # noqa: E402
from grid import counts  # noqa: E402
from timing import load_average, machine  # noqa: E402


def runs(function, repeat, clock=time.process_time):
    times = []
    for _ in range(repeat):
        start = clock()
        function()
        times.append(clock() - start)
    return times


def best(function, repeat, clock=time.process_time):
    return min(runs(function, repeat, clock))


# ---- the ways ------------------------------------------------------------------------------

def polars_expression(frame, rules):
    """Lowercase both sides; over all overlapping matches the smallest rule index."""
    lowered = [rule["pattern"].lower() for rule in rules]
    first_index = {}
    for index, pattern in enumerate(lowered):
        first_index.setdefault(pattern, index)
    patterns = list(first_index)
    indices = [first_index[p] for p in patterns]
    categories = [rule["category"] for rule in rules]
    merchants = [rule["merchant"] for rule in rules]
    rule = (pl.col("narration").str.to_lowercase()
            .str.extract_many(patterns, overlapping=True)
            .list.eval(pl.element().replace_strict(patterns, indices, return_dtype=pl.Int64))
            .list.min())
    return frame.with_columns(rule.alias("_rule")).with_columns(
        pl.col("_rule").replace_strict(range(len(rules)), categories, default=None, return_dtype=pl.String)
        .alias("category"),
        pl.col("_rule").replace_strict(range(len(rules)), merchants, default=None, return_dtype=pl.String)
        .alias("merchant"),
    ).drop("_rule")


def todays_way(frame, rules, library):
    """The fastest way before the companion: lists of Python objects both ways."""
    texts = frame["narration"].to_list()
    matches = lorvane.categorize_transactions(
        {"data": [{"narration": text} for text in texts], "rules": rules})["data"]
    categories = [match and match["category"] for match in matches]
    merchants = [match and match["merchant"] for match in matches]
    if library == "polars":
        return frame.with_columns(pl.Series("category", categories, dtype=pl.String),
                                  pl.Series("merchant", merchants, dtype=pl.String))
    return frame.assign(category=categories, merchant=merchants)


def companion(frame, rules, threads=1):
    return lorvane_columns.categorize_frame(frame, rules, threads=threads)


def labels(frame):
    def cell(value):
        return None if value is None or value != value else str(value)
    return [(cell(c), cell(m)) for c, m in zip(frame["category"].to_list(), frame["merchant"].to_list())]


# ---- memory --------------------------------------------------------------------------------

def status(field):
    with open("/proc/self/status", encoding="ascii") as stream:
        for line in stream:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise OSError(field)


def peak_growth(function):
    """Bytes by which the peak resident set rose above the resident set while `function`
    ran: the peak is reset first (Linux's clear_refs). Memory the process freed before
    (the texts the column was made from) is given back to the system first where the C
    library can (glibc's malloc_trim): else the call's buffers would reuse it unseen."""
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (AttributeError, OSError):
        pass
    with open("/proc/self/clear_refs", "w", encoding="ascii") as stream:
        stream.write("5")
    before = status("VmRSS")
    function()
    return status("VmHWM") - before


def column_bytes(series):
    import pyarrow
    return pyarrow.chunked_array(series).nbytes


def memory_probe(library, lines, rule_count):
    """Prints the peak memory of the first call in this process, on a column just made."""
    case = categorize_case(lines, rule_count)
    rules = case["rules"]
    texts = [item["narration"] for item in case["data"]]
    del case
    column = pl.Series("narration", texts) if library == "polars" else pandas.Series(texts, dtype="str")
    del texts
    size = column_bytes(column)
    try:
        grown = peak_growth(lambda: lorvane_columns.categorize(column, rules))
    except OSError as error:
        print(f"peak memory not measured: {error}")
        return
    print(f"peak memory of the call, {library} column, first call of a fresh process: {grown / 2**20:.0f} MiB "
          f"over a column of {size / 2**20:.0f} MiB ({grown / size:.2f}x, target <= 1.5)")


# ---- Dask ----------------------------------------------------------------------------------

def process_tree_cpu():
    """CPU seconds used so far by this process and every process it started (the local
    cluster's nannies and workers; its scheduler runs in this process)."""
    import psutil

    me = psutil.Process()
    total = 0.0
    for process in [me] + me.children(recursive=True):
        try:
            used = process.cpu_times()
        except psutil.Error:
            continue
        total += used.user + used.system
    return total


def unchanged(part, run):
    return part


def dask_ratios(frame, rules, repeat):
    """Wall time, and CPU time of every process, of one process categorising the frame
    and of the helper on a local cluster holding it; and the helper as it was before."""
    import dask.dataframe as dd
    import distributed

    from lorvane_columns.dask import categorize_dataframe

    def before(part, rules):
        texts = part["narration"].tolist()
        matches = lorvane.categorize_transactions(
            {"data": [{"narration": t} for t in texts], "rules": rules})["data"]
        kind = pandas.StringDtype()
        return part.assign(category=pandas.array([m and m["category"] for m in matches], dtype=kind),
                           merchant=pandas.array([m and m["merchant"] for m in matches], dtype=kind))

    def timed(function, settle=lambda: None):
        """The best wall time and the best CPU time of `repeat` runs, each followed by
        `settle` (not timed)."""
        walls, cpus = [], []
        for _ in range(repeat):
            wall, cpu = time.perf_counter(), process_tree_cpu()
            function()
            walls.append(time.perf_counter() - wall)
            cpus.append(process_tree_cpu() - cpu)
            settle()
        return min(walls), min(cpus)

    measured = {"one process": timed(lambda: companion(frame, rules))}
    with distributed.LocalCluster(host="127.0.0.1", processes=True, n_workers=2, threads_per_worker=1,
                                  dashboard_address=None, silence_logs=50) as cluster:
        with distributed.Client(cluster) as client:
            held = dd.from_pandas(frame, npartitions=8).persist()
            distributed.wait(held)

            def task_count(dask_scheduler):
                return len(dask_scheduler.tasks)

            held_tasks = client.run_on_scheduler(task_count)

            def settle():
                """Until the scheduler has forgotten the last run's tasks: the next run
                submits the same keys."""
                while client.run_on_scheduler(task_count) > held_tasks:
                    time.sleep(0.01)

            def run(make):
                done = make().persist()
                distributed.wait(done)
                client.cancel(done)

            runs_made = itertools.count()
            meta = held._meta.assign(category=pandas.array([], dtype=pandas.StringDtype()),
                                     merchant=pandas.array([], dtype=pandas.StringDtype()))
            ways = {"the helper": lambda: categorize_dataframe(held, rules),
                    "before": lambda: held.map_partitions(before, rules, meta=meta),
                    # Dask's own floor: the same tasks, each giving its partition back (a
                    # new key each run: the last run's may not all be forgotten yet).
                    "tasks that do nothing": lambda: held.map_partitions(unchanged, next(runs_made),
                                                                         meta=held._meta)}
            for name, make in ways.items():
                run(make)  # the workers import everything once
                settle()
                measured[name] = timed(lambda: run(make), settle)
            # What the cluster spends while it waits: heartbeats, its own monitoring.
            start = process_tree_cpu()
            time.sleep(1.0)
            measured["idle cluster, one second"] = (1.0, process_tree_cpu() - start)
    return measured


# ---- the run -------------------------------------------------------------------------------

def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=1_000_000)
    parser.add_argument("--rules", type=counts, default=[100, 1_000])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--dask-lines", type=counts, help="the narrations of the Dask part, one run for each "
                        "count (default: --lines)")
    parser.add_argument("--no-memory", action="store_true", help="leave out the peak memory (it resets "
                        "the process's peak resident set through /proc/self/clear_refs)")
    parser.add_argument("--memory-probe", choices=["polars", "pandas"], help=argparse.SUPPRESS)
    options = parser.parse_args(argv)
    if options.memory_probe:
        return memory_probe(options.memory_probe, options.lines, options.rules[0])

    facts = machine()
    print(f"# {facts['cpu']}, {facts['cores']} cores, {facts['python']}, load {load_average()}")
    print(f"# polars {pl.__version__}, pandas {pandas.__version__}, {options.lines:,} narrations")
    print()
    print("| rules | column | polars expression | today's lorvane way | companion | vs polars (>= 3) | vs today (>= 5) |")
    print("|---|---|---|---|---|---|---|")
    first = None
    for rule_count in options.rules:
        case = categorize_case(options.lines, rule_count)
        rules = case["rules"]
        texts = [item["narration"] for item in case["data"]]
        del case
        frames = {"polars": pl.DataFrame({"narration": texts}),
                  "pandas": pandas.DataFrame({"narration": pandas.Series(texts, dtype="str")})}
        del texts
        if first is None:
            first = (frames, rules)
        for library, frame in frames.items():
            want = labels(companion(frame, rules))
            if library == "polars":
                assert labels(polars_expression(frame, rules)) == want, "polars' expression disagrees"
            assert labels(todays_way(frame, rules, library)) == want, "today's way disagrees"
            ways = {"companion": lambda: companion(frame, rules),
                    "today": lambda: todays_way(frame, rules, library)}
            if library == "polars":
                ways["polars"] = lambda: polars_expression(frame, rules)
            else:  # polars' expression over the pandas column, taken in and given back
                ways["polars"] = lambda: polars_expression(pl.from_pandas(frame), rules).to_pandas()
            seconds = {name: best(way, options.repeat) for name, way in ways.items()}
            print(f"| {rule_count:,} | {library} | {seconds['polars'] * 1e3:.0f} ms | {seconds['today'] * 1e3:.0f} ms "
                  f"| {seconds['companion'] * 1e3:.0f} ms | {seconds['polars'] / seconds['companion']:.1f}x "
                  f"| {seconds['today'] / seconds['companion']:.1f}x |", flush=True)

    frames, rules = first
    column = frames["polars"]["narration"]
    print()
    halves = [column.slice(0, len(column) // 2), column.slice(len(column) // 2)]
    # Taking turns, so that the load of a shared machine touches both alike.
    ones, twos, pooled = [], [], []
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for _ in range(options.repeat):
            ones += runs(lambda: lorvane_columns.categorize(column, rules, threads=1), 1, time.perf_counter)
            twos += runs(lambda: lorvane_columns.categorize(column, rules, threads=2), 1, time.perf_counter)
            pooled += runs(lambda: list(pool.map(lambda half: lorvane_columns.categorize(half, rules), halves)), 1,
                           time.perf_counter)
    cpu_one = best(lambda: lorvane_columns.categorize(column, rules, threads=1), options.repeat)
    cpu_two = best(lambda: lorvane_columns.categorize(column, rules, threads=2), options.repeat)
    one, two, pair = min(ones), min(twos), min(pooled)
    median_ratio = statistics.median(ones) / statistics.median(twos)
    print(f"threads (wall, {len(column):,} narrations, {options.rules[0]:,} rules, {options.repeat} turns, "
          f"load {load_average()}): best of one thread {one * 1e3:.0f} ms, of threads=2 {two * 1e3:.0f} ms "
          f"({one / two:.2f}x, target >= 1.7; medians {median_ratio:.2f}x), two Python threads on halves "
          f"{pair * 1e3:.0f} ms ({one / pair:.2f}x); CPU time of threads=2 over threads=1: {cpu_two / cpu_one:.2f}")
    if options.no_memory:
        print("peak memory not measured: --no-memory")
    else:
        for library in frames:  # each in a process of its own, whose allocator has no pages to reuse
            probe = [sys.executable, os.path.abspath(__file__), "--memory-probe", library,
                     "--lines", str(options.lines), "--rules", str(options.rules[0])]
            print(subprocess.run(probe, check=False, capture_output=True, text=True).stdout.strip()
                  or f"peak memory of the {library} column not measured")
    for lines in [] if options.no_dask else options.dask_lines or [options.lines]:
        frame = frames["pandas"]
        if lines != options.lines:
            texts = [item["narration"] for item in categorize_case(lines, options.rules[0])["data"]]
            frame = pandas.DataFrame({"narration": pandas.Series(texts, dtype="str")})
            del texts
        measured = dask_ratios(frame, rules, options.repeat)
        wall, cpu = measured["one process"]
        print(f"Dask, 2 local workers, 8 partitions of {lines // 8:,} rows held by them, {options.rules[0]:,} rules, "
              f"load {load_average()}: wall time (CPU time of all the processes, the cluster's included)")
        for name, (seconds, used) in measured.items():
            against = "" if name.startswith("idle") else f" ({seconds / wall:.2f}x one process; CPU {used / cpu:.2f}x)"
            print(f"  {name}: {seconds * 1e3:.0f} ms (CPU {used * 1e3:.0f} ms){against}")
        print("  target: the helper <= 1.10x one process")


if __name__ == "__main__":
    main()
