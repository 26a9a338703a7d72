"""Categorising statements held in Dask collections, one companion call per partition.

    import dask.dataframe as dd
    from lorvane_columns.dask import categorize_dataframe

    frame = dd.read_parquet("statements/")
    labelled = categorize_dataframe(frame, rules, column="narration")
    labelled.to_parquet("labelled/")

The rules are checked once, on the calling process, by the module itself, so a malformed
rule raises the module's own ValueError here and never reaches a worker. They then enter
the task graph as a single key that every partition's task depends on: each worker receives
them once, however many partitions it handles. The key is named by a digest of the rules'
JSON text, which costs far less than Dask's own hashing of a thousand dicts in every call.

Missing narrations (None, NaN, NA) are categorised as the empty narration: only a rule with
an empty pattern matches them, and otherwise they get no category, like a narration that no
rule matches.

Needs the `dask` extra: pip install 'lorvane[dask]'.
"""

from __future__ import annotations

import hashlib
import json
from typing import Any, Dict, Iterable, List, Optional

import lorvane

from lorvane_columns.frames import categorize_frame
from lorvane_columns.rules import rule_lists

try:
    # The collections' own modules, so that a missing piece fails here and not mid-graph.
    import dask.bag  # noqa: F401
    import dask.dataframe  # noqa: F401
    import pandas  # type: ignore[import-untyped,unused-ignore]
    from dask.delayed import delayed
except ImportError as error:  # pragma: no cover - depends on the environment
    raise ImportError(
        f"categorising on Dask needs dask, pandas and distributed ({error}); "
        "install them with: pip install 'lorvane[dask]'"
    ) from error

__all__ = ["categorize_dataframe", "categorize_bag"]

Rules = List[Dict[str, str]]


def _checked(rules: Any) -> Rules:
    """The rules as plain dicts, after the module has accepted them: later changes to the
    caller's list do not reach work not yet done."""
    patterns, categories, merchants = rule_lists(rules)
    return [{"pattern": p, "category": c, "merchant": m} for p, c, m in zip(patterns, categories, merchants)]


def _rules_key(rules: Any) -> Any:
    """The checked rules as one key of the graph, named by what they hold: the same rules
    give the same key, so calls with them share it."""
    text = json.dumps(rules, separators=(",", ":"))
    return delayed(rules, name="lorvane-rules-" + hashlib.sha256(text.encode("ascii")).hexdigest(), pure=True,
                   traverse=False)


def _categorize_partition(part: Any, rules: Rules, column: str) -> Any:
    return categorize_frame(part, rules, column, null_as_empty=True)


def _is_text(dtype: Any) -> bool:
    types = pandas.api.types
    return bool(types.is_object_dtype(dtype) or types.is_string_dtype(dtype)
                or isinstance(dtype, pandas.CategoricalDtype))


def categorize_dataframe(frame: Any, rules: Any, column: str = "narration") -> Any:
    """`frame` with columns `category` and `merchant` added (replaced if present).

    `frame` is a dask.dataframe.DataFrame whose column `column` holds the narrations;
    `rules` as for `lorvane_columns.categorize`. Partitions, their divisions and the order
    of rows within them are kept. The new columns are pandas categoricals over the rules'
    distinct categories and merchants, NA where no rule matched. Raises ValueError for a
    missing or non-text column and the module's ValueError for a malformed rule, before any
    task runs.
    """
    if column not in frame.columns:
        names = ", ".join(repr(name) for name in list(frame.columns)[:8]) or "no columns"
        raise ValueError(f"no column named {column!r} to categorise (columns: {names})")
    dtype = frame.dtypes[column]
    if not _is_text(dtype):
        raise ValueError(f"column {column!r} holds {dtype} values; narrations must be text")
    listed = _checked(rules)
    checked = _rules_key(listed)
    categories = pandas.CategoricalDtype(list(dict.fromkeys(rule["category"] for rule in listed)))
    merchants = pandas.CategoricalDtype(list(dict.fromkeys(rule["merchant"] for rule in listed)))
    meta = frame._meta.assign(category=pandas.Series([], dtype=categories, index=frame._meta.index),
                              merchant=pandas.Series([], dtype=merchants, index=frame._meta.index))
    return frame.map_partitions(_categorize_partition, checked, column, meta=meta, align_dataframes=False,
                                enforce_metadata=False)


def _categorize_narrations(narrations: Iterable[Optional[str]], rules: Rules) -> List[Any]:
    data = [{"narration": "" if narration is None else narration} for narration in narrations]
    matches: List[Any] = lorvane.categorize_transactions({"data": data, "rules": rules})["data"]  # type: ignore[typeddict-item]
    return matches


def _categorize_records(records: Iterable[Any], rules: Rules, field: Optional[str]) -> List[Any]:
    items = list(records)
    if field is None:
        return _categorize_narrations(items, rules)
    narrations = []
    for item in items:
        if field not in item:
            raise ValueError(f"a record has no {field!r} to categorise: {str(item)[:200]}")
        narrations.append(item[field])
    labelled: List[Dict[str, Any]] = []
    for item, match in zip(items, _categorize_narrations(narrations, rules)):
        record = dict(item)
        record["category"] = match and match["category"]
        record["merchant"] = match and match["merchant"]
        labelled.append(record)
    return labelled


def categorize_bag(bag: Any, rules: Any, field: Optional[str] = "narration") -> Any:
    """A dask.bag.Bag of the categorised items of `bag`, in the same order.

    With `field` given, the items are mappings holding the narration under `field`; each
    becomes a new dict with "category" and "merchant" added (None where no rule matched).
    A record without `field` fails its partition with a ValueError. With `field=None`, the
    items are the narrations themselves and become the module's matches: a
    {"category", "merchant"} dict, or None. A bag holds Python objects, so each partition
    is one call of the module itself.
    """
    checked = _rules_key(_checked(rules))
    return bag.map_partitions(_categorize_records, checked, field)
