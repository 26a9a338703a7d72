"""The patterns a rule may take, and the texts each one occurs in.

Candidates come from the masked texts: every word (a run of three letters or digits or
more), every run of two or three words as the text writes them (`state tax & financ`), and,
for texts that no single word picks out well, the whole text between masked pieces
(`e.d.f`, `pc`, `cash retrait distributeur`). Every candidate is a substring of its text,
and what a candidate occurs in is found as a substring, never as a whole word: `kin`
occurs in `checking` and in `parking meter`.

The texts a pattern occurs in are found through an index of words: a word occurs in the
texts of every indexed word that holds it; a run of words occurs only in texts that hold
its rarest word, and those are checked with Python's own substring test.
"""

from __future__ import annotations

import bisect
import re
from typing import Dict, Iterable, List, Optional, Sequence, Set, Tuple

from lorvane_learn.examples import MASK

WORD = re.compile(r"[^\W_]+")
SHORTEST_WORD = 3
LONGEST_RUN = 3
JOINED_SEARCH = 64  # texts from which one search of them joined is faster
JOINED_KEPT = 8
LONGEST_WHOLE = 60  # longer whole texts are not patterns anyone reads


def is_word(piece: str) -> bool:
    """Whether a piece is long enough to be a word: three bytes of UTF-8 or more, so that
    one CJK character is a word and `pc` is not."""
    return len(piece) >= SHORTEST_WORD or len(piece.encode("utf-8", "surrogatepass")) >= SHORTEST_WORD


def words_of(text: str) -> List[str]:
    return [word for word in WORD.findall(text) if is_word(word)]


def runs_of(text: str, holding: Optional[str] = None) -> Iterable[str]:
    """Runs of two or three words within one stretch of the text (no masked piece inside);
    with `holding`, only the runs that hold that word."""
    for stretch in text.split(MASK):
        found = list(WORD.finditer(stretch))
        for first in range(len(found)):
            for last in range(first + 1, min(first + LONGEST_RUN, len(found))):
                if holding is None or any(match.group() == holding for match in found[first:last + 1]):
                    yield stretch[found[first].start():found[last].end()]


def wholes_of(text: str) -> List[str]:
    """The stretches of the text between masked pieces, without the blanks and punctuation
    at their ends; those that hold a letter or a digit."""
    wholes = []
    for stretch in text.split(MASK):
        found = list(WORD.finditer(stretch))
        if found:
            whole = stretch[found[0].start():found[-1].end()]
            if len(whole) <= LONGEST_WHOLE:
                wholes.append(whole)
    return wholes


class WordIndex:
    """For each word of the texts, the texts holding it; and for each word, the longer
    words that hold it."""

    def __init__(self, texts: Sequence[str], live: Sequence[int]) -> None:
        self.texts = texts
        self.live = live
        postings: Dict[str, List[int]] = {}
        for number in live:
            for word in set(words_of(texts[number])):
                found = postings.get(word)
                if found is None:
                    postings[word] = [number]
                else:
                    found.append(number)
        self.postings = postings
        self.longer: Dict[str, List[str]] = {}
        for word in postings:
            size = len(word)
            inside: Set[str] = set()
            for start in range(size):
                for end in range(start + SHORTEST_WORD, size + 1 if start else size):
                    part = word[start:end]
                    if part in postings:
                        inside.add(part)
            for part in inside:
                self.longer.setdefault(part, []).append(word)
        self._word_hits: Dict[str, List[int]] = {}
        self._joined: Dict[int, Tuple[Sequence[int], str, List[int]]] = {}

    def word_hits(self, word: str) -> List[int]:
        """The texts holding the word, also inside a longer word."""
        found = self._word_hits.get(word)
        if found is None:
            found = self.postings.get(word, [])
            longer = self.longer.get(word)
            if longer:
                union = set(found)
                for other in longer:
                    union.update(self.postings[other])
                found = list(union)
            self._word_hits[word] = found
        return found

    def hits(self, pattern: str, most: Optional[int] = None) -> Optional[List[int]]:
        """The texts that hold the pattern as a substring; None when every word of the
        pattern occurs in more than `most` texts (a run of common words)."""
        spans = [match.span() for match in WORD.finditer(pattern)]
        if len(spans) == 1 and spans[0] == (0, len(pattern)) and is_word(pattern):
            return self.word_hits(pattern)
        # A word with something on both sides in the pattern is a whole word of the text;
        # the first and the last may be the end and the start of longer ones.
        lists: List[List[int]] = []
        for start, end in spans:
            word = pattern[start:end]
            if is_word(word):
                whole = start > 0 and end < len(pattern)
                lists.append(self.postings.get(word, []) if whole else self.word_hits(word))
        if not lists:
            return self.scan(pattern)
        lists.sort(key=len)
        if most is not None and len(lists[0]) > most:
            return None
        if len(lists[0]) < JOINED_SEARCH:
            texts = self.texts
            return [number for number in lists[0] if pattern in texts[number]]
        return self.search(pattern, lists[0])

    def scan(self, pattern: str) -> List[int]:
        """The texts holding a pattern of short words only: one search over all texts."""
        return self.search(pattern, self.live)

    def search(self, pattern: str, some: Sequence[int]) -> List[int]:
        """Which of some texts hold the pattern: one search of the string of those texts
        joined by newlines (the last few such strings are kept for the next searches)."""
        joined_for = self._joined.get(id(some))
        if joined_for is None or joined_for[0] is not some:
            if len(self._joined) >= JOINED_KEPT:
                self._joined.clear()
            starts, place = [], 0
            for number in some:
                starts.append(place)
                place += len(self.texts[number]) + 1
            joined_for = self._joined[id(some)] = (some, "\n".join([self.texts[number] for number in some]), starts)
        _, joined, starts = joined_for
        found: List[int] = []
        place = joined.find(pattern)
        while place >= 0:
            which = bisect.bisect_right(starts, place) - 1
            found.append(some[which])
            if which + 1 == len(starts):
                break
            place = joined.find(pattern, starts[which + 1])
        return found
