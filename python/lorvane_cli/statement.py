"""A categorised statement's layout and the module requests made from its rows.

Plain Python and the lorvane module only: the single-process command and the Dask workers
both label rows with these functions, so their output is the same byte for byte.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union

import lorvane

from lorvane_cli.defaults import LABEL_COLUMNS
from lorvane_cli.row_text import RowText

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
    newline: str  # the line ending of a last row that has none: the header's
    fields: int  # the number of fields of every row (the header's)
    narration: int
    places: Tuple[int, int]  # the category and merchant columns of the output
    width: int  # fields of an output row
    keep: bool  # rows that already carry a label keep it
    header: Tuple[str, ...] = ()  # the input's header row: rows that repeat it are skipped
    also: Tuple[int, ...] = ()  # more narration columns, joined to the first by a space
    quote_added: bool = False  # the rows write text in quotes: added fields are quoted too


# A data row: its fields, and its text as it is in the file.
Record = Tuple[List[str], str]


def row_text(layout: Layout) -> RowText:
    """The writer of output rows: each row's own text, line ending and quotes, the labels in
    the input's separator and way of quoting."""
    return RowText(layout.delimiter, layout.newline, layout.quote_added)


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
                     quote_added: bool = False) -> Tuple[Layout, List[str]]:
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
                  existing and not relabel, tuple(header), tuple(columns[1:]), quote_added), out


def narration_request(records: Sequence[Record], layout: Layout,
                      rules: Sequence[CategoryRule]) -> CategorizeRequest:
    if not layout.also:
        narration = layout.narration
        return {"data": [{"narration": row[narration]} for row, _ in records], "rules": rules}
    return {"data": [{"narration": narration_of(row, layout)} for row, _ in records], "rules": rules}


def has_label(row: Sequence[str], layout: Layout) -> bool:
    category, merchant = layout.places
    return bool((category < layout.fields and row[category])
                or (merchant < layout.fields and row[merchant]))


NO_LABEL = ("", "")


def labelled_rows(records: Sequence[Record], matches: Sequence[Optional[CategoryMatch]], layout: Layout,
                  notes: Optional[Sequence[str]] = None) -> Tuple[List[str], Counts]:
    """The output lines: each input row with its label (and with `notes`, one more field at
    the end), and what became of the rows. Fields the label leaves alone keep their text."""
    category, merchant = layout.places
    fields = layout.fields
    writer = row_text(layout)
    # The label's fields within the row, and those added after it, in the order written.
    inside = [(which, place) for which, place in enumerate(layout.places) if place < fields]
    after = [which for _, which in sorted((place, which) for which, place in enumerate(layout.places)
                                          if place >= fields)]
    in_order = after == [0, 1] and notes is None  # the label's two fields after the row, as they are
    out: List[str] = []
    labelled = kept = overruled = 0
    for number, ((row, text), match) in enumerate(zip(records, matches)):
        if layout.keep and has_label(row, layout):
            kept += 1
            overruled += match is not None
            values: Tuple[str, ...] = (row[category] if category < fields else "",
                                       row[merchant] if merchant < fields else "")
        elif match is not None:
            values = (match["category"], match["merchant"])
            labelled += 1
        else:
            values = NO_LABEL
        added = values if in_order else tuple([values[which] for which in after])
        if notes is not None:
            added += (notes[number],)
        if inside:
            out.append(writer.line(text, row, [(place, values[which]) for which, place in inside], added))
        else:
            out.append(writer.appended(text, added))
    return out, Counts(labelled, kept, len(out) - labelled - kept, 0, overruled)


def label_rows(records: Sequence[Record], layout: Layout,
               rules: Sequence[CategoryRule]) -> Tuple[List[str], Counts]:
    """Rows labelled by one module call; a rejected request raises the module's ValueError."""
    matches = lorvane.categorize_transactions(narration_request(records, layout, rules))["data"]
    return labelled_rows(records, matches, layout)


Item = TypeVar("Item")


def batches(rows: Iterable[Item], size: int) -> Iterator[List[Item]]:
    """The rows in lists of `size` (the last one shorter), one module call each."""
    batch: List[Item] = []
    for row in rows:
        batch.append(row)
        if len(batch) == size:
            yield batch
            batch = []
    if batch:
        yield batch
