"""Plain-text tables with aligned columns, their cells cut to a bounded width and their
control characters escaped, so that a report stays readable whatever the labels hold."""

from __future__ import annotations

import re
from typing import List, Sequence

# The widest a cell of a report is shown, in characters.
CELL_WIDTH = 40
# Characters a terminal would act on (escape sequences, bell, carriage return, ...).
CONTROL = re.compile(r"[\x00-\x1f\x7f-\x9f]")
NAMED = {"\t": "\\t", "\n": "\\n", "\r": "\\r"}


def escaped(text: str) -> str:
    """`text` with its control characters written as escapes: ESC as \\x1b, CR as \\r."""
    return CONTROL.sub(lambda found: NAMED.get(found.group(), f"\\x{ord(found.group()):02x}"), text)


def shown(text: str, width: int = CELL_WIDTH) -> str:
    """`text` escaped and cut to `width` characters, "…" marking the cut."""
    head = escaped(text[:width * 4 + 1])  # an escape takes at most four characters
    if len(head) <= width and len(text) <= width * 4:
        return head
    return head[:width - 1] + "…"


def grouped(value: int) -> str:
    """An amount with thousands separators: 2500000 -> "2,500,000"."""
    return f"{value:,}"


def quoted(text: str, width: int = CELL_WIDTH) -> str:
    """`text` in quotes as Python writes it (control characters escaped), cut to `width`."""
    return repr(text if len(text) <= width else text[:width - 1] + "…")


def render(header: Sequence[str], rows: Sequence[Sequence[str]], right: Sequence[bool]) -> List[str]:
    """Lines of a table: the header, a rule of dashes, the rows; `right` aligns a column right.
    Cells are shown escaped and cut (`shown`)."""
    header = [shown(name) for name in header]
    rows = [[shown(cell) for cell in row] for row in rows]
    widths = [len(name) for name in header]
    for row in rows:
        widths = [max(width, len(cell)) for width, cell in zip(widths, row)]

    def line(cells: Sequence[str]) -> str:
        parts = [cell.rjust(width) if align else cell.ljust(width)
                 for cell, width, align in zip(cells, widths, right)]
        return "  ".join(parts).rstrip()

    return [line(header), line(["-" * width for width in widths])] + [line(row) for row in rows]


def render_text(header: Sequence[str], rows: Sequence[Sequence[str]], right: Sequence[bool]) -> str:
    """The table as text, each line ended."""
    return "\n".join(render(header, rows, right)) + "\n"
