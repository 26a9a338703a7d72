"""Rows written back as they were read: every field the command leaves alone is copied from
the input, quotes and all, and only the fields it fills are written anew.

A row's text is what the reader took for it: its line, or lines when a quoted field holds
line breaks, with its own line ending. A field filled with a new value keeps the quotes of
the field it replaces (an empty field takes the table's habit); a field added after the
last one is in quotes when the table writes such fields in quotes (see `quoted_by_habit`),
else only when its value needs them. A value left as it was keeps its text, so a line
whose values do not change comes back byte for byte.

Plain Python: the single-process command and the Dask workers both write rows with it.
"""

from __future__ import annotations

import re
from typing import Dict, Iterable, List, Optional, Pattern, Sequence, Tuple

QUOTE = '"'
ENDINGS = "\r\n"


def needs_quotes(value: str, delimiter: str) -> bool:
    return delimiter in value or QUOTE in value or "\r" in value or "\n" in value


def field_text(value: str, delimiter: str, in_quotes: bool) -> str:
    """A value as a field: in quotes (a quote inside doubled) when asked or when it must be."""
    if in_quotes or needs_quotes(value, delimiter):
        return QUOTE + value.replace(QUOTE, QUOTE * 2) + QUOTE
    return value


def field_pattern(delimiter: str) -> Pattern[str]:
    """One field as the reader reads it: a quoted one (a doubled quote inside stands for one;
    what follows the closing quote up to the separator belongs to the field too), or
    anything up to the separator."""
    other = f"[^{re.escape(delimiter)}\\r\\n]*"
    return re.compile(f'"(?:[^"]|"")*"{other}|{other}')


def field_spans(body: str, pattern: Pattern[str], last: int) -> List[Tuple[int, int]]:
    """Where fields 0 to `last` of a row's text (without its line ending) begin and end."""
    spans = []
    start = 0
    while True:
        match = pattern.match(body, start)
        end = match.end() if match else start
        spans.append((start, end))
        if len(spans) > last or end >= len(body):
            return spans
        start = end + 1


def quoted_by_habit(text: str, column: int, delimiter: str) -> Optional[bool]:
    """Whether field `column` of a row's text is in quotes although its value needs none;
    None when its value needs them (the row tells nothing) or the row is too short."""
    body = text.rstrip(ENDINGS)
    spans = field_spans(body, field_pattern(delimiter), column)
    if len(spans) <= column:
        return None
    start, end = spans[column]
    field = body[start:end]
    if not field.startswith(QUOTE):
        return False
    inner = field[1:-1] if field.endswith(QUOTE) else field
    return None if needs_quotes(inner.replace(QUOTE * 2, QUOTE), delimiter) else True


class RowText:
    """Writes rows back from their text, in a table's separator; `newline` ends a row whose
    text has no line ending of its own (the last line of a file), and `quote_added` says
    whether fields the command adds, or fills where the row had nothing, go in quotes."""

    def __init__(self, delimiter: str, newline: str, quote_added: bool) -> None:
        self.delimiter = delimiter
        self.newline = newline
        self.quote_added = quote_added
        self._pattern = field_pattern(delimiter)
        self._tails: Dict[Tuple[str, ...], str] = {}  # few: the values come from the rules

    def tail(self, values: Tuple[str, ...]) -> str:
        """The text of `values` as fields added after a row's last."""
        text = self._tails.get(values)
        if text is None:
            delimiter, quote = self.delimiter, self.quote_added
            text = "".join([delimiter + field_text(value, delimiter, quote) for value in values])
            self._tails[values] = text
        return text

    def line(self, text: str, row: Sequence[str], filled: Iterable[Tuple[int, str]],
             added: Tuple[str, ...] = ()) -> str:
        """The row's text with the fields at the indices of `filled` given their values, and
        `added` fields after its last; every other byte as it was."""
        changed = [(index, value) for index, value in filled if row[index] != value]
        if not changed:
            return self.appended(text, added)
        body = text.rstrip(ENDINGS)
        return self.replaced(body, changed) + self.tail(added) + (text[len(body):] or self.newline)

    def appended(self, text: str, added: Tuple[str, ...]) -> str:
        """The row's text with `added` fields after its last."""
        body = text.rstrip(ENDINGS)
        return body + self.tail(added) + (text[len(body):] or self.newline)

    def replaced(self, body: str, changed: List[Tuple[int, str]]) -> str:
        """`body` with fields given new values, each in quotes if the field it replaces was."""
        delimiter = self.delimiter
        if QUOTE not in body:  # every field is its value: the separators are all there is
            cells = body.split(delimiter)
            for index, value in changed:
                cells[index] = self.refilled(cells[index], value)
            return delimiter.join(cells)
        changed.sort()
        spans = field_spans(body, self._pattern, changed[-1][0])
        pieces = []
        done = 0
        for index, value in changed:
            start, end = spans[index]
            pieces += [body[done:start], self.refilled(body[start:end], value)]
            done = end
        pieces.append(body[done:])
        return "".join(pieces)

    def refilled(self, old: str, value: str) -> str:
        in_quotes = old.startswith(QUOTE) if old else self.quote_added
        return field_text(value, self.delimiter, in_quotes)
