"""run(): byte for byte the program's run, its floats the program's exact values, and the
quantities derived from them."""

from __future__ import annotations

import doctest
import math
from fractions import Fraction

import numpy as np
import pytest

import lsqfit
from data_files import FOUR_POINTS, generated_files, report_cases
from exact import ATTRIBUTES, QUANTITIES, decode_bytes, results_rows

REPORT_CASES = report_cases()
GENERATED_FILES = generated_files()
DATA_FILES = REPORT_CASES + GENERATED_FILES


def run_both(program, data, tmp_path):
    """The package's run and the program's on the same data file (None: no data.txt,
    where the package runs the empty directory)."""
    theirs = program.run_on(data, tmp_path / "run")
    if data is None:
        empty = tmp_path / "empty"
        empty.mkdir()
        return lsqfit.run_dir(empty), theirs
    return lsqfit.run(data), theirs


def test_the_report_cases_are_there():
    """The end-to-end report cases are part of the comparison wherever they are built."""
    if not REPORT_CASES:
        pytest.skip("LSQFIT_REPORT_CASES_DUMP names no program (the GoogleTest suite is not built)")
    names = {name for name, _ in REPORT_CASES}
    assert {"FourPoints", "MissingDataFile", "CountTwo", "OverflowInSumX2"} <= names


@pytest.mark.parametrize("name,data", DATA_FILES, ids=[name for name, _ in DATA_FILES])
def test_run_is_the_programs_run(program, tmp_path, name, data):
    """Report, status and results.txt byte for byte; the floats are results.txt's bytes."""
    ours, theirs = run_both(program, data, tmp_path)
    assert ours.report == theirs.report
    assert ours.status == theirs.status
    assert ours.results == (theirs.results or b"")
    if ours.status != 0:
        return
    rows = results_rows(ours.results)
    assert rows["N"] == (str(ours.n), "")
    for quantity in QUANTITIES:
        value, cell = rows[quantity]
        ours_value = getattr(ours, ATTRIBUTES[quantity])
        assert Fraction(ours_value) == decode_bytes(cell), quantity
        assert float(value) == ours_value, quantity


def test_the_generated_set_covers_every_ending():
    """The generated files reach success, invalid numbers, zero determinants and overflows."""
    statuses = {lsqfit.run(data).status for _, data in GENERATED_FILES}
    assert {0, 106, 200, 201, 205} <= statuses


def test_what_a_stopped_run_gives():
    """The values read before the stop; a and b once fitted; the variances once computed."""
    cases = [
        # data, status, code, location, y, x, fitted, variances
        (FOUR_POINTS, 0, 0, None, [3, 5, 6, 9], [1, 2, 3, 4], True, True),
        (b"2\r\n3 5\r\n1 2\r\n", 200, 200, "0000:01B1", [3, 5], [1, 2], True, False),
        (b"4\r\n3 5 x 9\r\n1 2 3 4\r\n", 106, 106, "0000:0032", [3, 5], [], False, False),
        (b"3\r\n1 2 3\r\n2 2 2\r\n", 200, 200, "0000:0181", [1, 2, 3], [2, 2, 2], False, False),
    ]
    for data, status, code, location, y, x, fitted, variances in cases:
        result = lsqfit.run(data)
        assert (result.status, result.code, result.location) == (status, code, location), data
        assert result.y.tolist() == y and result.x.tolist() == x
        assert result.y.dtype == np.float64 and not result.y.flags.writeable
        assert (result.a is not None, result.b is not None) == (fitted, fitted)
        for name in ("sum_r2", "so2", "sa2", "sb2"):
            assert (getattr(result, name) is not None) == variances, name
        assert (result.residuals is not None) == fitted
        assert (result.r_squared is not None, result.std_error_a is not None) == (variances, variances)


def test_values_read_are_exact():
    """Values that a double holds exactly come back unchanged, in every form of token."""
    result = lsqfit.run(b"5\r\n-7 .5 5. 1e$A -2.25e2\r\n1 2 3 4 +0.125\r\n")
    assert result.y.tolist() == [-7, 0.5, 5, 1e10, -225]
    assert result.x.tolist() == [1, 2, 3, 4, 0.125]


def test_text_and_bytes_like_data():
    """print(run) shows the report with newlines; bytearray and memoryview work; text does not."""
    result = lsqfit.run(bytearray(FOUR_POINTS))
    assert str(result) == result.report.decode("ascii").replace("\r\n", "\n")
    assert "y=       1.000000+       1.900000*x\n" in str(result)
    assert lsqfit.run(memoryview(FOUR_POINTS)).report == result.report
    with pytest.raises(TypeError):
        lsqfit.run(FOUR_POINTS.decode("ascii"))


def exact_values(result):
    """The run's quantities and values as fractions."""
    return ({name: Fraction(getattr(result, name)) for name in ATTRIBUTES.values()},
            [Fraction(v) for v in result.y], [Fraction(v) for v in result.x])


# Derived quantities are formed in double from exact values: a few units in the last
# place of the exact formula over the same values.
DERIVED_TOLERANCE = 1e-12


@pytest.mark.parametrize("data", [
    FOUR_POINTS,
    b"6\r\n-1234.5678901\t3.14159265358979\t2.5e-3\t-0.000987654321\t77777.777\t1E-30\r\n"
    b"0.1\t-2.75\t1e2\t3.3333333333\t-0.0625\t12\r\n",
], ids=["four-points", "awkward-values"])
def test_derived_quantities(data):
    """Standard errors, r², cov(a, b) and residuals against the exact formulas over the
    program's exact values."""
    result = lsqfit.run(data)
    q, ys, xs = exact_values(result)
    n = len(xs)
    mean_y = sum(ys) / n
    spread = sum((y - mean_y) ** 2 for y in ys)
    det = n * sum(x * x for x in xs) - sum(xs) ** 2
    expected = {
        "std_error_a": math.sqrt(q["sa2"]),
        "std_error_b": math.sqrt(q["sb2"]),
        "r_squared": float(1 - q["sum_r2"] / spread),
        "cov_ab": float(-q["so2"] * sum(xs) / det),
    }
    for name, value in expected.items():
        assert getattr(result, name) == pytest.approx(value, rel=DERIVED_TOLERANCE), name
    exact_residuals = [(y - q["a"]) - q["b"] * x for x, y in zip(xs, ys)]
    scale = max(abs(float(r)) for r in exact_residuals)
    assert result.residuals.tolist() == pytest.approx([float(r) for r in exact_residuals],
                                                      abs=scale * DERIVED_TOLERANCE)


def test_r_squared_of_constant_y_is_undefined():
    """Every Y the same: Σ(Y − Ȳ)² is zero and r² is NaN, not an error."""
    assert math.isnan(lsqfit.run(b"3\r\n1 1 1\r\n1 2 3\r\n").r_squared)


def test_results_table():
    """table() reads results.txt exactly, and is empty after a failure."""
    result = lsqfit.run(FOUR_POINTS)
    table = result.table()
    assert list(table.quantity) == ["N"] + QUANTITIES
    assert list(table.value[1:]) == [getattr(result, ATTRIBUTES[q]) for q in QUANTITIES]
    assert list(table.bytes[1:]) == [results_rows(result.results)[q][1] for q in QUANTITIES]
    assert lsqfit.run(b"").table().empty


def test_the_packages_examples():
    """The examples in the package's docstrings give what they show."""
    assert doctest.testmod(lsqfit, raise_on_error=True).attempted > 0
