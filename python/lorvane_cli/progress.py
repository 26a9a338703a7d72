"""The progress line of a long command, on standard error when it is a terminal.

The line is rewritten in place: rows done, and when the input's size is known, the share
of it read and an estimate of the time left. It ends with a summary line.
"""

from __future__ import annotations

import sys
import time
from typing import IO, Callable, Optional, Tuple

# The share of a new measurement in the smoothed rate of reading.
SMOOTHING = 0.3
# Seconds between measurements of the rate, and before the first estimate is shown.
MIN_INTERVAL = 1.0


def clock_text(seconds: float) -> str:
    whole = int(seconds + 0.5)
    hours, rest = divmod(whole, 3600)
    minutes, seconds_left = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds_left:02d}" if hours else f"{minutes}:{seconds_left:02d}"


class Progress:
    """A line on standard error, rewritten in place, when standard error is a terminal."""

    def __init__(self, verb: str, stream: Optional[IO[str]] = None,
                 clock: Callable[[], float] = time.monotonic) -> None:
        self.verb = verb
        self.stream = stream if stream is not None else sys.stderr
        self.enabled = self.stream.isatty()
        self.shown = False
        self.note = ""
        self.size: Optional[int] = None
        self.clock = clock
        self.started = clock()
        self.rate: Optional[float] = None  # bytes a second, smoothed
        self.last: Optional[Tuple[float, int]] = None  # (time, position) of the last estimate

    def measure(self, size: Optional[int], note: str = "") -> None:
        """The input's size in bytes when known, and a note shown before the count."""
        self.size = size
        self.note = note
        self.started = self.clock()
        self.rate = None
        self.last = (self.started, 0)

    def text(self, rows: int, position: Optional[int]) -> str:
        line = f"lorvane: {self.note}{self.verb} {rows:,} rows"
        if self.size and position is not None:
            share = min(position, self.size) / self.size
            line += f", {share:.0%}"
            left = self.time_left(min(position, self.size))
            if 0 < share < 1 and left is not None:
                line += f", {clock_text(left)} left"
        return line

    def time_left(self, position: int) -> Optional[float]:
        """Seconds left at the rate of reading, smoothed over the updates (the first batches,
        slowed by starting up, would make the estimate swing), once a second has passed."""
        now = self.clock()
        if self.size is None or self.last is None:
            return None
        then, before = self.last
        if now - then >= MIN_INTERVAL and position > before:
            rate = (position - before) / (now - then)
            self.rate = rate if self.rate is None else SMOOTHING * rate + (1 - SMOOTHING) * self.rate
            self.last = (now, position)
        if not self.rate or now - self.started < MIN_INTERVAL:
            return None
        return (self.size - position) / self.rate

    def update(self, rows: int, position: Optional[int] = None) -> None:
        if self.enabled:
            self.stream.write("\r" + self.text(rows, position) + "\x1b[K")
            self.stream.flush()
            self.shown = True

    def finish(self, text: str) -> None:
        """The summary line, printed whether standard error is a terminal or not."""
        if self.enabled:
            self.stream.write(("\r" if self.shown else "") + f"lorvane: {self.note}{text}\x1b[K\n")
        else:
            self.stream.write(f"lorvane: {self.note}{text}\n")
        self.stream.flush()
