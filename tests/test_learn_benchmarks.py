"""The learner's evaluation and speed benchmarks at a tiny size: the histories are what
they claim to be, and the runners run. No figure is checked against a target."""

import os
import subprocess
import sys

import pytest

LEARNING = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "benchmarks", "learning")
sys.path.insert(0, LEARNING)

import evaluate  # noqa: E402
import histories  # noqa: E402


def test_histories_are_dated_labelled_and_hold_the_hard_cases():
    found = dict(histories.histories())
    assert set(found) == {"us", "uk", "india", "fr", "de"}
    for rows in found.values():
        assert 300 <= len(rows) <= 5000
        assert [row[0] for row in rows] == sorted(row[0] for row in rows)
        assert all(row[1] and row[2] and row[3] and row[4] for row in rows)
    narrations = {row[1] for rows in found.values() for row in rows}
    assert {"PC", "NB", "E.D.F.", "C", "Cash Retrait distributeur"} <= narrations
    amazon = {row[3] for row in found["us"] if row[4] == "Amazon"}
    assert amazon == {"Shopping", "Books"}


def test_evaluation_runs_and_the_learner_beats_its_predecessor(capsys):
    results = evaluate.main(["--only", "de", "--folds", "2", "--without-svm"])
    assert "| most frequent label per exact payee |" in capsys.readouterr().out
    after, before = (results[label, "de"] for label, _ in evaluate.METHODS[:2])
    assert after[0] > before[0] and after[1] > before[1]


def test_speed_runner(tmp_path):
    process = subprocess.run([sys.executable, os.path.join(LEARNING, "speed.py"), "--rows", "3000",
                              "--keep", str(tmp_path / "l.csv")], capture_output=True, text=True, timeout=300)
    assert process.returncode == 0, process.stderr
    assert "the learner:" in process.stdout and "x the file's size at its peak" in process.stdout


def test_svm_baseline_labels_every_row():
    pytest.importorskip("sklearn")
    rows = histories.history("de", histories.GERMANY, 300, 1)
    predicted = evaluate.svm(rows[:200], rows[200:], None)
    assert len(predicted) == 100 and evaluate.right(predicted, rows[200:]) > 50
