"""Drives every path of the six functions and of the columnar companion's calls a fixed
number of times, for .ci/leakcheck. The companion reads columns from pyarrow and nanoarrow
where they are installed, and its columns are read back by pyarrow.

Run under valgrind's memcheck with PYTHONMALLOC=malloc: every call's objects and C++ blocks
are then single heap blocks, and anything a path forgets shows as definitely lost, with
a count of at least ROUNDS.
"""
import json
import os
import struct
import sys

import lorvane

try:
    import _lorvane_columns
except ImportError:
    _lorvane_columns = None

# The suite's misbehaving containers (tests/hostile.py).
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from hostile import HostileMapping, fail  # noqa: E402

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 40
BUILD = sys.argv[2] if len(sys.argv) > 2 else None  # where the extensions must come from


def loan(**fields):
    request = {"mode": "emi", "loanAmount": 100000, "months": 12, "interestRate": 12}
    request.update(fields)
    return request


class Rate:
    def __init__(self, error):
        self.error = error

    def __float__(self):
        raise self.error


class NotText(Exception):
    def __str__(self):
        return 5


RULES = [{"pattern": "swiggy", "category": "Food", "merchant": "Swiggy"},
         {"pattern": "Σ", "category": "Greek", "merchant": "Σ"}]
LABELLED = [
    {"narration": "UPI swiggy order 1", "category": "Food", "merchant": "Swiggy"},
    {"narration": "UPI swiggy order 2", "category": "Food", "merchant": "Swiggy"},
    {"narration": "NEFT salary ACME", "category": "Income", "merchant": "ACME"},
]


def cases():
    """(function, positional arguments, keyword arguments); new objects on every call, so
    that a reference the module keeps leaves an unreachable, definitely lost block."""
    data = [{"narration": t} for t in ["UPI swiggy 1", "ΟΔΟΣ", "nothing at all"]]
    rules = [dict(rule) for rule in RULES]
    labelled = [dict(item) for item in LABELLED]
    return [
        (lorvane.compute_emi, (loan(start="2024-11", inflationRate=6),), {}),
        (lorvane.compute_emi, ({"mode": "tenure", "loanAmount": 50000, "emi": 5000, "interestRate": 11},), {}),
        (lorvane.compute_emi, (loan(mode="loanAmount", emi=9000),), {}),
        (lorvane.compute_emi, (loan(), loan()), {}),
        (lorvane.compute_emi, (), {"request": loan(), "other": 1}),
        (lorvane.compute_emi, (), {}),
        (lorvane.compute_emi, ([1],), {}),
        (lorvane.compute_emi, ({**loan(), 5: 1},), {}),
        (lorvane.compute_emi, (loan(mode={"weekly": None}),), {}),
        (lorvane.compute_emi, (loan(start="2024-13"),), {}),
        (lorvane.compute_emi, (loan(months=2**40),), {}),
        (lorvane.compute_emi, (loan(interestRate=Rate(ArithmeticError("x"))),), {}),
        (lorvane.compute_emi, (loan(interestRate=Rate(NotText())),), {}),
        (lorvane.compute_emi, (loan(interestRate=Rate(KeyboardInterrupt())),), {}),
        (lorvane.compute_emi, (HostileMapping(loan(), keys=lambda _: fail(SystemExit())),), {}),
        (lorvane.compute_emi, (HostileMapping(loan(), keys=lambda _: fail(LookupError("no keys"))),), {}),
        (lorvane.compute_emi, ({**loan(), "\ud800": 1},), {}),
        (lorvane.compute_emi, (loan(months=601),), {}),
        (lorvane.compute_emi, ({"mode": "tenure", "loanAmount": 85000, "emi": 500, "interestRate": 10},), {}),
        (lorvane.compute_emi_json, (json.dumps(loan(start="2024-11")),), {}),
        (lorvane.compute_emi_json, (json.dumps(loan(months=601)),), {}),
        (lorvane.compute_emi_json, ('{"mode":"emi","x":[[[{"y":"\\u00e9"}]]],"months":1.5}',), {}),
        (lorvane.compute_emi_json, ('{"mode":"emi",',), {}),
        (lorvane.compute_emi_json, ("[" * 200 + "]" * 200,), {}),
        (lorvane.compute_emi_json, ('{"mode":"\ud800"}',), {}),
        (lorvane.compute_emi_json, (b"{}",), {}),
        (lorvane.categorize_transactions, ({"data": data, "rules": rules},), {}),
        (lorvane.categorize_transactions, ({"data": data + [{"narration": None}], "rules": rules},), {}),
        (lorvane.categorize_transactions, ({"data": "ab", "rules": []},), {}),
        (lorvane.categorize_transactions_json, (json.dumps({"data": data, "rules": rules}),), {}),
        (lorvane.categorize_transactions_json, ('{"data":[],"rules":[{"pattern":"a","category":"b"}]}',), {}),
        (lorvane.derive_rules, ({"data": labelled},), {}),
        (lorvane.derive_rules, ({"data": labelled + [7]},), {}),
        (lorvane.derive_rules_json, (json.dumps({"data": labelled}),), {}),
        (lorvane.derive_rules_json, ('{"data":[{"narration":"a","category":"b","merchant":5}]}',), {}),
        (lorvane.derive_rules_json, (None,), {}),
    ]


def optional(name):
    try:
        return __import__(name)
    except ImportError:
        return None


pa = optional("pyarrow")
na = optional("nanoarrow")

TEXTS = ["UPI swiggy 1", None, "ΟΔΟΣ", "", "nothing at all", "x" * 20 + " swiggy"]


class Producer:
    """Exports what `make` gives (or raises it) under one of the protocol's method names."""

    def __init__(self, method, make):
        self.make = make
        setattr(self, method, self.export)

    def export(self, requested_schema=None):
        made = self.make()
        if isinstance(made, BaseException):
            raise made
        return made


def categorize(column, field=None, **options):
    """The companion's categorize with new rule lists, its three columns read back by pyarrow
    when it is there."""
    found = _lorvane_columns.categorize(column, field, ["swiggy", "Σ", "ΟΔΟΣ", ""], ["Food", "Greek", "Road", "Other"],
                                        ["Swiggy", "Σ", "Road", "-"], **options)
    if pa is not None:
        table = _lorvane_columns.table(["rule", "category", "merchant"], list(found))
        return pa.array(found[0]), pa.array(found[1]), pa.table(table), pa.RecordBatchReader.from_stream(table).read_all()
    return found


def consumed_twice(producer):
    """A producer that gives the same stream twice: the second time it is refused."""
    categorize(producer)
    categorize(producer)


def exported_and_dropped(column):
    """Capsules that no consumer takes: their destructors release what they hold."""
    return column.__arrow_c_schema__(), column.__arrow_c_array__(), column.__arrow_c_stream__()


def column_cases():
    """The companion's calls, as cases() gives the module's; none when it is not built."""
    if _lorvane_columns is None:
        return []
    native = _lorvane_columns
    cases = [
        (native.categorize, ([1, 2], None, [], [], []), {}),
        (native.categorize, (Producer("__arrow_c_stream__", lambda: ValueError("no stream")), None, [], [], []), {}),
        (native.categorize, (Producer("__arrow_c_stream__", lambda: 5), None, [], [], []), {}),
        (native.categorize, (Producer("__arrow_c_array__", lambda: (1, 2, 3)), None, [], [], []), {}),
        (native.categorize, (Producer("__arrow_c_array__", lambda: "ab"), None, ["a"], ["b"], ["c"]), {}),
        (native.categorize, (Producer("__arrow_c_stream__", lambda: ValueError("x")), None, ["a", 5], [], []), {}),
        (native.categorize, (Producer("__arrow_c_stream__", lambda: ValueError("x")), None, ["\ud800"], ["b"], ["c"]),
         {}),
        (native.categorize, (Producer("__arrow_c_stream__", lambda: ValueError("x")), None, ["a"], [], []), {}),
        (native.table, (["a"], [5]), {}),
    ]
    if pa is not None:
        array = pa.array(TEXTS)
        stream = pa.chunked_array([array]).__arrow_c_stream__()
        long = pa.array([TEXTS[i % len(TEXTS)] for i in range(33000)])  # decided on two threads
        table = pa.table({"id": list(range(len(TEXTS))), "narration": TEXTS})
        malformed = pa.Array.from_buffers(pa.string(), 2, [None, pa.py_buffer(struct.pack("<3i", 0, 5, 3)),
                                                           pa.py_buffer(b"abcde")])
        rule, category, merchant = native.categorize(
            Producer("__arrow_c_array__", array.__arrow_c_array__), None, ["swiggy"], ["Food"], ["Swiggy"])
        cases += [
            (categorize, (array,), {}),
            (categorize, (pa.array(TEXTS, pa.large_string()),), {"null_as_empty": True}),
            (categorize, (pa.array(TEXTS, pa.string_view()),), {}),
            (categorize, (array.dictionary_encode(),), {}),
            (categorize, (pa.chunked_array([array, array.slice(2, 3), array[:0]]),), {}),
            (categorize, (table, "narration"), {}),
            (categorize, (long,), {"threads": 2}),
            (categorize, (table,), {}),
            (categorize, (table, "absent"), {}),
            (categorize, (pa.array([1, 2]),), {}),
            (categorize, (pa.array([b"ok", b"\xff"], pa.binary()),), {}),
            (categorize, (malformed,), {}),
            (consumed_twice, (Producer("__arrow_c_stream__", lambda: stream),), {}),
            (native.texts, (array.dictionary_encode(),), {}),
            (native.texts, (pa.array([b"\xff"], pa.binary()),), {}),
            (native.table, (["a", "b"], [rule, native.table(["c"], [category])]), {}),
            (native.derive, (array.fill_null("a"), None, array.fill_null("b"), None, array.fill_null("c"), None), {}),
            (native.derive, (array, None, array, None, array, None), {}),
            (native.derive, (array, None, array[:2], None, array, None), {}),
            (exported_and_dropped, (merchant,), {}),
        ]
    if na is not None:
        cases += [
            (categorize, (na.c_array(TEXTS, na.string()),), {}),
            (categorize, (na.c_array(TEXTS, na.large_string()),), {}),
            (categorize, (na.c_array([1, 2], na.int32()),), {}),
        ]
    return cases


def main():
    for module in (lorvane, _lorvane_columns):
        if BUILD and module is not None and not module.__file__.startswith(BUILD):
            sys.exit("driver: imported %s, not the build's" % module.__file__)
    print("driver: the companion's columns from %s" % (
        " and ".join(module.__name__ for module in (pa, na) if module is not None) or "no Arrow library"))
    outcomes, calls = set(), 0
    for _ in range(ROUNDS):
        for function, args, kwargs in cases() + column_cases():
            calls += 1
            try:
                function(*args, **kwargs)
                outcomes.add("result")
            except (ValueError, TypeError, KeyboardInterrupt, SystemExit) as error:
                outcomes.add(type(error).__name__)
    print("driver: %d calls, outcomes %s" % (calls, sorted(outcomes)))


if __name__ == "__main__":
    main()
