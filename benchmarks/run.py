"""Benchmarks of every lorvane function against what users would otherwise run: plain
Python and the fastest libraries on PyPI, each checked to give the module's results
before it is timed.

    python benchmarks/run.py                   # full size; writes docs/benchmarks.md and .png
    python benchmarks/run.py --scale small     # a quick look; writes nothing by default
    python benchmarks/run.py --narrations 20000 --rule-counts 100,1000 --repeat 3 --no-write
    python benchmarks/run.py --sections grid --write  # the grid alone, into the existing report

Libraries that are not installed are reported and skipped (pip install '.[bench]').
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import lorvane  # noqa: E402

import data  # noqa: E402
import grid  # noqa: E402
import grid_report  # noqa: E402
import report  # noqa: E402
import suites  # noqa: E402
import timing  # noqa: E402

SCALES = {
    "full": dict(narrations=100_000, rules=1_000, rule_counts=[100, 300, 1_000, 3_000, 10_000],
                 labelled=1_000_000, repeat=5, budget=30.0, write=True, hard_megabytes=100.0,
                 long_rules=100_000, grid_narrations=grid.NARRATIONS, grid_rules=grid.RULES,
                 grid_sample=1_000, grid_plain_limit=1.0, grid_budget=5.0, grid_sample_ms=5.0,
                 grid_repeat=9),
    "small": dict(narrations=5_000, rules=1_000, rule_counts=[100, 1_000, 10_000],
                  labelled=20_000, repeat=3, budget=5.0, write=False, hard_megabytes=5.0,
                  long_rules=5_000, grid_narrations=grid.NARRATIONS[:5], grid_rules=grid.RULES[:3],
                  grid_sample=1_000, grid_plain_limit=0.2, grid_budget=1.0, grid_sample_ms=2.0,
                  grid_repeat=5),
}
# The length of the patterns of the rule set that tests the memory of categorisation.
LONG_PATTERN = 1_000
SECTIONS = ["categorize", "scaling", "emi", "derive", "memory", "grid"]


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scale", choices=sorted(SCALES), default="full")
    parser.add_argument("--narrations", type=int, help="narrations per categorisation request")
    parser.add_argument("--rules", type=int, help="rules of the categorisation comparison")
    parser.add_argument("--rule-counts", help="rule counts of the scaling chart, comma-separated")
    parser.add_argument("--labelled", type=int, help="labelled narrations for rule derivation")
    parser.add_argument("--hard-megabytes", type=float, help="size of the derivation requests "
                        "that are hard on memory")
    parser.add_argument("--long-rules", type=int, help="rules of %d bytes for the memory of "
                        "categorisation" % LONG_PATTERN)
    parser.add_argument("--grid-narrations", help="narration counts of the grid, comma-separated")
    parser.add_argument("--grid-rules", help="rule counts of the grid, comma-separated")
    parser.add_argument("--grid-sample", type=int, help="narrations that plain Python is timed "
                        "on in the grid's cells where its call would outlast --grid-plain-limit")
    parser.add_argument("--grid-plain-limit", type=float, help="seconds of one plain-Python "
                        "call above which the grid scales its time from a sample")
    parser.add_argument("--grid-budget", type=float, help="seconds per implementation and "
                        "grid cell before it gets fewer runs")
    parser.add_argument("--grid-repeat", type=int, help="timed samples per implementation "
                        "and grid cell (median)")
    parser.add_argument("--grid-sample-ms", type=float, help="least milliseconds of a grid "
                        "sample (a loop of calls)")
    parser.add_argument("--repeat", type=int, help="timed runs per implementation (median)")
    parser.add_argument("--budget", type=float, help="seconds per implementation before it "
                        "gets fewer runs")
    parser.add_argument("--clock", choices=sorted(timing.CLOCKS), default="cpu")
    parser.add_argument("--sections", default=",".join(SECTIONS),
                        help="which of %s to run" % ",".join(SECTIONS))
    parser.add_argument("--output", default=os.path.join(os.path.dirname(HERE), "docs"),
                        help="directory for benchmarks.md and benchmarks.png")
    parser.add_argument("--write", dest="write", action="store_true", default=None)
    parser.add_argument("--no-write", dest="write", action="store_false")
    parser.add_argument("--json", help="also write every row to this file")
    args = parser.parse_args(argv)
    for key, value in SCALES[args.scale].items():
        if getattr(args, key, None) is None:
            setattr(args, key, value)
    for key in ("rule_counts", "grid_narrations", "grid_rules"):
        if isinstance(getattr(args, key), str):
            setattr(args, key, grid.counts(getattr(args, key)))
    args.sections = [s for s in args.sections.split(",") if s]
    unknown = set(args.sections) - set(SECTIONS)
    if unknown:
        parser.error("unknown sections: %s" % ", ".join(sorted(unknown)))
    return args


# ---- peak memory ----

def probe(function, text):
    """Peak memory of one call of `function` on `text`, in a fresh process."""
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".json", delete=False) as f:
        f.write(text)
    module_dir = os.path.dirname(os.path.abspath(lorvane.__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [module_dir] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]))
    try:
        done = subprocess.run([sys.executable, os.path.join(HERE, "memory_probe.py"), function,
                               f.name], capture_output=True, text=True, env=env, check=True)
        return json.loads(done.stdout.strip().splitlines()[-1])
    finally:
        os.unlink(f.name)


def memory(args):
    """Peak memory of the realistic requests of the timed suites, then of requests that
    are hard on memory: derivation requests built to have many tokens or groups for their
    size, and rules of LONG_PATTERN bytes for categorisation."""
    found = []

    def measure(function, text, case, **extra):
        try:
            found.append(dict(probe(function, text), case=case, **extra))
        except (subprocess.CalledProcessError, ValueError) as error:
            found.append(dict(function=function, case=case, error=str(error)))

    derive_text = suites.dumps(data.derive_case(args.labelled))
    for function in ("lorvane.derive_rules_json", "lorvane.derive_rules", "plain.derive_json"):
        measure(function, derive_text, "benchmark data")
    del derive_text
    categorize_text = suites.dumps(data.categorize_case(args.narrations, args.rules))
    for function in ("lorvane.categorize_transactions_json", "plain.categorize_json"):
        measure(function, categorize_text, "benchmark data")
    del categorize_text
    for case, text in data.derive_worst_cases(int(args.hard_megabytes * 1e6)):
        for function in ("lorvane.derive_rules_json", "lorvane.derive_rules"):
            measure(function, text, case, hard=True)
    rules_text = suites.dumps(data.long_rules_case(args.long_rules, LONG_PATTERN))
    measure("lorvane.categorize_transactions_json", rules_text,
            "%s rules of %s bytes" % (format(args.long_rules, ","), format(LONG_PATTERN, ",")),
            hard=True, pattern_bytes=args.long_rules * LONG_PATTERN)
    return found


def memory_table(found, markdown=False):
    header = ["call", "request", "request text", "peak above the resident size before", "× text",
              "per pattern byte", "held after the call"]
    lines = []
    for m in found:
        if "error" in m:
            lines.append([m["function"], m["case"], "-", "failed: " + m["error"], "-", "-", "-"])
            continue
        per_pattern = "%.2f" % (m["above"] / m["pattern_bytes"]) if "pattern_bytes" in m else "-"
        lines.append([m["function"], m["case"], "%.1f MB" % (m["text_bytes"] / 1e6),
                      "%.1f MB" % (m["above"] / 1e6), "%.2f" % (m["above"] / m["text_bytes"]),
                      per_pattern, "%.1f MB" % (m["result"] / 1e6)])
    return report.table(header, lines, markdown)


# ---- targets ----

def find(rows, suite, function, implementation=None, **match):
    for row in rows:
        if row["suite"] != suite or row["function"] != function or row["seconds"] is None:
            continue
        if implementation is not None and row["implementation"] != implementation:
            continue
        if all(row.get(k) == v for k, v in match.items()):
            return row
    return None


def speedup(rows, suite, function, other, **match):
    """How many times longer `other` takes than the module (None if either is missing)."""
    mine = find(rows, suite, function, suites.LORVANE, **match)
    theirs = find(rows, suite, function, other, **match)
    if mine is None or theirs is None:
        return None
    return theirs["seconds"] / mine["seconds"]


def fastest_library(rows, function, **match):
    libraries = [r for r in rows if r["suite"] == "categorize" and r["function"] == function
                 and r["seconds"] is not None and r["status"] == "ok"
                 and any(name in r["implementation"] for name in ("ahocorasick", "hyperscan"))
                 and all(r.get(k) == v for k, v in match.items())]
    return min(libraries, key=lambda r: r["seconds"], default=None)


def targets(rows, found, args):
    """(description, measured, wanted, holds) for every target that this run measured."""
    out = []

    def add(description, measured, wanted, holds):
        out.append((description, measured, wanted, holds))

    at = {"rules": args.rules, "narrations": args.narrations}
    cj = "categorize_transactions_json"
    ratio = speedup(rows, "categorize", cj, "plain Python + json", **at)
    if ratio is not None:
        add("%s vs plain Python + json" % cj, "%.0f×" % ratio, "≥ 200×", ratio >= 200)
    library = fastest_library(rows, cj, **at)
    mine = find(rows, "categorize", cj, suites.LORVANE, **at)
    if library and mine:
        ratio = library["seconds"] / mine["seconds"]
        add("%s vs fastest library (%s)" % (cj, library["implementation"]), "%.1f×" % ratio,
            "≥ 5×", ratio >= 5)
    ratio = speedup(rows, "categorize", cj, suites.FLOOR, **at)
    if ratio is not None:
        add("%s vs orjson.loads of the same text" % cj, "%.2f×" % ratio, "≥ 1× (no slower)",
            ratio >= 1)
    if mine:
        add("%s throughput" % cj, "%.0f MB/s" % (mine["text_bytes"] / mine["seconds"] / 1e6),
            "reported", None)
    counts = sorted(args.rule_counts)
    for function in (cj, "categorize_transactions"):
        low = find(rows, "scaling", function, suites.LORVANE, rules=counts[0])
        high = find(rows, "scaling", function, suites.LORVANE, rules=counts[-1])
        if low and high and len(counts) > 1:
            ratio = high["seconds"] / low["seconds"]
            add("%s: time at %d rules / time at %d rules" % (function, counts[-1], counts[0]),
                "%.2f" % ratio, "≤ 2", ratio <= 2)
    ratio = speedup(rows, "categorize", "categorize_transactions", "plain Python", **at)
    if ratio is not None:
        add("categorize_transactions vs plain Python", "%.0f×" % ratio, "≥ 100×", ratio >= 100)
    case = {"case": "emi-360-inflation-start"}
    ratio = speedup(rows, "emi", "compute_emi", "plain Python", **case)
    if ratio is not None:
        add("compute_emi (360 months, inflation, start) vs plain Python", "%.0f×" % ratio, "≥ 30×",
            ratio >= 30)
    ratio = speedup(rows, "emi", "compute_emi_json", "plain Python + json", **case)
    if ratio is not None:
        add("compute_emi_json vs plain Python + json", "%.0f×" % ratio, "≥ 50×", ratio >= 50)
    ratio = speedup(rows, "emi", "compute_emi_json", "plain Python + orjson", **case)
    if ratio is not None:
        add("compute_emi_json vs plain Python + orjson", "%.0f×" % ratio, "> 1×", ratio > 1)
    ratio = speedup(rows, "derive", "derive_rules_json", "plain Python + json + Counter")
    if ratio is not None:
        add("derive_rules_json (%s labelled) vs plain Python + json + Counter"
            % format(args.labelled, ","), "%.0f×" % ratio, "≥ 30×", ratio >= 30)
    for m in found:
        if m.get("function") == "lorvane.derive_rules_json" and "above" in m and not m.get("hard"):
            share = m["above"] / m["text_bytes"]
            add("derive_rules_json peak memory above the baseline / request text", "%.2f" % share,
                "≤ 3", share <= 3)
    for function in ("derive_rules_json", "derive_rules"):
        hard = [m for m in found if m.get("function") == "lorvane." + function and m.get("hard")]
        if hard and all("above" in m for m in hard):
            worst = max(hard, key=lambda m: m["above"] / m["text_bytes"])
            share = worst["above"] / worst["text_bytes"]
            add("%s peak memory / request text, worst of the inputs hard on memory (%s)"
                % (function, worst["case"]), "%.2f" % share, "≤ 4", share <= 4)
            if not function.endswith("_json"):
                # The object form's result is objects of the interpreter's, often larger
                # than the request text when every narration makes a rule.
                worst = max(hard, key=lambda m: (m["above"] - m["result"]) / m["text_bytes"])
                share = (worst["above"] - worst["result"]) / worst["text_bytes"]
                add("%s peak memory less what the call leaves behind (its result) / request "
                    "text, worst of the inputs hard on memory (%s)" % (function, worst["case"]),
                    "%.2f" % share, "reported", None)
    for function, (wanted, missed) in sorted(grid_report.misses(grid.figures(rows)).items()):
        add("%s: grid cells at their target (ratio to plain Python)" % function,
            "%d of %d" % (wanted - missed, wanted), "all", missed == 0)
    for m in found:
        if "pattern_bytes" in m and "above" in m:
            per_byte = m["above"] / m["pattern_bytes"]
            add("categorize_transactions_json peak memory per pattern byte, %s" % m["case"],
                "%.2f" % per_byte, "≤ 12", per_byte <= 12)
    return out


def targets_table(found, markdown=False):
    header = ["target", "measured", "wanted", "holds"]
    lines = [[d, m, w, "-" if h is None else ("yes" if h else "NO")] for d, m, w, h in found]
    return report.table(header, lines, markdown)


# ---- the document ----

# Where the time goes, from profiles (perf, cpu-clock sampling) of the module on the
# machine these benchmarks were developed on; see the tables for this run's figures.
BOUNDS = """\
- **Categorisation, JSON form** (100,000 narrations, 6.5 MB of text, 1,000 rules, about
  20 ms). From Python 3.10 the module reads the str's own UTF-8 form, which the str keeps
  after the first call, so the request is not copied. Of the call, scanning the 4.5 MB of
  narrations takes about 30 % (one automaton, five or six narrations side by side),
  reading the JSON about 15 %, making the 4 MB response into a str (the interpreter's
  UTF-8 decoder) about 8 %, lowercasing the narrations that are not all ASCII about 7 %,
  and testing the others for ASCII and writing the response most of the rest.
  orjson.loads of the same text, which builds the objects and does no matching, takes
  nearly twice as long. The aim of 1 GB/s would need both the scan and the reading at
  several times their speed.
- **Categorisation, object form**: reading 100,000 narration dicts and building 80,000
  result dicts (copies of one dict per rule) cost more than the scan; about a fifth of
  the call is the kernel mapping fresh pages for the interpreter's new objects.
- **The grid: a matcher per request.** A request of few narrations is not worth an
  automaton: each pattern is looked for directly in the narrations still undecided,
  sixteen bytes at a time, after masks of the narrations' three-byte runs have ruled out
  most of them. The way is chosen from the request's size by estimates fitted to
  `benchmarks/matcher_cost.py` (each way's time outside the interpreter): in the grid the
  direct search takes up to 10 narrations at 10 rules, 100 at 100 rules and 1,000 at
  1,000 and 10,000 rules, the automaton the larger requests. With one narration, the
  call is then reading the rules: about 40 ns per rule in the object form, below the
  interpreter's own `map(itemgetter(...))` over the same dicts (50–100 ns), and about
  1.2 ns per byte in the JSON form, four times faster than `json.loads`. The automaton's
  build, now paid only by requests of many narrations, costs about 30, 15 and 17 ns per
  pattern byte at 100, 1,000 and 10,000 rules (3 %, 7 % and a third of the call at
  10,000 narrations).
- **The grid's cells of few rules.** `python benchmarks/grid_floor.py` times, beside each
  call, what the interpreter spends on the request and the result alone (reading the
  rules' and narrations' fields and copying a result dict per narration, in its own C
  loops, with no matching). At 10 rules plain Python is only 2.7× that floor with 10
  narrations, 5× with 100 and 8× with 1,000 and 10,000, so no implementation that takes
  and returns these objects can reach 3×, 5× and 20× there; the module's call is
  1.7–2.1× the floor. At 100 rules plain Python is 45× the floor and the module's call
  2.2×, which puts it at the 20× target: of the call at 1,000 × 100, the scan of the
  narrations takes about 28 % (one table lookup per byte, five narrations side by side),
  the result dicts and their release about a quarter, reading the narrations about 10 %
  and building the automaton about 8 %. In the JSON form at 1,000 × 10 the scan takes
  about 40 % of the call and reading the JSON about a quarter; 40× plain Python would need
  under 0.5 ns per byte of request for reading, matching and writing together, where the
  scan alone takes about 1.1 ns per byte of narration.
- **Rules from 1 to 10,000**: up to 2 MiB the automaton keeps a full row of transitions
  for every state; above, only shallow, branching and failure-link states have rows
  and every other state keeps its one child beside its failure link's row, so the
  10,000-rule table is about 1.3 MB instead of 6.6 MB and stays in the nearer caches.
  Scanning costs about a fifth more at 10,000 rules than at 100, and building the
  automaton about 2 ms.
- **compute_emi**: the 360 row dicts of 12 ints and the year summaries (some 5,000
  interpreter objects) are the call: about 60 % of its time is the interpreter's dict
  insertion and allocation, although each dict is a copy of a keys-only template and a
  repeated value shares its int. orjson.loads of the same result text takes longer than
  the call, and 30 times plain Python (about 45 µs) is below the cost of the objects.
- **compute_emi_json**: about 15 µs computing the schedule, 25 µs writing 90 KB of JSON
  (4,300 integers) and 5 µs making the str.
- **derive_rules_json** (1,000,000 narrations, 117 MB, about 0.4 s): reading the JSON
  takes about 0.1 s and deriving about 0.3 s. Each narration is lowercased and split
  once, sixteen bytes at a time, and each of its 6 million tokens is looked up in a table
  of 821,000 distinct tokens (reference numbers are unique) that does not fit the
  caches: the lookups are made a thousand at a time with their slots prefetched, and a
  majority vote per token leaves only a few dozen tokens to count again. Splitting and
  the lookups take about half of the derivation each. 30 times plain Python would be
  about 0.35 s."""

def document(args, machine, versions, load, rows, found, goals, grid_section=None):
    sizes = ("%s narrations per categorisation request; %s rules in the comparison, %s in the "
             "scaling chart; %s labelled narrations for rule derivation"
             % (format(args.narrations, ","), format(args.rules, ","),
                ", ".join(format(n, ",") for n in args.rule_counts), format(args.labelled, ",")))
    if grid_section:
        sizes += "; the grid: %s narrations × %s rules" % (
            ", ".join(format(n, ",") for n in args.grid_narrations),
            ", ".join(format(n, ",") for n in args.grid_rules))
    lines = [
        "# Benchmarks",
        "",
        "Generated by `python benchmarks/run.py` (%s scale) on %s. Every alternative "
        "implements the same contract as the module function it stands beside and is checked "
        "to give the same result before it is timed; times are medians of up to %d runs in "
        "%s time of the process (slow implementations get fewer runs). \"time / lorvane\" is how "
        "many times longer an implementation takes than lorvane on the same request. The same "
        "call may differ by a fifth between two suites of one run: until the C library's "
        "allocator has raised its thresholds, large requests and results cost page faults on "
        "every call, so the first suites run slower than the later ones."
        % (args.scale, datetime.date.today().isoformat(), args.repeat,
           "CPU" if args.clock == "cpu" else "wall-clock"),
        "",
        "## Machine",
        "",
        "- CPU: %s, %s cores" % (machine["cpu"], machine["cores"]),
        "- %s, %s" % (machine["system"], machine["python"]),
        "- load average at start and end: %s / %s" % load,
        "- versions: " + ", ".join("%s %s" % kv for kv in versions.items()),
        "- sizes: " + sizes,
        "",
        "## Targets",
        "",
        targets_table(goals, markdown=True),
        "",
        "## What is compared",
        "",
        "- **plain Python**: the standard library only: `json`, `str.lower()` and `in` over "
        "the rules in order, `re` and `collections.Counter` for rule derivation, the loan "
        "formulas and schedule in floats with `math`.",
        "- **orjson**, **msgspec**: the fastest JSON libraries, in and out, around the "
        "plain-Python work (msgspec with typed Structs where the records allow it; Structs "
        "read the object form of records only).",
        "- **pyahocorasick**, **ahocorasick-rs**, **Hyperscan**: multi-pattern search over "
        "the lowercased narrations; the first listed matching rule is the smallest rule "
        "index among the matches each library reports. *per narration*: one search call per "
        "narration; *batched*: all narrations joined by a separator found in no pattern and "
        "searched in one call, matches assigned by offset.",
        "- **numpy-financial**: `pmt`/`nper`/`pv` for the solved quantity; the schedule, "
        "which rounds each row before the next, stays a Python loop.",
        "- **orjson.loads alone (floor)**: parsing the request text and nothing else.",
        "",
        "## Categorisation time against the number of rules",
        "",
        "![categorisation time against the number of rules](benchmarks.png)",
        "",
        grid_section,
        "## What bounds the figures",
        "",
        "Shares of the time of a call, from profiles (perf, cpu-clock sampling) taken on a "
        "2-core AMD EPYC under CPython 3.11 while these benchmarks were developed, not from "
        "this run; the times of this run are in the tables.",
        "",
        BOUNDS,
        "",
        "## Results",
        report.markdown_table([r for r in rows if r["suite"] != "grid"]),
        "",
        "## Peak memory",
        "",
        "Each call in a fresh process; the peak resident size during the call above the "
        "resident size just before it, with the request text already read (and for the "
        "object forms, the request objects already built from it). \"held after the call\" "
        "is the resident size the call leaves behind, its result included: for the object "
        "forms mostly the result's objects, otherwise memory the allocator keeps and, for a "
        "request that is not all ASCII, the UTF-8 form the interpreter keeps with the str. "
        "Besides the benchmark data, derivation requests of %s MB built to be hard on memory "
        "(the most tokens, groups or narrations for their size), and %s rules of %s random "
        "letters and digits, whose peak is given per byte of the patterns."
        % (format(args.hard_megabytes, "g"), format(args.long_rules, ","), format(LONG_PATTERN, ",")),
        "",
        memory_table(found, markdown=True) if found else "(not measured)",
        "",
    ]
    return "\n".join(line for line in lines if line is not None)


def main(argv=None):
    args = parse_arguments(argv)
    timer = timing.Timer(args.clock, args.repeat, args.budget)
    machine, versions = timing.machine(), timing.versions(lorvane)
    start_load = timing.load_average()
    print("machine: %(cpu)s, %(cores)s cores; %(system)s; %(python)s" % machine)
    print("versions: " + ", ".join("%s %s" % kv for kv in versions.items()))
    print("load average: %s; clock: %s; up to %d runs each" % (start_load, args.clock, args.repeat))
    for name, version in versions.items():
        if version == "not installed":
            print("note: %s is not installed; its rows are skipped" % name)

    rows = []

    def run(suite_rows):
        """Keeps a suite's rows and prints them as soon as the suite is done."""
        report.with_ratios(suite_rows)
        print(report.text_table(suite_rows), flush=True)
        rows.extend(suite_rows)

    if "categorize" in args.sections:
        run(suites.categorize_json(timer, args.narrations, args.rules))
        run(suites.categorize_objects(timer, args.narrations, args.rules))
    if "scaling" in args.sections:
        run(suites.scaling(timer, args.narrations, args.rule_counts, max(args.rule_counts)))
    if "emi" in args.sections:
        run(suites.emi(timer))
    if "derive" in args.sections:
        run(suites.derive(timer, args.labelled))

    grid_section = None
    if "grid" in args.sections:
        grid_timer = timing.Timer(args.clock, args.grid_repeat, args.grid_budget)
        measured = grid.Grid(grid_timer, args.grid_sample_ms / 1e3, args.grid_sample,
                             args.grid_plain_limit)
        grid_rows, seconds = measured.run(args.grid_narrations, args.grid_rules)
        rows.extend(grid_rows)
        print(grid_report.text(grid_rows))
        print("the grid took %s" % grid_report.duration(seconds), flush=True)
        grid_section = grid_report.section(grid_rows, grid_report.settings_of(
            args, grid_timer, seconds, (start_load, timing.load_average()), machine,
            versions["lorvane"]))

    found = memory(args) if "memory" in args.sections else []
    if found:
        print("\npeak memory (fresh process per call):")
        print(memory_table(found))
    goals = targets(rows, found, args)
    load = (start_load, timing.load_average())
    print("\ntargets:")
    print(targets_table(goals))
    print("load average at start and end: %s / %s" % load)

    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump({"machine": machine, "versions": versions, "rows": rows, "memory": found},
                      out, indent=1)
    if args.write:
        os.makedirs(args.output, exist_ok=True)
        path = os.path.join(args.output, "benchmarks.md")
        if args.sections == ["grid"] and os.path.exists(path):
            # The grid alone replaces its section and keeps the rest of the report.
            with open(path, encoding="utf-8") as existing:
                text = grid_report.splice(existing.read(), grid_section)
        else:
            text = document(args, machine, versions, load, rows, found, goals, grid_section)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        if grid_section:
            try:
                grid_report.chart(rows, os.path.join(args.output, grid_report.CHART))
            except ImportError:
                print("note: matplotlib is not installed; no grid chart drawn")
        if any(r["suite"] == "scaling" for r in rows):
            try:
                report.chart(rows, os.path.join(args.output, "benchmarks.png"))
            except ImportError:
                print("note: matplotlib is not installed; no chart drawn")
        print("wrote %s" % os.path.join(args.output, "benchmarks.md"))
    mismatched = [r for r in rows if r["status"].startswith("differs")]
    return 1 if mismatched else 0


if __name__ == "__main__":
    sys.exit(main())
