"""Output files under faults: a run stopped by SIGINT, SIGTERM or SIGHUP, or killed with
SIGKILL, leaves nothing behind; without --force a file that appears while the run works is
never replaced, and of two runs racing to the same file one fails with "already exists".
Only a regular file is ever replaced: a named pipe or a device node is written into as it
is, with or without --force. The data is synced before the file gets its name."""

import errno
import os
import signal
import stat
import subprocess
import sys
import threading

import pytest
from cli_processes import GUARD_SECONDS, writing_output

lorvane_cli = pytest.importorskip("lorvane_cli")
from lorvane_cli import output  # noqa: E402
from lorvane_cli.errors import CliError  # noqa: E402
from lorvane_cli.errors import Stopped  # noqa: E402
from lorvane_cli.output import output_file  # noqa: E402
from lorvane_cli.stopping import stop_signals_raise  # noqa: E402

RULES = os.path.join(os.path.dirname(lorvane_cli.__file__), "data", "rules.json")
STATEMENT = b"Date,Narration\n" + b"1,FRESHMART\n" * 3
# The command as a file system without files of no name (O_TMPFILE) runs it.
WITHOUT_ANONYMOUS_FILES = ("import os, sys; del os.O_TMPFILE; from lorvane_cli.main import main; "
                           "sys.exit(main(sys.argv[1:]))")


def command(*args, named=False):
    start = ["-c", WITHOUT_ANONYMOUS_FILES] if named else ["-m", "lorvane_cli"]
    return [sys.executable, *start, *args]


def categorize_into(tmp_path, target, *options, stdout=subprocess.PIPE):
    (tmp_path / "in.csv").write_bytes(STATEMENT)
    return subprocess.run(command("categorize", "in.csv", "--rules", RULES, "-o", str(target), *options),
                          cwd=tmp_path, stdout=stdout, stderr=subprocess.PIPE, timeout=GUARD_SECONDS)


def expected_output(tmp_path):
    (tmp_path / "in.csv").write_bytes(STATEMENT)
    return subprocess.run(command("categorize", "in.csv", "--rules", RULES), cwd=tmp_path,
                          capture_output=True, timeout=GUARD_SECONDS).stdout


@pytest.fixture(params=["anonymous", "named"])
def file_kind(request, monkeypatch):
    """Output files made without a name, or (where the system cannot) under a hidden one."""
    if request.param == "named":
        monkeypatch.delattr(os, "O_TMPFILE", raising=False)
    return request.param


@pytest.mark.parametrize("signal_name, status", [("SIGINT", 130), ("SIGTERM", 143), ("SIGHUP", 129),
                                                 ("SIGKILL", -9)])
@pytest.mark.parametrize("named", [False, True], ids=["anonymous", "named"])
def test_a_stopped_or_killed_run_leaves_no_file(tmp_path, signal_name, status, named):
    # A run started in the background (nohup, `&`) inherits SIGINT ignored, and an
    # interpreter that starts with SIGINT ignored never raises KeyboardInterrupt.
    process = subprocess.Popen(command("categorize", "-", "--rules", RULES, "-o", "out.csv", "--batch-rows", "1",
                                       named=named), cwd=tmp_path, stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        process.stdin.write(b"Date,Narration\n" + b"1,FRESHMART\n" * 1000)
        process.stdin.flush()
        writing_output(process.pid, tmp_path)  # the run is writing and waits for more of the statement
        process.send_signal(getattr(signal, signal_name))
        process.wait(timeout=GUARD_SECONDS)
    finally:
        process.kill()
    assert process.returncode == status
    assert "Traceback" not in process.stderr.read().decode()
    left = os.listdir(tmp_path)
    if signal_name != "SIGKILL" or not named:
        assert left == []
        return
    # Killed with a hidden file of its own: the next run removes it once it is stale.
    assert len(left) == 1 and output.TEMPORARY.match(left[0]) and left[0].startswith(".out.csv.lorvane.")
    os.utime(tmp_path / left[0], (0, 0))
    process = categorize_into(tmp_path, "other.csv")
    assert process.returncode == 0, process.stderr
    assert sorted(os.listdir(tmp_path)) == ["in.csv", "other.csv"]


def test_only_stale_temporaries_of_the_tool_are_removed(tmp_path):
    gone = subprocess.run([sys.executable, "-c", "import os; print(os.getpid())"], capture_output=True,
                          text=True, timeout=GUARD_SECONDS)
    dead, alive = int(gone.stdout), os.getpid()
    names = {
        f".out.csv.lorvane.{dead}.0123abcd.tmp": False,  # stale: removed
        f".out.csv.lorvane.{alive}.0123abcd.tmp": True,  # its run is alive
        f"out.csv.lorvane.{dead}.0123abcd.tmp": True,  # not hidden: not a name the tool makes
        f".out.csv.lorvane.{dead}.0123abcd.csv": True,
        f".out.csv.lorvane.{dead}.xyz.tmp": True,
        ".out.csv.0123abcd.csv": True,
    }
    for name in names:
        (tmp_path / name).write_text("partial")
        os.utime(tmp_path / name, (0, 0))
    fresh = f".new.csv.lorvane.{dead}.89abcdef.tmp"  # written to within the last minute
    (tmp_path / fresh).write_text("partial")
    link = f".link.csv.lorvane.{dead}.89abcdef.tmp"  # a link is never removed, nor what it names
    os.symlink("kept.txt", tmp_path / link)
    (tmp_path / "kept.txt").write_text("kept")
    with output_file(str(tmp_path / "out.csv"), force=False) as stream:
        stream.write(b"x")
    kept = sorted(name for name, keep in names.items() if keep)
    assert sorted(os.listdir(tmp_path)) == sorted(kept + [fresh, link, "kept.txt", "out.csv"])


def test_a_signal_just_after_the_hidden_file_is_made_still_removes_it(tmp_path, monkeypatch, file_kind):
    opened = os.open

    def made_then_signalled(path, flags, *args, **kwargs):
        handle = opened(path, flags, *args, **kwargs)
        if flags & (os.O_CREAT | getattr(os, "O_TMPFILE", 0)):
            os.kill(os.getpid(), signal.SIGTERM)  # handled at the next bytecode
        return handle

    monkeypatch.setattr(os, "open", made_then_signalled)
    with pytest.raises(Stopped), stop_signals_raise():
        with output_file(str(tmp_path / "out.csv"), force=False):
            raise AssertionError("the run goes on after SIGTERM")
    assert os.listdir(tmp_path) == []


def test_a_file_made_meanwhile_is_not_replaced(tmp_path, file_kind):
    target = tmp_path / "out.csv"
    with pytest.raises(CliError, match="already exists; pass --force to overwrite it"):
        with output_file(str(target), force=False) as stream:
            stream.write(b"ours")
            target.write_text("theirs")
    assert target.read_text() == "theirs" and os.listdir(tmp_path) == ["out.csv"]


def test_without_hard_links_the_name_is_claimed_exclusively(tmp_path, monkeypatch):
    def no_links(*args, **kwargs):
        raise OSError(errno.EPERM, "Operation not permitted")

    monkeypatch.delattr(os, "O_TMPFILE", raising=False)  # a file system without hard links has neither
    monkeypatch.setattr(os, "link", no_links)
    target = tmp_path / "out.csv"
    with output_file(str(target), force=False) as stream:
        stream.write(b"ours")
    assert target.read_text() == "ours" and os.listdir(tmp_path) == ["out.csv"]
    target.unlink()
    with pytest.raises(CliError, match="already exists"):
        with output_file(str(target), force=False):
            target.write_text("theirs")
    assert target.read_text() == "theirs" and os.listdir(tmp_path) == ["out.csv"]


@pytest.mark.parametrize("force", [False, True])
def test_data_is_synced_before_the_name_and_the_directory_after(tmp_path, monkeypatch, file_kind, force):
    events = []
    synced, linked, replaced = os.fsync, os.link, os.replace

    def fsync(handle):
        events.append("sync directory" if stat.S_ISDIR(os.fstat(handle).st_mode) else "sync file")
        synced(handle)

    def link(*args, **kwargs):
        events.append("name")
        linked(*args, **kwargs)

    def replace(*args, **kwargs):
        events.append("name")
        replaced(*args, **kwargs)

    monkeypatch.setattr(os, "fsync", fsync)
    monkeypatch.setattr(os, "link", link)
    monkeypatch.setattr(os, "replace", replace)
    target = tmp_path / "out.csv"
    if force:
        target.write_text("old")
        target.chmod(0o640)
    with output_file(str(target), force=force) as stream:
        stream.write(b"new")
        assert events == []
    assert events[0] == "sync file" and events[-1] == "sync directory" and "name" in events[1:-1]
    assert target.read_text() == "new" and os.listdir(tmp_path) == ["out.csv"]
    if force:
        assert stat.S_IMODE(target.stat().st_mode) == 0o640


def read_all(path, into):
    with open(path, "rb") as stream:
        into.append(stream.read())


def make_special(tmp_path, kind):
    """A named pipe or a device node that reads as empty (major 1, minor 3 on Linux),
    made in the test's own folder; a link to it for the "link" kinds."""
    path = tmp_path / "special"
    if kind.endswith("pipe"):
        os.mkfifo(path)
    else:
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
        except PermissionError:
            pytest.skip("making a device node needs root")
    if kind.startswith("link"):
        os.symlink("special", tmp_path / "link")
        return tmp_path / "link"
    return path


@pytest.mark.parametrize("kind", ["pipe", "link to pipe", "device", "link to device"])
@pytest.mark.parametrize("force", [[], ["--force"]], ids=["", "force"])
def test_special_files_are_written_into_not_replaced(tmp_path, kind, force):
    target = make_special(tmp_path, kind)
    mode = os.stat(target).st_mode
    got = []
    reader = threading.Thread(target=read_all, args=(target, got)) if kind.endswith("pipe") else None
    if reader:
        reader.start()
    process = categorize_into(tmp_path, target.name, *force)
    if reader:
        reader.join(GUARD_SECONDS)
    assert process.returncode == 0, process.stderr
    assert os.stat(target).st_mode == mode
    assert os.path.islink(tmp_path / "link") == kind.startswith("link")
    if reader:
        assert got == [expected_output(tmp_path)]


def test_a_full_device_fails_naming_it_and_is_not_replaced(tmp_path):
    try:
        os.mknod(tmp_path / "full", stat.S_IFCHR | 0o666, os.makedev(1, 7))  # always full, on Linux
    except PermissionError:
        pytest.skip("making a device node needs root")
    for force in ([], ["--force"]):
        process = categorize_into(tmp_path, "full", *force)
        assert (process.returncode, process.stderr) == (2, b"lorvane: error: full: No space left on device\n")
        assert stat.S_ISCHR(os.stat(tmp_path / "full").st_mode)


@pytest.mark.parametrize("force", [[], ["--force"]], ids=["", "force"])
def test_the_process_own_standard_output_by_its_proc_link(tmp_path, force):
    process = categorize_into(tmp_path, "/proc/self/fd/1", *force)
    assert (process.returncode, process.stdout) == (0, expected_output(tmp_path))


def test_a_link_to_a_regular_file_replaces_the_file_it_names(tmp_path):
    (tmp_path / "real.csv").write_text("old")
    (tmp_path / "real.csv").chmod(0o600)
    os.symlink("real.csv", tmp_path / "link.csv")
    assert b"link.csv already exists; pass --force" in categorize_into(tmp_path, "link.csv").stderr
    process = categorize_into(tmp_path, "link.csv", "--force")
    assert process.returncode == 0, process.stderr
    assert os.readlink(tmp_path / "link.csv") == "real.csv"
    assert (tmp_path / "real.csv").read_bytes() == expected_output(tmp_path)
    assert stat.S_IMODE((tmp_path / "real.csv").stat().st_mode) == 0o600
    assert sorted(os.listdir(tmp_path)) == ["in.csv", "link.csv", "real.csv"]


def test_a_directory_is_refused(tmp_path):
    (tmp_path / "out").mkdir()
    for force in ([], ["--force"]):
        process = categorize_into(tmp_path, "out", *force)
        assert (process.returncode, process.stderr) == (2, b"lorvane: error: out: is a directory\n")


def test_two_runs_racing_to_one_file(tmp_path):
    statement = tmp_path / "in.csv"
    statement.write_text("Date,Narration\n" + "1,FRESHMART\n" * 20000)
    runs = [subprocess.Popen([sys.executable, "-m", "lorvane_cli", "categorize", "in.csv", "--rules", RULES,
                              "-o", "out.csv"], cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            for _ in range(2)]
    outcomes = sorted((run.wait(timeout=60), run.stderr.read().decode()) for run in runs)
    assert [status for status, _ in outcomes] == [0, 2]
    assert outcomes[1][1] == "lorvane: error: out.csv already exists; pass --force to overwrite it\n"
    single = subprocess.run([sys.executable, "-m", "lorvane_cli", "categorize", "in.csv", "--rules", RULES],
                            cwd=tmp_path, capture_output=True, timeout=60)
    assert (tmp_path / "out.csv").read_bytes() == single.stdout
    assert sorted(os.listdir(tmp_path)) == ["in.csv", "out.csv"]

