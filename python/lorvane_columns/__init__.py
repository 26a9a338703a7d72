"""Categorising Arrow columns with lorvane: columns in, columns out, on every core.

    import polars as pl
    import lorvane_columns

    frame = pl.DataFrame({"narration": ["UPI/SWIGGY/123", "NEFT SALARY"]})
    labelled = lorvane_columns.categorize_frame(frame, rules)

The narrations are read in place from anything that exports the Arrow PyCapsule protocol
(polars, pandas 2.2 and later, pyarrow, DuckDB, nanoarrow); the results are Arrow columns
made here, which the same libraries take without copying texts. The matching is the
module's own (`lorvane.categorize_transactions`), with the interpreter lock released.
"""

from __future__ import annotations

import os
from typing import Any, Dict, List, Optional

import _lorvane_columns as _native

from lorvane_columns.rules import rule_lists

__all__ = ["Categorized", "Column", "categorize", "categorize_frame", "derive_rules", "rule_lists"]

Column = _native.Column


def _thread_count(threads: Optional[int]) -> int:
    if threads is None:
        return max(1, len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 1)
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 1:
        raise ValueError(f"threads must be a positive int or None, not {threads!r}")
    return threads


class Categorized:
    """The outcome of `categorize`: three Arrow columns of one entry per narration.

    - `rule`: the index of the deciding rule (int32), null where no rule decides;
    - `category`, `merchant`: the deciding rule's texts, dictionary-encoded over the rules'
      distinct categories and merchants (in order of first appearance), null where no
      rule decides.

    The object itself exports the three as one table (`__arrow_c_stream__`,
    `__arrow_c_array__`), so `polars.DataFrame(result)` or `pyarrow.table(result)` takes
    them as they are.
    """

    __slots__ = ("rule", "category", "merchant", "categories", "merchants")

    def __init__(self, rule: Any, category: Any, merchant: Any, categories: List[str],
                 merchants: List[str]) -> None:
        self.rule = rule
        self.category = category
        self.merchant = merchant
        self.categories = categories
        self.merchants = merchants

    def __len__(self) -> int:
        return len(self.rule)

    def _table(self) -> Any:
        return _native.table(["rule", "category", "merchant"], [self.rule, self.category, self.merchant])

    def __arrow_c_stream__(self, requested_schema: Any = None) -> Any:
        return self._table().__arrow_c_stream__(requested_schema)

    def __arrow_c_array__(self, requested_schema: Any = None) -> Any:
        return self._table().__arrow_c_array__(requested_schema)


def categorize(narrations: Any, rules: Any, *, column: Optional[str] = None,
               threads: Optional[int] = 1, null_as_empty: bool = False) -> Categorized:
    """Categorises every narration of an Arrow column by the first rule that decides it.

    `narrations` is anything that exports Arrow data: a polars Series, a pandas Series
    (pandas 2.2 on), a pyarrow Array or ChunkedArray, a nanoarrow array, or a table (a
    polars or pandas DataFrame, a pyarrow Table, a DuckDB relation) with `column` naming
    its narration column (not needed for a table of one column). Strings of any layout,
    dictionary-encoded (categorical) columns, chunks and slices are read in place; a null
    narration is decided by no rule (with `null_as_empty`, as the empty narration: by a
    rule with an empty pattern, if there is one). A value that is not UTF-8 raises ValueError naming
    its row.

    `rules`: see `rule_lists`. `threads`: how many threads share the rows (None: one per
    core this process may use); the interpreter lock is released while they match.
    """
    patterns, categories, merchants = rule_lists(rules)
    rule, category, merchant = _native.categorize(narrations, column, patterns, categories, merchants,
                                                  _thread_count(threads), bool(null_as_empty))
    return Categorized(rule, category, merchant, list(dict.fromkeys(categories)),
                       list(dict.fromkeys(merchants)))


def derive_rules(narrations: Any, categories: Any = None, merchants: Any = None) -> Dict[str, Any]:
    """Rules derived from labelled narrations, as `lorvane.derive_rules` gives them.

    Either one table with the text columns "narration", "category" and "merchant", or three
    columns of the same length. No value may be null. Returns {"rules": [...]}.
    """
    if (categories is None) != (merchants is None):
        raise TypeError("give one table, or the narrations, categories and merchants as three columns")
    if categories is None:
        found = _native.derive(narrations, "narration", narrations, "category", narrations, "merchant")
    else:
        found = _native.derive(narrations, None, categories, None, merchants, None)
    return {"rules": [{"pattern": p, "category": c, "merchant": m} for p, c, m in found]}


from lorvane_columns.frames import categorize_frame  # noqa: E402  (it uses the above)
