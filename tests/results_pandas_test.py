"""results.txt as other programs load it.

Runs the built lsqfit on a few data files, each in a fresh directory, and loads each
results.txt three ways:

- pandas with its defaults: every bytes cell stays the exact text of the file;
- pandas as the README reads it, and Python's csv module with float(): every value is
  exactly the double that its bytes denote.

The bytes are decoded here on their own, with exact rational arithmetic, and checked
against the least-squares fit of the points computed exactly: equal for points on an
exact line (every step of the program is exact there), within a small relative
tolerance otherwise.

Usage: results_pandas_test.py PATH_TO_LSQFIT [unittest options]
"""

import csv
import re
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction
from pathlib import Path

import pandas as pd

LSQFIT = None  # set from the command line

QUANTITIES = ["N", "a", "b", "SumR2", "So2", "Sa2", "Sb2"]
HEADER = "quantity,value,bytes"
BYTES_CELL = re.compile(r"[0-9A-F]{2}( [0-9A-F]{2}){5}")

EXPONENT_BIAS = 129
FRACTION_BITS = 39
SIGN_BIT = 0x80

# Safety bound on one run; it only keeps the suite from hanging.
RUN_TIMEOUT_SECONDS = 60

# How far a result of the program's 40-bit arithmetic may lie from the exact fit of
# well-conditioned points: a few hundred units in the last place.
ROUNDED_TOLERANCE = Fraction(1, 10**9)


def decode_bytes(cell):
    """The exact value of a bytes cell: byte 0 the exponent biased by 129 (0 is zero),
    bytes 1 to 4 fraction bits 0 to 31, byte 5 fraction bits 32 to 38 and the sign."""
    raw = bytes.fromhex(cell)
    if raw[0] == 0:
        return Fraction(0)
    fraction = int.from_bytes(raw[1:5], "little") | (raw[5] & ~SIGN_BIT) << 32
    magnitude = (1 + Fraction(fraction, 2**FRACTION_BITS)) * Fraction(2) ** (raw[0] - EXPONENT_BIAS)
    return -magnitude if raw[5] & SIGN_BIT else magnitude


def exact_fit(ys, xs):
    """The quantities of the least-squares line through the points, in exact rational
    arithmetic, by name."""
    n = len(xs)
    sum_x, sum_y = sum(xs), sum(ys)
    sum_x2 = sum(x * x for x in xs)
    sum_xy = sum(x * y for x, y in zip(xs, ys))
    det = n * sum_x2 - sum_x * sum_x
    a = (sum_y * sum_x2 - sum_x * sum_xy) / det
    b = (n * sum_xy - sum_x * sum_y) / det
    sum_r2 = sum((y - a - b * x) ** 2 for x, y in zip(xs, ys))
    so2 = sum_r2 / (n - 2)
    return {"a": a, "b": b, "SumR2": sum_r2, "So2": so2, "Sa2": so2 * sum_x2 / det, "Sb2": n * so2 / det}


class Case:
    """A data file and how close the program's results must come to the exact fit."""

    def __init__(self, name, ys, xs, tolerance, line_end="\r\n", separator=" "):
        """The count's line, then the values of Y and of X on a line each."""
        self.name = name
        self.ys = ys
        self.xs = xs
        self.tolerance = tolerance
        self.data = (f"{len(xs)}{line_end}" + separator.join(ys) + line_end
                     + separator.join(xs) + line_end).encode("ascii")

    def expected(self):
        """The exact fit of the points as the decimal texts denote them."""
        return exact_fit([Fraction(y) for y in self.ys], [Fraction(x) for x in self.xs])


CASES = [
    Case("exact line through the origin", ["2", "4", "6"], ["1", "2", "3"], 0),
    Case("all values of Y zero", ["0", "0", "0"], ["1", "2", "3"], 0),
    Case("negative slope", ["9", "7", "5", "3", "1"], ["1", "2", "3", "4", "5"], 0),
    Case("exact line with a fractional slope", ["0.5", "1", "1.5", "2"], ["1", "2", "3", "4"], 0,
         line_end="\r"),
    Case("the four-point example", ["3", "5", "6", "9"], ["1", "2", "3", "4"], ROUNDED_TOLERANCE),
    Case("awkward values",
         ["-1234.5678901", "3.14159265358979", "2.5e-3", "-0.000987654321", "77777.777", "1E-30"],
         ["0.1", "-2.75", "1e2", "3.3333333333", "-0.0625", "12"],
         ROUNDED_TOLERANCE, separator="\t"),
]


def run_lsqfit(case, directory):
    """Runs lsqfit on the case's data.txt in the directory; returns results.txt's bytes."""
    (directory / "data.txt").write_bytes(case.data)
    run = subprocess.run([LSQFIT], cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         timeout=RUN_TIMEOUT_SECONDS, check=False)
    if run.returncode != 0:
        raise AssertionError(f"lsqfit ended with {run.returncode}: {run.stdout[-80:]!r}")
    return (directory / "results.txt").read_bytes()


def read_readme_way(path):
    """results.txt read as the README says."""
    return pd.read_csv(path, float_precision="round_trip", dtype={"bytes": str}, keep_default_na=False)


class ResultsTableTest(unittest.TestCase):
    def check_case(self, case):
        """Runs the case and checks its results.txt as text, by pandas both ways and by csv."""
        with tempfile.TemporaryDirectory() as name:
            directory = Path(name)
            raw = run_lsqfit(case, directory)
            path = directory / "results.txt"

            # The text itself: CR LF lines, the header, one row per quantity.
            text = raw.decode("ascii")
            self.assertTrue(text.endswith("\r\n"))
            lines = text[:-2].split("\r\n")
            self.assertEqual(lines[0], HEADER)
            rows = [line.split(",") for line in lines[1:]]
            self.assertEqual([row[0] for row in rows], QUANTITIES)
            self.assertEqual(rows[0], ["N", str(len(case.xs)), ""])
            cells = [row[2] for row in rows[1:]]
            for cell in cells:
                self.assertRegex(cell, BYTES_CELL)
                self.assertEqual(len(cell), len("00 00 00 00 00 00"))

            # The bytes denote the fit's results.
            expected = case.expected()
            for quantity, cell in zip(QUANTITIES[1:], cells):
                exact = decode_bytes(cell)
                error = abs(exact - expected[quantity])
                self.assertLessEqual(error, case.tolerance * abs(expected[quantity]),
                                     f"{quantity}: {cell} is {float(exact)!r}, "
                                     f"the exact fit gives {float(expected[quantity])!r}")

            # pandas' defaults keep every bytes cell as the text of the file.
            default = pd.read_csv(path)
            self.assertEqual(list(default.columns), HEADER.split(","))
            self.assertEqual(default["bytes"].dtype, object)
            self.assertTrue(pd.isna(default["bytes"][0]))  # N's empty cell
            self.assertEqual(list(default["bytes"][1:]), cells)

            # The README's read: every value exactly the double its bytes denote.
            table = read_readme_way(path)
            self.assertEqual(list(table["quantity"]), QUANTITIES)
            self.assertIn(table["value"].dtype.kind, "if")  # integers when every value is one
            self.assertEqual(list(table["bytes"]), [""] + cells)
            self.assertEqual(table["value"][0], len(case.xs))
            for quantity, value, cell in zip(QUANTITIES[1:], table["value"][1:], cells):
                exact = decode_bytes(cell)
                self.assertEqual(float(exact), value, quantity)
                self.assertEqual(Fraction(float(value)), exact, quantity)

            # Python's csv module and float(): the same.
            with open(path, newline="", encoding="ascii") as file:
                records = list(csv.DictReader(file))
            self.assertEqual([r["bytes"] for r in records], [""] + cells)
            for record in records[1:]:
                self.assertEqual(Fraction(float(record["value"])), decode_bytes(record["bytes"]),
                                 record["quantity"])

    def test_cases(self):
        """Every case, each reported on its own."""
        for case in CASES:
            with self.subTest(case.name):
                self.check_case(case)


class DecodeTest(unittest.TestCase):
    """The decoder itself, on bit patterns derived by hand."""

    def test_patterns(self):
        """Zero, signs, exponents and both ends of the range."""
        table = [
            ("00 00 00 00 00 00", Fraction(0)),
            ("81 00 00 00 00 00", Fraction(1)),
            ("81 00 00 00 00 80", Fraction(-1)),
            ("82 00 00 00 00 40", Fraction(3)),                      # 1.1b * 2
            ("80 01 00 00 00 00", Fraction(1, 2) * (1 + Fraction(1, 2**39))),
            ("01 00 00 00 00 00", Fraction(1, 2**128)),             # smallest magnitude
            ("FF FF FF FF FF 7F", (2 - Fraction(1, 2**39)) * 2**126),  # largest
        ]
        for cell, value in table:
            with self.subTest(cell):
                self.assertEqual(decode_bytes(cell), value)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    LSQFIT = str(Path(sys.argv[1]).resolve())  # the runs start in other directories
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
