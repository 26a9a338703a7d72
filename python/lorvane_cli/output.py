"""Output destinations: standard output, a special file written into as it is, or a
regular file that is written whole or not at all and never overwritten by accident.

Only a regular file is ever replaced (through a symbolic link, the file it names). A named
pipe, a device or a terminal is opened and written into as it is, with or without --force,
and needs no --force: replacing it would destroy what the user pointed at.

A regular file is made without a name (O_TMPFILE) and given one only when the command has
finished and its data is on the disk (fsync), so a run that fails, is stopped or is killed
with SIGKILL leaves nothing behind. Where the system cannot make a file without a name, it
is written under a hidden name of its own beside the target, and a later run removes such
files whose run is gone. Once named, the directory is synced too, so that the name
survives a power loss. Without --force the name is given by a hard link, which fails when
the target exists, so of two runs racing to the same target one fails with "already
exists"; with --force the finished file replaces the target atomically.
"""

from __future__ import annotations

import contextlib
import errno
import io
import os
import re
import secrets
import stat
import sys
import time
from typing import IO, Iterator, NamedTuple, Optional

from lorvane_cli.errors import CliError
from lorvane_cli.stopping import held

# A hidden file of a run, beside its target: .NAME.lorvane.PID.RANDOM.tmp
TEMPORARY = re.compile(r"\..+\.lorvane\.([0-9]+)\.[0-9a-f]{8}\.tmp\Z", re.DOTALL)
# A hidden file left by a run that is gone is removed once it is this old, in seconds.
STALE_SECONDS = 60.0
# Errors of an open with O_TMPFILE where the system or the file system lacks it.
NO_ANONYMOUS_FILES = (errno.EOPNOTSUPP, errno.ENOTSUP, errno.EISDIR, errno.EINVAL)
# Errors of a hard link where the file system has none.
NO_HARD_LINKS = (errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.EXDEV, errno.EMLINK)


def exists_text(path: str) -> str:
    return f"{path} already exists; pass --force to overwrite it"


class Target(NamedTuple):
    """Where output to a path goes: `special` is written into as it is; otherwise a regular
    file at `path` (a link's target) is made, replacing one if `replace`."""

    path: str
    special: bool
    replace: bool


def output_target(path: str, force: bool) -> Target:
    """What writing to `path` means; fails when it would overwrite without --force."""
    try:
        status = os.stat(path)
    except FileNotFoundError:
        if os.path.lexists(path):  # a link to nothing: the link is what would be replaced
            if not force:
                raise CliError(exists_text(path)) from None
            return Target(path, False, True)
        return Target(path, False, False)
    except OSError as error:
        raise CliError(f"{path}: {error.strerror or error}") from None
    if stat.S_ISDIR(status.st_mode):
        raise CliError(f"{path}: is a directory")
    if not stat.S_ISREG(status.st_mode):
        return Target(path, True, False)
    if not force:
        raise CliError(exists_text(path))
    return Target(os.path.realpath(path), False, True)


def refuse_existing(path: str, force: bool) -> None:
    """Fails when writing to `path` would overwrite a file the user did not ask to replace."""
    output_target(path, force)


def file_mode(path: str) -> int:
    """The permissions of the file being replaced, else those a new file gets by the umask."""
    try:
        return os.stat(path).st_mode & 0o7777
    except OSError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


def process_gone(pid: int) -> bool:
    if pid == os.getpid():
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    except OSError:
        return False  # it exists, as another user's process
    return False


def remove_stale_temporaries(directory: str) -> None:
    """Removes hidden files of runs killed before they could (SIGKILL, power loss): only
    regular files of this user named as this tool names them, whose process is gone and
    which nothing has written to for STALE_SECONDS."""
    try:
        names = [name for name in os.listdir(directory) if ".lorvane." in name]
    except OSError:
        return
    now = time.time()
    for name in names:
        match = TEMPORARY.match(name)
        if match is None or not process_gone(int(match.group(1))):
            continue
        path = os.path.join(directory, name)
        with contextlib.suppress(OSError):
            status = os.lstat(path)
            if (stat.S_ISREG(status.st_mode) and status.st_uid == os.geteuid()
                    and now - status.st_mtime > STALE_SECONDS):
                os.unlink(path)


def temporary_name(directory: str, path: str) -> str:
    return os.path.join(directory, f".{os.path.basename(path)}.lorvane.{os.getpid()}.{secrets.token_hex(4)}.tmp")


def sync_directory(directory: str) -> None:
    try:
        handle = os.open(directory, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
    except OSError:
        return
    try:
        with contextlib.suppress(OSError):  # some file systems cannot sync a directory
            os.fsync(handle)
    finally:
        os.close(handle)


class NewFile:
    """A regular file being written for `target`: without a name until `commit` names it."""

    def __init__(self, target: Target, shown: str) -> None:
        self.target = target
        self.shown = shown
        self.directory = os.path.dirname(os.path.abspath(target.path))
        self.name: Optional[str] = None  # the hidden name, when the file has one
        self.handle = -1

    def create(self) -> None:
        """Makes the file: without a name where the system can, else under a hidden one."""
        target = self.target
        mode = file_mode(target.path)
        remove_stale_temporaries(self.directory)
        flags = os.O_WRONLY | getattr(os, "O_CLOEXEC", 0)
        anonymous = getattr(os, "O_TMPFILE", 0)
        if anonymous and os.path.isdir("/proc/self/fd"):
            try:
                self.handle = os.open(self.directory, flags | anonymous, mode)
            except OSError as error:
                if error.errno not in NO_ANONYMOUS_FILES:
                    self.failed(error)
        if self.handle < 0:
            with held():  # the file is made and its name kept before a signal may end the run
                name = temporary_name(self.directory, target.path)
                try:
                    self.handle = os.open(name, flags | os.O_CREAT | os.O_EXCL, 0o600)
                except OSError as error:
                    self.failed(error)
                self.name = name
        with contextlib.suppress(OSError):
            os.fchmod(self.handle, mode)

    def failed(self, error: OSError) -> None:
        raise CliError(f"{self.shown}: cannot write there: {error.strerror or error}") from None

    def commit(self) -> None:
        """Puts the finished file's data on the disk, then gives it the target's name."""
        os.fsync(self.handle)
        with held():
            if self.name is None:
                self.name_anonymous()
            elif self.target.replace:
                os.replace(self.name, self.target.path)
                self.name = None
            else:
                self.link_named()
        sync_directory(self.directory)

    def name_anonymous(self) -> None:
        # linkat() of the descriptor's /proc link, following it: the file gets a name.
        descriptors = os.open("/proc/self/fd", os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
        try:
            def link(name: str) -> None:
                os.link(str(self.handle), name, src_dir_fd=descriptors, follow_symlinks=True)

            if not self.target.replace:
                try:
                    link(self.target.path)
                    return
                except FileExistsError:
                    raise CliError(exists_text(self.shown)) from None
            name = temporary_name(self.directory, self.target.path)
            link(name)
            self.name = name
            os.replace(name, self.target.path)
            self.name = None
        finally:
            os.close(descriptors)

    def link_named(self) -> None:
        assert self.name is not None
        try:
            os.link(self.name, self.target.path)
        except FileExistsError:
            raise CliError(exists_text(self.shown)) from None
        except OSError as error:
            if error.errno not in NO_HARD_LINKS:
                raise
            # No hard links here: claim the name first, then replace what is ours.
            try:
                os.close(os.open(self.target.path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600))
            except FileExistsError:
                raise CliError(exists_text(self.shown)) from None
            os.replace(self.name, self.target.path)
            self.name = None
            return
        os.unlink(self.name)
        self.name = None

    def discard(self) -> None:
        if self.name is not None:
            with contextlib.suppress(OSError):
                os.unlink(self.name)
            self.name = None
        if self.handle >= 0:
            os.close(self.handle)
            self.handle = -1


def open_special(path: str) -> Optional[int]:
    """A descriptor open for writing on the special file at `path`, or None when a regular
    file has taken its place meanwhile."""
    flags = os.O_WRONLY | getattr(os, "O_NOCTTY", 0) | getattr(os, "O_CLOEXEC", 0)
    try:
        handle = os.open(path, flags)
    except OSError as error:
        raise CliError(f"{path}: cannot write there: {error.strerror or error}") from None
    if stat.S_ISREG(os.fstat(handle).st_mode):
        os.close(handle)
        return None
    return handle


# Errors of writing that are the destination's, not the tool's: named with the path.
FULL = (errno.ENOSPC, errno.EDQUOT, errno.EFBIG)


@contextlib.contextmanager
def named_errors(path: str) -> Iterator[None]:
    try:
        yield
    except OSError as error:
        if error.errno not in FULL:
            raise
        raise CliError(f"{path}: {error.strerror}") from None


@contextlib.contextmanager
def output_file(path: str, force: bool) -> Iterator[IO[bytes]]:
    """A binary stream whose bytes end up at `path`: written into a special file as it is,
    or making a regular file whole when the block succeeds, and nothing when it fails."""
    target = output_target(path, force)
    if target.special:
        handle = open_special(path)
        if handle is not None:
            with named_errors(path), open(handle, "wb", closefd=True) as stream:
                yield stream
            return
        target = output_target(path, force)  # a regular file took its place meanwhile
        if target.special:
            raise CliError(f"{path}: changed while being opened")
    new = NewFile(target, path)
    try:
        new.create()
        with named_errors(path):
            with open(new.handle, "wb", closefd=False) as stream:
                yield stream
            new.commit()
    finally:
        new.discard()


@contextlib.contextmanager
def output_text(path: Optional[str], force: bool, newline: Optional[str] = None,
                encoding: str = "utf-8") -> Iterator[IO[str]]:
    """Standard output when `path` is None or "-", else `path` as `output_file` writes it."""
    if path is None or path == "-":
        buffer = getattr(sys.stdout, "buffer", None)
        if buffer is None:  # a stream replaced by text-only one (tests, embedding)
            yield sys.stdout
            sys.stdout.flush()
            return
        sys.stdout.flush()
        stream = io.TextIOWrapper(buffer, encoding=encoding, newline=newline)
        try:
            yield stream
        finally:
            stream.flush()
            stream.detach()
        return
    with output_file(path, force) as raw:
        text = io.TextIOWrapper(raw, encoding=encoding, newline=newline)
        try:
            yield text
            text.flush()
        finally:
            text.detach()
