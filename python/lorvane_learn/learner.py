"""The rule learner: an ordered list of substring rules, chosen one at a time.

Every candidate pattern (candidates.py) is judged by the rows it would decide if it were
added after the rules chosen so far: the rows of the texts that hold it as a substring and
that no earlier rule decides. Its label is the one most of those rows carry (ties to the
bytewise-smallest category and merchant); its precision, the share of those rows that
carry that label. The next rule is the candidate of highest precision, then of most rows
labelled right, then whose pattern names the label's merchant, then of fewest words, then
the bytewise-smallest pattern. Precision is smoothed by one row (right / (decided + 1)), so
that a word seen once does not outrank a payee's word seen a hundred times with one slip.

A rule is kept when at least half the rows it decides carry its label, or, for a whole
text, when every row it decides is that same text (the text's most frequent label, as a
memory of it would give). Generic and place words (`chicago`, `restaurant`, `stores`) lose
to a payee's own words because they decide rows of many payees, so their precision is
low. Because a rule is judged on the rows left to it, a pattern that holds an earlier
rule's pattern would decide nothing and is never chosen: the more specific pattern of two
comes first, and every rule can decide.

Candidates are kept in a heap under their last known score and rescored when they come to
the top (a score only changes when an earlier rule takes some of its rows); a candidate
whose new score still beats the next one is chosen.
"""

from __future__ import annotations

import heapq
from typing import TYPE_CHECKING, Dict, Iterable, List, NamedTuple, Set, Tuple

from lorvane_learn.candidates import WORD, WordIndex, runs_of, wholes_of, words_of
from lorvane_learn.examples import UNLABELLED, Examples

if TYPE_CHECKING:
    from lorvane import CategoryRule

SMOOTHING = 1.0
LEAST_PRECISION = 0.5  # of the rows a rule decides, the share at least that carry its label
CLEAN_PRECISION = 0.8  # a text with a word this precise for its label needs no longer pattern
COMMON_TEXTS = 500
WHOLE_COMMON = 4  # times as common, for whole texts


class LearnedRule(NamedTuple):
    """One learned rule and its figures on the rows it was learned from."""

    pattern: str
    category: str
    merchant: str
    decides: int  # rows this rule decides (the first rule whose pattern they hold)
    agree: int  # of those, rows labelled with this rule's category and merchant

    @property
    def precision(self) -> float:
        return self.agree / self.decides if self.decides else 0.0

    def as_rule(self) -> CategoryRule:
        """The rule as `categorize_transactions` takes it."""
        return {"pattern": self.pattern, "category": self.category, "merchant": self.merchant}

    def as_entry(self) -> Dict[str, object]:
        """The rule with its figures, as a rules file holds it (the module ignores the figures)."""
        return {"pattern": self.pattern, "category": self.category, "merchant": self.merchant,
                "decides": self.decides, "precision": round(self.precision, 4)}


Key = Tuple[float, int, int, int, str]


class Tally(NamedTuple):
    label: int
    agree: int
    decides: int


class Learner:
    def __init__(self, examples: Examples) -> None:
        self.examples = examples
        self.texts = examples.texts
        self.live = [number for number in range(len(self.texts)) if examples.first_label[number] >= 0]
        self.label = examples.first_label
        self.rows = examples.first_rows
        self.more = {number: list(more.items()) for number, more in examples._more.items()}
        self.decided = bytearray(len(self.texts))
        self.order = {label: place for place, label in
                      enumerate(sorted(range(len(examples.labels)), key=lambda n: examples.labels[n]))}
        self.merchants = [label.merchant.lower() for label in examples.labels]

    def tally(self, hits: Iterable[int]) -> Tally:
        """The label most rows of the undecided hits carry, its rows, and all their rows."""
        by_label: Dict[int, int] = {}
        decided, label, rows, more = self.decided, self.label, self.rows, self.more
        total = 0
        for number in hits:
            if decided[number]:
                continue
            first = label[number]
            by_label[first] = by_label.get(first, 0) + rows[number]
            total += rows[number]
            others = more.get(number)
            if others:
                for other, count in others:
                    by_label[other] = by_label.get(other, 0) + count
                    total += count
        best, agree = UNLABELLED, 0
        for other, count in by_label.items():
            if other != UNLABELLED and (count > agree or (count == agree and self.order[other] < self.order[best])):
                best, agree = other, count
        return Tally(best, agree, total)

    def key(self, pattern: str, tally: Tally) -> Key:
        """Smaller is better (the heap's order)."""
        merchant = self.merchants[tally.label]
        names = bool(merchant) and (pattern in merchant or merchant in pattern)
        return (-tally.agree / (tally.decides + SMOOTHING), -tally.agree, -names,
                len(WORD.findall(pattern)), pattern)

    def target(self, number: int) -> int:
        """The label most rows of a text carry (unlabelled rows aside)."""
        if number in self.more:
            return self.tally([number]).label
        return self.label[number]

    def learn(self) -> List[LearnedRule]:
        index = WordIndex(self.texts, self.live)
        hits: Dict[str, List[int]] = {}
        heap: List[Tuple[Key, str]] = []
        target = self.target
        clean: Set[int] = set()
        unclean: List[str] = []
        for word in index.postings:
            found = hits[word] = index.word_hits(word)
            tally = self.tally(found)
            if tally.agree:
                heap.append((self.key(word, tally), word))
            if tally.agree and tally.agree >= CLEAN_PRECISION * tally.decides:
                clean.update(number for number in found if target(number) == tally.label)
            else:
                unclean.append(word)
        # A word that holds a longer payee's word is precise once that payee's rule, which
        # comes first, has taken its rows (`martco` in `martcorean`): its texts need no run.
        for number in clean:
            self.decided[number] = 1
        more_clean: List[int] = []
        for word in unclean:
            tally = self.tally(hits[word])
            if tally.agree and tally.agree >= CLEAN_PRECISION * tally.decides:
                more_clean.extend(number for number in hits[word] if target(number) == tally.label)
        for number in clean:
            self.decided[number] = 0
        clean.update(more_clean)
        # Runs of words whose every word is that common are not a payee's name.
        most = max(COMMON_TEXTS, len(self.live) // 200)
        wholes: Set[str] = set()
        # By their rarest word, so that the texts that hold one word are searched together.
        rarest_of = {number: min(words_of(self.texts[number]), key=lambda word: len(hits[word]), default=None)
                     for number in self.live if number not in clean}
        for number in sorted(rarest_of, key=lambda number: rarest_of[number] or ""):
            text = self.texts[number]
            rarest = rarest_of[number]
            own = wholes_of(text)
            wholes.update(own)
            # Runs that hold the text's rarest word: the payee's name is in them.
            for pattern in list(runs_of(text, rarest)) + own:
                if pattern not in hits:
                    some = index.hits(pattern, WHOLE_COMMON * most if pattern in own else most)
                    hits[pattern] = found = some or []
                    if found:
                        tally = self.tally(found)
                        if tally.agree:
                            heap.append((self.key(pattern, tally), pattern))
        heapq.heapify(heap)
        return self.choose(heap, hits, wholes)

    def choose(self, heap: List[Tuple[Key, str]], hits: Dict[str, List[int]], wholes: Set[str]) -> List[LearnedRule]:
        rules: List[LearnedRule] = []
        labels = self.examples.labels
        while heap:
            _, pattern = heapq.heappop(heap)
            found = hits[pattern]
            tally = self.tally(found)
            if tally.agree == 0:
                continue
            key = self.key(pattern, tally)
            if heap and heap[0][0] < key:
                heapq.heappush(heap, (key, pattern))
                continue
            if tally.agree < LEAST_PRECISION * tally.decides and not (pattern in wholes and self.remembers(pattern, found)):
                continue
            label = labels[tally.label]
            rules.append(LearnedRule(pattern, label.category, label.merchant, tally.decides, tally.agree))
            for number in found:
                self.decided[number] = 1
        return rules

    def remembers(self, pattern: str, found: List[int]) -> bool:
        """Whether every undecided text the pattern occurs in is that whole text."""
        return all(pattern in wholes_of(self.texts[number]) for number in found if not self.decided[number])


def learn(examples: Examples) -> List[LearnedRule]:
    """The rules learned from gathered examples (examples.py), in the order they apply."""
    return Learner(examples).learn()


def learn_rules(rows: Iterable[Tuple[str, str, str]], keep_numbers: bool = False) -> List[LearnedRule]:
    """Rules learned from (narration, category, merchant) rows, in the order they apply.

    Rows whose category and merchant are both empty carry no label: no rule is learned for
    them, and every pattern they hold is less precise for them. With `keep_numbers`,
    reference-like pieces (long numbers, codes with digits) are not masked.
    """
    return learn(Examples(keep_numbers).add_all(rows))


def categorize_rules(rules: Iterable[LearnedRule]) -> List[CategoryRule]:
    return [rule.as_rule() for rule in rules]



