"""A categorised statement's layout and the module requests made from its rows.

Plain Python and the lorvane module only: the single-process command and the Dask workers
both label rows with these functions, so their output is the same byte for byte.
"""

from __future__ import annotations

import csv
from typing import IO, TYPE_CHECKING, Any, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

import lorvane

from lorvane_cli.defaults import LABEL_COLUMNS

if TYPE_CHECKING:
    from lorvane import CategorizeRequest, CategoryMatch, CategoryRule

ADDED_COLUMNS = LABEL_COLUMNS


class Counts(NamedTuple):
    """What became of a statement's rows."""

    labelled: int  # given the label of the rule that decides them
    kept: int  # carried a label already, which was kept
    empty: int  # left without a label
    headers: int = 0  # rows that repeat the header row (two exports joined), skipped
    overruled: int = 0  # of the kept rows, those a rule matches: their own label stopped it
    trailer: int = 0  # short lines after the table (a bank's trailer), passed through

    @property
    def rows(self) -> int:
        return self.labelled + self.kept + self.empty

    def plus(self, other: Counts) -> Counts:
        return Counts(*(mine + theirs for mine, theirs in zip(self, other)))


NO_ROWS = Counts(0, 0, 0)


class Layout(NamedTuple):
    """Where a statement's narration is read from and its labels are written to."""

    delimiter: str
    newline: str  # the line ending of the output rows: the input's own
    fields: int  # the number of fields of every row (the header's)
    narration: int
    places: Tuple[int, int]  # the category and merchant columns of the output
    width: int  # fields of an output row
    keep: bool  # rows that already carry a label keep it
    header: Tuple[str, ...] = ()  # the input's header row: rows that repeat it are skipped
    also: Tuple[int, ...] = ()  # more narration columns, joined to the first by a space
    quote_all: bool = False  # every field in quotes, as the input writes them


def row_writer(out: IO[str], layout: Layout) -> Any:
    """A CSV writer of output rows in the input's separator, line ending and quoting."""
    return csv.writer(out, delimiter=layout.delimiter, lineterminator=layout.newline,
                      quoting=csv.QUOTE_ALL if layout.quote_all else csv.QUOTE_MINIMAL)


def narration_of(row: Sequence[str], layout: Layout) -> str:
    """A row's narration: its narration field, or the fields of several joined by a space."""
    if not layout.also:
        return row[layout.narration]
    return " ".join([row[layout.narration]] + [row[column] for column in layout.also])


def label_places(header: Sequence[str], names: Sequence[str] = ADDED_COLUMNS) -> Tuple[int, int]:
    """Where category and merchant go: their existing columns, else two new ones at the end."""
    folded = [name.strip().casefold() for name in header]
    width = len(header)
    places = []
    for name in (name.strip().casefold() for name in names):
        if name in folded:
            places.append(folded.index(name))
        else:
            places.append(width)
            width += 1
    return places[0], places[1]


def statement_layout(header: Sequence[str], narration: Union[int, Sequence[int]], delimiter: str, newline: str,
                     relabel: bool, names: Sequence[str] = ADDED_COLUMNS,
                     quote_all: bool = False) -> Tuple[Layout, List[str]]:
    """The layout of the categorised statement and its header row; the labels go to the
    columns called `names` (category, merchant), added when the statement has none."""
    places = label_places(header, names)
    width = max(max(places) + 1, len(header))
    out = list(header) + [""] * (width - len(header))
    for place, name in zip(places, names):
        out[place] = out[place] or name
    existing = any(place < len(header) for place in places)
    columns = [narration] if isinstance(narration, int) else list(narration)
    return Layout(delimiter, newline, len(header), columns[0], places, width,
                  existing and not relabel, tuple(header), tuple(columns[1:]), quote_all), out


def narration_request(rows: Sequence[Sequence[str]], layout: Layout,
                      rules: Sequence[CategoryRule]) -> CategorizeRequest:
    if not layout.also:
        narration = layout.narration
        return {"data": [{"narration": row[narration]} for row in rows], "rules": rules}
    return {"data": [{"narration": narration_of(row, layout)} for row in rows], "rules": rules}


def has_label(row: Sequence[str], layout: Layout) -> bool:
    category, merchant = layout.places
    return bool((category < layout.fields and row[category])
                or (merchant < layout.fields and row[merchant]))


def labelled_rows(rows: Sequence[List[str]], matches: Sequence[Optional[CategoryMatch]],
                  layout: Layout) -> Tuple[List[List[str]], Counts]:
    """The output rows: each input row with its label, and what became of the rows."""
    category, merchant = layout.places
    padding = [""] * (layout.width - layout.fields)
    out: List[List[str]] = []
    labelled = kept = overruled = 0
    for row, match in zip(rows, matches):
        line = row + padding
        if layout.keep and has_label(row, layout):
            kept += 1
            overruled += match is not None
        elif match is not None:
            line[category], line[merchant] = match["category"], match["merchant"]
            labelled += 1
        else:
            line[category] = line[merchant] = ""
        out.append(line)
    return out, Counts(labelled, kept, len(out) - labelled - kept, 0, overruled)


def label_rows(rows: Sequence[List[str]], layout: Layout,
               rules: Sequence[CategoryRule]) -> Tuple[List[List[str]], Counts]:
    """Rows labelled by one module call; a rejected request raises the module's ValueError."""
    matches = lorvane.categorize_transactions(narration_request(rows, layout, rules))["data"]
    return labelled_rows(rows, matches, layout)


def batches(rows: Iterable[List[str]], size: int) -> Iterator[List[List[str]]]:
    """The rows in lists of `size` (the last one shorter), one module call each."""
    batch: List[List[str]] = []
    for row in rows:
        batch.append(row)
        if len(batch) == size:
            yield batch
            batch = []
    if batch:
        yield batch
