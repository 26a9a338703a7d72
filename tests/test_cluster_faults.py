"""The command on a cluster that loses workers: a lost worker's share is done again by the
workers left, so the output is byte for byte the single-process output; with every worker
gone the run fails in one line, exit 2, leaving no file. The statement comes through a
pipe, so each fault lands at a known point of the run: after the first runs' results are
held by the workers and before the rest of the statement is read."""

import contextlib
import csv
import io
import json
import os
import signal
import socket
import subprocess
import sys
import threading

import pytest
from cli_processes import GUARD_SECONDS, wait_for, writing_output

lorvane_cli = pytest.importorskip("lorvane_cli")
distributed = pytest.importorskip("distributed")

DATA = os.path.join(os.path.dirname(lorvane_cli.__file__), "data")
RULES = os.path.join(DATA, "rules.json")


def statement_text(rows):
    with open(os.path.join(DATA, "statement.csv"), newline="", encoding="utf-8") as stream:
        sample = list(csv.reader(stream))
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\r\n")
    writer.writerow(sample[0])
    for number in range(rows):
        row = list(sample[1 + number % (len(sample) - 1)])
        row[1] = f"{row[1]} {number}"
        writer.writerow(row)
    return out.getvalue()


@pytest.fixture
def scheduler():
    """A scheduler on loopback with two worker processes of its own, without nannies, so
    that a killed worker stays dead."""
    with distributed.LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  scheduler_kwargs={"dashboard": False}, silence_logs=50) as cluster:
        address = cluster.scheduler_address
        workers = [subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--no-nanny",
             "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for _ in range(2)]
        try:
            with distributed.Client(address, set_as_default=False) as client:
                wait_for(lambda: len(client.nthreads()) == 2, "two workers")
                yield client, address
        finally:
            for worker in workers:
                worker.kill()
                worker.wait()


def chunk_holders(client):
    """The workers holding the result of a categorised run."""
    return {worker for key, holders in client.who_has().items() if "categorize_chunk" in str(key)
            for worker in holders}


def start_command(tmp_path, address, out, *options):
    rules = tmp_path / "rules.json"
    with open(os.path.join(DATA, "rules.json"), encoding="utf-8") as stream:
        rules.write_text(stream.read())
    return subprocess.Popen(
        [sys.executable, "-m", "lorvane_cli", "categorize", "-", "--rules", str(rules), "-o", str(out),
         "--scheduler", address, "--batch-rows", "100", *options],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def single_process(tmp_path, text):
    out = tmp_path / "alone.csv"
    process = subprocess.run(
        [sys.executable, "-m", "lorvane_cli", "categorize", "-", "--rules",
         os.path.join(DATA, "rules.json"), "-o", str(out)],
        input=text.encode(), capture_output=True, timeout=GUARD_SECONDS)
    assert process.returncode == 0, process.stderr
    return out.read_bytes(), process.stderr


def kill(client, addresses):
    pids = client.run(os.getpid, workers=list(addresses))
    for pid in pids.values():
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: not set(addresses) & set(client.nthreads()), "the scheduler to notice")


def test_a_killed_worker_changes_nothing(scheduler, tmp_path):
    client, address = scheduler
    text = statement_text(3000)
    head, tail = text[:len(text) // 3], text[len(text) // 3:]
    out = tmp_path / "out.csv"
    command = start_command(tmp_path, address, out)
    try:
        command.stdin.write(head.encode())
        command.stdin.flush()
        holders = wait_for(lambda: chunk_holders(client), "a categorised run held by a worker")
        kill(client, [sorted(holders)[0]])
        stdout, stderr = command.communicate(tail.encode(), timeout=GUARD_SECONDS)
    finally:
        command.kill()
    assert (command.returncode, stdout) == (0, b""), stderr
    assert (out.read_bytes(), stderr) == single_process(tmp_path, text)


def test_every_worker_gone_fails_in_one_line(scheduler, tmp_path):
    client, address = scheduler
    text = statement_text(3000)
    out = tmp_path / "out.csv"
    command = start_command(tmp_path, address, out, "--connect-timeout", "1")
    try:
        command.stdin.write(text[:len(text) // 3].encode())
        command.stdin.flush()
        wait_for(lambda: chunk_holders(client), "a categorised run held by a worker")
        kill(client, list(client.nthreads()))
        stdout, stderr = command.communicate(text[len(text) // 3:].encode(), timeout=GUARD_SECONDS)
    finally:
        command.kill()
    assert (command.returncode, stdout) == (2, b"")
    assert stderr.decode() == ("lorvane: error: every Dask worker is gone: none has been connected "
                               "for 1 s; no output was written\n")
    assert os.listdir(tmp_path) == ["rules.json"]


def test_local_workers_killed_with_their_resource_tracker(tmp_path):
    """--workers: the nannies start new workers; nothing is printed, not even by the
    resource tracker that is started again."""
    psutil = pytest.importorskip("psutil")
    text = statement_text(3000)
    out = tmp_path / "out.csv"
    command = subprocess.Popen(
        [sys.executable, "-m", "lorvane_cli", "categorize", "-", "--rules", os.path.join(DATA, "rules.json"),
         "-o", str(out), "--workers", "2", "--batch-rows", "100"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        command.stdin.write(text[:len(text) // 3].encode())
        command.stdin.flush()
        # The output file is made once the cluster is up and the runs are going out.
        writing_output(command.pid, tmp_path)
        children = psutil.Process(command.pid).children(recursive=True)
        assert sum("--multiprocessing-fork" in " ".join(child.cmdline()) for child in children) == 2
        for child in children:
            child.kill()
        stdout, stderr = command.communicate(text[len(text) // 3:].encode(), timeout=GUARD_SECONDS)
    finally:
        command.kill()
    assert (command.returncode, stdout) == (0, b""), stderr
    assert (out.read_bytes(), stderr) == single_process(tmp_path, text)


# ---- starting: the scheduler's port, the workers, standard error ---------------------------

def fake_port(server, answer):
    """Accepts connections on `server`: `answer` is written to each and the connection
    closed, or with None nothing is ever said."""
    server.listen()
    while True:
        try:
            connection, _ = server.accept()
        except OSError:
            return
        if answer is None:
            HELD.append(connection)
            continue
        with connection:
            connection.sendall(answer)


HELD = []


@pytest.mark.parametrize("answer, why", [
    (None, "the port accepts connections, but nothing answers there"),
    # a web server answering a request it cannot read
    (b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
     "something else listens there: it does not speak Dask's protocol"),
])
def test_a_port_that_is_no_scheduler_fails_within_the_timeout(tmp_path, answer, why):
    with socket.socket() as server:
        server.bind(("127.0.0.1", 0))
        address = "tcp://127.0.0.1:%d" % server.getsockname()[1]
        threading.Thread(target=fake_port, args=(server, answer), daemon=True).start()
        (tmp_path / "in.csv").write_text("Date,Narration\n1,FRESHMART\n")
        process = subprocess.run(
            [sys.executable, "-m", "lorvane_cli", "categorize", "in.csv", "--rules", RULES, "-o", "out.csv",
             "--scheduler", address, "--connect-timeout", "1"],
            cwd=tmp_path, capture_output=True, timeout=GUARD_SECONDS)
    for connection in HELD:
        connection.close()
    assert (process.returncode, process.stdout) == (2, b"")
    assert process.stderr.decode() == f"lorvane: error: no Dask scheduler answered at {address} within 1 s ({why})\n"
    assert sorted(os.listdir(tmp_path)) == ["in.csv"]


def worker_processes(pid):
    psutil = pytest.importorskip("psutil")
    found = []
    for child in psutil.Process(pid).children(recursive=True):
        try:
            if "--multiprocessing-fork" in " ".join(child.cmdline()):
                found.append(child)
        except psutil.Error:
            continue
    return found


# A run that must go on waits for its healthy worker: long enough for a busy machine.
@pytest.mark.parametrize("workers, signal_name, timeout, status", [
    (2, "SIGKILL", 12, 0), (2, "SIGSTOP", 12, 0), (1, "SIGSTOP", 2, 2),
])
def test_a_worker_lost_or_stuck_while_starting(tmp_path, workers, signal_name, timeout, status):
    """The run goes on with the workers that started, or fails in one line when none did."""
    text = statement_text(300)
    out = tmp_path / "out.csv"
    command = subprocess.Popen(
        [sys.executable, "-m", "lorvane_cli", "categorize", "-", "--rules", RULES, "-o", str(out),
         "--workers", str(workers), "--connect-timeout", str(timeout)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    victim = None
    try:
        command.stdin.write(text[:12000].encode())  # the header is read before the cluster starts
        command.stdin.flush()
        victim = wait_for(lambda: worker_processes(command.pid), "a worker process")[0]
        victim.send_signal(getattr(signal, signal_name))
        stdout, stderr = command.communicate(text[12000:].encode(), timeout=GUARD_SECONDS)
    finally:
        command.kill()
        if victim is not None and signal_name == "SIGSTOP":
            with contextlib.suppress(Exception):
                victim.kill()
    assert (command.returncode, stdout) == (status, b"")
    if status == 0:
        assert (out.read_bytes(), stderr) == single_process(tmp_path, text)
    else:
        assert stderr == (b"lorvane: error: no Dask worker started within 2 s (--connect-timeout); "
                          b"no output was written\n")
        assert not out.exists()


def test_a_failed_run_on_local_workers_always_says_why(tmp_path):
    (tmp_path / "in.csv").write_text(statement_text(40) + "1,FRESHMART,2,3,4,5,6,7,8\n")
    for _ in range(3):
        process = subprocess.run(
            [sys.executable, "-m", "lorvane_cli", "categorize", "in.csv", "--rules", RULES, "-o", "out.csv",
             "--workers", "2", "--batch-rows", "5"], cwd=tmp_path, capture_output=True, timeout=GUARD_SECONDS)
        assert process.returncode == 2
        assert process.stderr.startswith(b"lorvane: error: in.csv: line 42: expected ")
        assert process.stderr.count(b"\n") == 1


def test_standard_error_is_never_swapped(monkeypatch):
    from lorvane_cli.cluster import dask_client

    swapped = []
    duplicate = os.dup2

    def dup2(source, target, *args, **kwargs):
        if target == 2:
            swapped.append(source)
        return duplicate(source, target, *args, **kwargs)

    monkeypatch.setattr(os, "dup2", dup2)
    with dask_client(1, None, 30) as workers:
        assert len(workers.client.nthreads()) == 1
    assert swapped == []
