"""Helpers for tests that stop or kill a running `lorvane` command at a known point."""

import os
import time

GUARD_SECONDS = 120


def wait_for(condition, what, seconds=GUARD_SECONDS):
    """Polls `condition` until it holds; the deadline only guards against a hang."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.01)


def files_open_in(pid, directory):
    """The files that process `pid` holds open in `directory` (a file without a name shows
    as its directory's path with a number, "(deleted)")."""
    prefix = os.path.realpath(directory) + os.sep
    found = []
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return found
    for name in names:
        try:
            target = os.readlink(f"/proc/{pid}/fd/{name}")
        except OSError:
            continue
        if target.startswith(prefix):
            found.append(target)
    return found


def writing_output(pid, directory):
    """Waits until the command `pid` has its output file open in `directory`."""
    return wait_for(lambda: files_open_in(pid, directory), "the run to start writing")


def rejected(process):
    """The problem a run refused its input with: exit status 2 and one line, no traceback."""
    assert process.returncode == 2, (process.stdout, process.stderr)
    line = process.stderr.decode()
    assert line.count("\n") == 1 and line.startswith("lorvane: error: ") and "Traceback" not in line
    return line[len("lorvane: error: "):-1]


class Terminal:
    """A stream that says it is a terminal and keeps what is written to it."""

    def __init__(self):
        self.text = ""

    def isatty(self):
        return True

    def write(self, text):
        self.text += text

    def flush(self):
        pass
