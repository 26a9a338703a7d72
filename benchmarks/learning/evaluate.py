"""How well learned rules label rows they were not learned from, against three baselines.

    python benchmarks/learning/evaluate.py [--folds 5] [--markdown]

For every labelled history of histories.py: learn on the first 70 % of the rows by date
and label the other 30 % (the time split), and learn on 4 of 5 parts and label the fifth,
five times (rows dealt into 5 parts at random, seeded). The figure is the share of the
rows labelled that get their own category; a row left without a label counts as wrong.

- `lorvane derive` + `lorvane categorize`, both with their default options: the command
  is run on CSV files, learning from date, narration, category and merchant, and
  labelling a statement of date and narration (AFTER).
- the same with `lorvane derive --one-word`, the module's one word per pair (BEFORE).
- most frequent category per exact narration; per exact payee (a row whose narration or
  payee was not seen is left without a label);
- word n-grams (1-3) + linear SVM (scikit-learn; `pip install 'lorvane[bench]'`).
"""

import argparse
import collections
import csv
import os
import pathlib
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import histories  # noqa: E402


def write(path, header, rows):
    with open(path, "w", encoding="utf-8", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(header)
        writer.writerows(rows)


def lorvane_rules(train, test, folder, options):
    """The category `lorvane categorize` gives each test row, with rules from `lorvane derive`."""
    write(os.path.join(folder, "train.csv"), ["date", "narration", "category", "merchant"],
          [(date.isoformat(), narration, category, merchant) for date, narration, _, category, merchant in train])
    write(os.path.join(folder, "test.csv"), ["date", "narration"],
          [(date.isoformat(), narration) for date, narration, *_ in test])
    command = [sys.executable, "-m", "lorvane_cli"]
    subprocess.run(command + ["derive", "train.csv", "-o", "rules.json", "--force", *options], cwd=folder,
                   check=True)
    subprocess.run(command + ["categorize", "test.csv", "--rules", "rules.json", "-o", "out.csv", "--force"],
                   cwd=folder, check=True, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "out.csv"), encoding="utf-8", newline="") as labelled:
        return [row[2] or None for row in list(csv.reader(labelled))[1:]]


def memory(field):
    def predict(train, test, _folder):
        seen = collections.defaultdict(collections.Counter)
        for row in train:
            seen[row[field]][row[3]] += 1
        return [seen[row[field]].most_common(1)[0][0] if row[field] in seen else None for row in test]
    return predict


def svm(train, test, _folder):
    from sklearn.feature_extraction.text import TfidfVectorizer
    from sklearn.svm import LinearSVC

    if len({row[3] for row in train}) < 2:
        return [train[0][3]] * len(test)
    vectorizer = TfidfVectorizer(ngram_range=(1, 3), lowercase=True, token_pattern=r"(?u)\b\w+\b")
    model = LinearSVC()
    model.fit(vectorizer.fit_transform([row[1] for row in train]), [row[3] for row in train])
    return list(model.predict(vectorizer.transform([row[1] for row in test])))


METHODS = [
    ("`lorvane derive` + `lorvane categorize` (AFTER: the learner)", lambda tr, te, f: lorvane_rules(tr, te, f, [])),
    ("`lorvane derive --one-word` + `lorvane categorize` (BEFORE)",
     lambda tr, te, f: lorvane_rules(tr, te, f, ["--one-word"])),
    ("most frequent label per exact narration", memory(1)),
    ("most frequent label per exact payee", memory(2)),
    ("word n-grams (1-3) + linear SVM", svm),
]


def right(predicted, test):
    return sum(label == row[3] for label, row in zip(predicted, test))


def evaluate(rows, method, folds, folder):
    cut = len(rows) * 7 // 10
    split = right(method(rows[:cut], rows[cut:], folder), rows[cut:]) / (len(rows) - cut)
    order = list(range(len(rows)))
    random.Random(5).shuffle(order)
    correct = 0
    for part in range(folds):
        held = set(order[part::folds])
        train = [row for number, row in enumerate(rows) if number not in held]
        test = [row for number, row in enumerate(rows) if number in held]
        correct += right(method(train, test, folder), test)
    return split, correct / len(rows)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folds", type=int, default=5)
    parser.add_argument("--only", metavar="NAME", action="append", help="only this history (repeatable)")
    parser.add_argument("--without-svm", action="store_true", help="leave the SVM out (no scikit-learn)")
    args = parser.parse_args(argv)
    data = [(name, rows) for name, rows in histories.histories() if not args.only or name in args.only]
    methods = METHODS[:-1] if args.without_svm else METHODS
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        for label, method in methods:
            for name, rows in data:
                results[label, name] = evaluate(rows, method, args.folds, folder)
    names = [name for name, _ in data]
    print("| method | " + " | ".join(f"{name} ({len(rows):,} rows) 70/30 · {args.folds} folds"
                                      for name, rows in data) + " |")
    print("|---|" + "---|" * len(names))
    for label, _ in methods:
        print(f"| {label} | " + " | ".join("%.1f %% · %.1f %%" % (100 * results[label, name][0],
                                                                 100 * results[label, name][1])
                                           for name in names) + " |")
    return results


if __name__ == "__main__":
    main()
