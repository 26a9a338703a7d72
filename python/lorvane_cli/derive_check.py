"""`lorvane derive --check`: how good the learned rules are, on the file they came from and
on rows they were not learned from (next month's statement).

Per rule, in the order the rules are applied: the rows it decides (it is the first rule
that matches them) and how many of those carry its label. Coverage is the share of
labelled rows that some rule decides; accuracy the share of those that get the label they
carry. Two estimates keep the rows in the file's order, so that what is tried comes after,
or at least apart from, what was learned, as next month's statement does: the latest
part (rules learned from the first 70 % of the rows, tried on the last 30 %), and k folds
of contiguous blocks (learned from k - 1 blocks, tried on the one left out, added up).
Blocks rather than every k-th row: a merchant paid once a month is then in most training
parts, as it is in a person's history. The rows the rules label otherwise than the file
are listed under the rule that decides them.
"""

from __future__ import annotations

import datetime
from typing import TYPE_CHECKING, Callable, Dict, Iterable, List, NamedTuple, Optional, Sequence

from lorvane_learn import Examples, LearnedRule, learn
from lorvane_learn.examples import UNLABELLED

from lorvane_cli.deciding import deciding_rules
from lorvane_cli.derivation import Labelled, derive
from lorvane_cli.table import render_text

if TYPE_CHECKING:
    from lorvane import CategoryRule

LATEST_SHARE = 0.3
# Rules learned from some rows of the examples (by their place in the order).
Learner = Callable[[Examples, Sequence[int]], List[LearnedRule]]
SHOWN_ROWS = 5
DATE_FORMATS = ("%Y-%m-%d", "%d/%m/%Y", "%m/%d/%Y", "%d.%m.%Y", "%d-%m-%Y", "%Y/%m/%d", "%d/%m/%y", "%m/%d/%y",
                "%d %b %Y", "%Y%m%d")


def date_column(header: Sequence[str]) -> Optional[int]:
    """The first column whose name holds "date" (any case)."""
    for place, name in enumerate(header):
        if "date" in name.casefold():
            return place
    return None


def date_order(values: Sequence[str]) -> Optional[List[int]]:
    """The rows' places sorted by date (ties in file order), with the first format that
    reads every value; None when none does."""
    for form in DATE_FORMATS:
        try:
            days = [datetime.datetime.strptime(value.strip(), form) for value in values]
        except ValueError:
            continue
        return sorted(range(len(values)), key=days.__getitem__)
    return None


class Score(NamedTuple):
    labelled: int  # labelled rows tried
    decided: int  # of those, rows some rule decides
    right: int  # of those, rows given the label they carry

    def plus(self, other: Score) -> Score:
        return Score(self.labelled + other.labelled, self.decided + other.decided, self.right + other.right)


def share(part: int, whole: int) -> str:
    return f"{100 * part / whole:.1f}%" if whole else "-"


def deciders(narrations: Sequence[str], rules: Sequence[CategoryRule]) -> List[Optional[int]]:
    """The deciding rule of each narration, each distinct narration tried once."""
    distinct: Dict[str, int] = {}
    places = [distinct.setdefault(narration, len(distinct)) for narration in narrations]
    found = deciding_rules(list(distinct), rules)
    return [found[place] for place in places]


def rule_labels(examples: Examples, rules: Sequence[LearnedRule]) -> List[int]:
    ids = {label: number for number, label in enumerate(examples.labels)}
    return [ids.get((rule.category, rule.merchant), -1) for rule in rules]  # type: ignore[call-overload]


def tried(examples: Examples, rows: Iterable[int], rules: Sequence[LearnedRule]) -> Score:
    """How rules do on some rows of the file."""
    assert examples.row_labels is not None
    rows = list(rows)
    labels = rule_labels(examples, rules)
    found = deciders([examples.row_narrations[row] for row in rows], [rule.as_rule() for rule in rules])
    labelled = decided = right = 0
    for row, index in zip(rows, found):
        label = examples.row_labels[row]
        if label == UNLABELLED:
            continue
        labelled += 1
        if index is not None:
            decided += 1
            right += labels[index] == label
    return Score(labelled, decided, right)


def learned(examples: Examples, rows: Sequence[int]) -> List[LearnedRule]:
    return learn(examples.subset(rows))


def one_word(examples: Examples, rows: Sequence[int]) -> List[LearnedRule]:
    """The module's one word per pair (`derive --one-word`), without figures."""
    assert examples.row_labels is not None
    labels, narrations = examples.labels, examples.row_narrations
    found = derive([Labelled(narrations[row], *labels[examples.row_labels[row]]) for row in rows],
                   examples.keep_numbers)
    return [LearnedRule(rule["pattern"], rule["category"], rule["merchant"], 0, 0) for rule in found]


def latest(examples: Examples, rows: int, learner: Learner) -> Score:
    cut = rows - int(rows * LATEST_SHARE)
    return tried(examples, range(cut, rows), learner(examples, range(cut)))


def k_fold(examples: Examples, rows: int, folds: int, learner: Learner) -> Score:
    total = Score(0, 0, 0)
    bounds = [rows * part // folds for part in range(folds + 1)]
    for part in range(folds):
        rules = learner(examples, list(range(bounds[part])) + list(range(bounds[part + 1], rows)))
        total = total.plus(tried(examples, range(bounds[part], bounds[part + 1]), rules))
    return total


def score_text(result: Score) -> str:
    return (f"coverage {share(result.decided, result.labelled)} ({result.decided:,} of {result.labelled:,} "
            f"labelled rows decided), accuracy {share(result.right, result.decided)} "
            f"({result.right:,} of {result.decided:,} given their own label)")


def label_text(category: str, merchant: str) -> str:
    return f"{category} / {merchant}" if merchant else category


def wrong_lines(examples: Examples, rules: Sequence[LearnedRule], found: Sequence[Optional[int]]) -> List[str]:
    """The labelled rows that a rule labels otherwise than the file, under that rule."""
    assert examples.row_labels is not None
    labels = rule_labels(examples, rules)
    wrong: Dict[int, List[int]] = {}
    for row, index in enumerate(found):
        label = examples.row_labels[row]
        if index is not None and label != UNLABELLED and labels[index] != label:
            wrong.setdefault(index, []).append(row)
    if not wrong:
        return ["no rule labels a row otherwise than the file\n"]
    count = sum(len(rows) for rows in wrong.values())
    lines = [f"rows the rules label otherwise than the file ({count:,}), by rule:\n"]
    for index in sorted(wrong):
        rule, rows = rules[index], wrong[index]
        lines.append(f"  rule {index + 1} ({rule.pattern!r}: {label_text(rule.category, rule.merchant)}): "
                     f"{len(rows):,} {'row' if len(rows) == 1 else 'rows'}\n")
        for row in rows[:SHOWN_ROWS]:
            carried = examples.labels[examples.row_labels[row]]
            lines.append(f"    line {examples.row_lines[row]}: {examples.row_narrations[row]} "
                         f"({label_text(carried.category, carried.merchant)})\n")
        if len(rows) > SHOWN_ROWS:
            lines.append(f"    and {len(rows) - SHOWN_ROWS:,} more\n")
    return lines


def check_report(path: str, examples: Examples, rules: Sequence[LearnedRule], folds: int,
                 order: str = "rows in the file's order", learner: Learner = learned) -> str:
    assert examples.row_labels is not None
    rows = len(examples.row_narrations)
    found = deciders(examples.row_narrations, [rule.as_rule() for rule in rules])
    labels = rule_labels(examples, rules)
    decides = [0] * len(rules)
    agrees = [0] * len(rules)
    for row, index in enumerate(found):
        if index is not None:
            decides[index] += 1
            agrees[index] += labels[index] == examples.row_labels[row]
    labelled = sum(label != UNLABELLED for label in examples.row_labels)
    lines = [f"{len(rules)} rules learned from {path}: {rows:,} rows, {labelled:,} labelled\n\n"]
    table = [[str(number), rule.pattern, rule.category, rule.merchant, f"{decides[number - 1]:,}",
              f"{agrees[number - 1]:,}"] for number, rule in enumerate(rules, start=1)]
    lines.append(render_text(["rule", "pattern", "category", "merchant", "decides", "agree"], table,
                             [True, False, False, False, True, True]))
    lines.append(f"\non the file itself: {score_text(tried(examples, range(rows), rules))}\n")
    if rows >= folds:
        lines.append(f"estimates on {order}:\n")
        lines.append(f"on the latest {LATEST_SHARE:.0%} of the rows (learned from the rows before them): "
                     f"{score_text(latest(examples, rows, learner))}\n")
        lines.append(f"{folds}-fold estimate ({folds} blocks of consecutive rows; learned from {folds - 1}, "
                     f"tried on the one left out): {score_text(k_fold(examples, rows, folds, learner))}\n")
    else:
        lines.append(f"{folds}-fold estimate: too few rows ({rows}) for {folds} parts\n")
    lines.append("\n")
    lines.extend(wrong_lines(examples, rules, found))
    return "".join(lines)
