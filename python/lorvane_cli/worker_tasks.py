"""The work that Dask workers do for lorvane, in plain Python: no pandas, no dask.

Each task makes one bulk call of the module for a whole partition or chunk. Workers import
this module by name, so the package has to be installed where they run. It imports no
command module: only the statement layout, the row reader and the lorvane module.
"""

from __future__ import annotations

import io
from typing import TYPE_CHECKING, Iterable, List, Mapping, NamedTuple, Optional, Sequence, Tuple, cast

import lorvane

from lorvane_cli.csv_rows import CheckedRows, RowError
from lorvane_cli.defaults import TRAILER_LINES
from lorvane_cli.statement import Counts, Layout, Record, label_rows

if TYPE_CHECKING:
    from lorvane import CategoryMatch, CategoryRule, MapInput


def checked_rules(rules: Iterable[Mapping[str, object]]) -> List[CategoryRule]:
    """The rules as plain dicts, after the module has accepted them.

    A rule the module rejects raises its ValueError ("invalid request: ..."), here, once.
    The copy keeps later changes to the caller's list out of work not yet done.
    """
    listed = cast("List[CategoryRule]", list(rules))
    lorvane.categorize_transactions({"data": [], "rules": listed})
    return [{"pattern": rule["pattern"], "category": rule["category"], "merchant": rule["merchant"]}
            for rule in listed]


def categorize_narrations(narrations: Iterable[Optional[str]],
                          rules: Sequence[CategoryRule]) -> List[Optional[CategoryMatch]]:
    """One module call for all the narrations; a missing narration (None) counts as empty."""
    data: List[MapInput] = [{"narration": "" if narration is None else narration} for narration in narrations]
    return lorvane.categorize_transactions({"data": data, "rules": rules})["data"]


class ChunkResult(NamedTuple):
    """A chunk of a statement, categorised and written out as CSV rows."""

    text: str
    counts: Counts
    # The chunk ended inside a quoted field: its last row continues in the next chunk. The
    # line within the chunk (from 1) where that field began.
    cut: Optional[int]
    # A row that cannot be read, as (line within the chunk, message); the rows before it
    # are in `text`.
    error: Optional[Tuple[int, str]]
    # Lines with fewer fields than the header end the chunk: a trailer if the file ends
    # there (its text and rows below), else rows to be checked with the next chunk.
    short_end: bool = False
    trailer: str = ""
    trailer_rows: int = 0


def categorize_chunk(text: str, layout: Layout, rules: Sequence[CategoryRule]) -> ChunkResult:
    """Categorises a run of whole lines of a statement, read as if a row started at its top.

    The lines are read, checked and written exactly as the single-process command does.
    Whether the first line really starts a row is for the caller to know; whether the last
    one ends a row is in the result's `cut`.
    """
    reader = CheckedRows(io.StringIO(text, newline=""), layout.delimiter, layout.fields, at_end=False,
                         header=layout.header, trailer_lines=TRAILER_LINES)
    records: List[Record] = []
    error = None
    try:
        for record in reader.records():
            records.append(record)
    except RowError as problem:
        error = (problem.line, problem.message)
    labelled, counts = label_rows(records, layout, rules)
    counts = counts._replace(headers=reader.repeated_headers)
    return ChunkResult("".join(labelled), counts, reader.cut_line, error, reader.short_end, "".join(reader.trailer),
                       reader.trailer_rows)
