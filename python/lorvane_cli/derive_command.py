"""`lorvane derive`: rules learnt from a CSV of narrations labelled with category and merchant.

The rows are read once and gathered by their masked text (lorvane_learn): each distinct
text is held once with how many rows carry each label, so memory grows with the distinct
texts, not with the rows. The learner (lorvane_learn.learner) writes an ordered list of
rules, several for a pair when one pattern does not cover its rows, each with the rows it
decides in the file and its precision there. Rows whose category and merchant are both
empty carry no label: they count against every pattern they hold, and no rule comes out
for them. With --one-word, one word per pair as the module's derive_rules picks it
(derivation.py). With --check, the rows are also kept in order for the estimates
(derive_check.py).
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import IO, TYPE_CHECKING, Iterator, List, Mapping, Sequence, Tuple

from lorvane_learn import Examples, learn

from lorvane_cli.csv_input import (ColumnWanted, CsvTable, NarrationColumns, joined_fields, narration_column,
                                   open_csv)
from lorvane_cli.csv_rows import repeated_headers_text
from lorvane_cli.derivation import Labelled, derive
from lorvane_cli.derive_check import check_report, date_column, date_order, learned, one_word
from lorvane_cli.output import output_text

if TYPE_CHECKING:
    from lorvane import CategoryRule


def label_columns(table: CsvTable, column: NarrationColumns) -> Tuple[List[int], int, int]:
    return (table.columns(narration_column(column)), table.column(ColumnWanted(None, ("category",), "category")),
            table.column(ColumnWanted(None, ("merchant",), "merchant")))


def table_rows(table: CsvTable, column: NarrationColumns = None) -> Iterator[Tuple[str, str, str]]:
    """(narration, category, merchant) of every row, read as they come."""
    narration, category, merchant = label_columns(table, column)
    for row in table.rows():
        yield joined_fields(row, narration), row[category], row[merchant]


def ordered_examples(table: CsvTable, column: NarrationColumns, keep_numbers: bool) -> Tuple[Examples, str]:
    """Every row kept in time order for --check: by the date column when the file has one
    whose every value reads as a date in one format, else in the file's order."""
    narration, category, merchant = label_columns(table, column)
    dates = date_column(table.header)
    kept = [(joined_fields(row, narration), row[category], row[merchant], table.lines_read(), "" if dates is None else row[dates])
            for row in table.rows()]
    order = date_order([row[4] for row in kept]) if dates is not None else None
    examples = Examples(keep_numbers, keep_order=True)
    for place in order if order is not None else range(len(kept)):
        examples.add(*kept[place][:3])
        examples.row_lines.append(kept[place][3])
    if order is not None and dates is not None:
        return examples, f"rows by their {table.header[dates]!r}"
    return examples, "rows in the file's order"


def labelled_rows(table: CsvTable, column: NarrationColumns = None) -> List[Labelled]:
    return [Labelled(*row) for row in table_rows(table, column)]


def derive_table(table: CsvTable, column: NarrationColumns = None, keep_numbers: bool = False) -> List[CategoryRule]:
    """The learned rules of a labelled table, as `categorize_transactions` takes them."""
    return [rule.as_rule() for rule in learn(Examples(keep_numbers).add_all(table_rows(table, column)))]


def write_rules(rules: Sequence[Mapping[str, object]], out: IO[str]) -> None:
    """Writes rules as JSON, one rule a line, in the form that `lorvane categorize --rules` reads."""
    lines = ",\n".join("  " + json.dumps(rule, ensure_ascii=False) for rule in rules)
    out.write('{"rules": [\n' + lines + "\n]}\n" if rules else '{"rules": []}\n')


def one_word_rules(args: argparse.Namespace) -> int:
    """The module's one word per pair (before the learner)."""
    with open_csv(args.labelled, args.encoding, args.delimiter, narration_column(args.column),
                  args.header_line) as table:
        rows = labelled_rows(table, args.column)
        path = table.path
        repeated = table.repeated_headers
    if repeated:
        print(f"lorvane: {path}: {len(rows):,} rows read; {repeated_headers_text(repeated)}", file=sys.stderr)
    rules = derive(rows, args.keep_numbers, f"{path}: ")
    with output_text(args.output, args.force) as out:
        write_rules(rules, out)
    return 0


def run(args: argparse.Namespace) -> int:
    if args.one_word and not args.check:
        return one_word_rules(args)
    examples = Examples(args.keep_numbers)
    order = ""
    with open_csv(args.labelled, args.encoding, args.delimiter, narration_column(args.column),
                  args.header_line) as table:
        if args.check:
            examples, order = ordered_examples(table, args.column, args.keep_numbers)
        else:
            examples.add_all(table_rows(table, args.column))
        path = table.path
        repeated = table.repeated_headers
    if repeated:
        print(f"lorvane: {path}: {examples.row_count:,} rows read; {repeated_headers_text(repeated)}",
              file=sys.stderr)
    if args.check:
        learner = one_word if args.one_word else learned
        rules = learner(examples, range(len(examples.row_narrations)))
        report = check_report(path, examples, rules, args.folds, order, learner)
        if args.output is not None and args.output != "-":
            with output_text(args.output, args.force) as out:
                write_rules([rule.as_rule() if args.one_word else rule.as_entry() for rule in rules], out)
        with output_text(None, False) as out:
            out.write(report)
        return 0
    with output_text(args.output, args.force) as out:
        write_rules([rule.as_entry() for rule in learn(examples)], out)
    return 0
