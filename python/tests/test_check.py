"""check(): lsqfit-check's findings and summary as objects, and the command line's check."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import lsqfit
from data_files import FOUR_POINTS, generated_files
from commands import command

# Safety bound on one run of lsqfit-check; it only keeps the suite from hanging.
TIMEOUT_SECONDS = 60

# Data files with what the rules of data.txt say is wrong with them, and where (line
# and column 1-based, columns in bytes): (data, [(kind, severity, line, column)], exit status).
CASES = {
    "clean": (FOUR_POINTS, [], 0),
    # LF alone: the count's line takes the whole file; the first LF is at line 1, column 2.
    "lf-line-ends": (b"4\n3 5 6 9\n1 2 3 4\n", [("lf-line-ends", "error", 1, 2)], 1),
    # A comma as the decimal mark in the first value of Y: line 2, column 1.
    "decimal-comma": (b"4\r\n3,5 5 6 9\r\n1 2 3 4\r\n", [("decimal-comma", "error", 2, 1)], 1),
    # N = 2: a line but no variances; about the count, at line 1, column 1.
    "two-points": (b"2\r\n3 5\r\n1 2\r\n", [("two-points", "error", 1, 1)], 1),
    # A Latin-1 byte (not UTF-8) in a value: line 2, column 3.
    "non-ascii": (b"3\r\n1 \xb55 3\r\n1 2 3\r\n", [("non-ascii", "error", 2, 3)], 1),
}


@pytest.mark.parametrize("name", sorted(CASES))
def test_findings_are_where_the_rules_put_them(name):
    """Kind, severity, line and column of each finding; the exit status; the run."""
    data, expected, status = CASES[name]
    result = lsqfit.check(data)
    assert [(f.kind, f.severity, f.line, f.column) for f in result.findings] == expected
    assert result.exit_status == status
    assert result.run.report == lsqfit.run(data).report
    for finding in result.findings:
        assert finding.message and finding.fix
        assert finding.command is None or isinstance(finding.command, str)


def test_summary_of_a_failed_run():
    """The count, the values against 2N, and the report line with its cause."""
    summary = lsqfit.check(b"3\r\n1 x 3\r\n1 2 3\r\n").summary
    assert (summary.n, summary.values_found, summary.values_needed, summary.status) == (3, 6, 6, 106)
    assert summary.count.text == b"3" and (summary.count.line, summary.count.column) == (1, 1)
    assert summary.report_line == "Runtime error 106 at 0000:0032."
    assert summary.cause.text == b"x" and (summary.cause.line, summary.cause.column) == (2, 3)
    assert lsqfit.check(FOUR_POINTS).summary.report_line is None


def check_program():
    """lsqfit-check, as LSQFIT_CHECK_PROGRAM names it."""
    program = os.environ.get("LSQFIT_CHECK_PROGRAM")
    if not program:
        pytest.skip("LSQFIT_CHECK_PROGRAM names no lsqfit-check")
    return str(Path(program).resolve())  # run from other directories


def run_check_program(program, data, directory):
    """lsqfit-check on ``data`` as data.txt in ``directory``: (standard output, status)."""
    (directory / "data.txt").write_bytes(data)
    done = subprocess.run([program, "data.txt"], cwd=directory, capture_output=True, timeout=TIMEOUT_SECONDS,
                          check=False)
    return done.stdout, done.returncode


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_output_is_lsqfit_checks(tmp_path, name):
    """The text check() gives, and the check command, are what lsqfit-check prints for
    the file, with its status."""
    program = check_program()
    data = CASES[name][0]
    theirs = run_check_program(program, data, tmp_path)
    result = lsqfit.check(data, "data.txt")
    assert (result.output, result.exit_status) == theirs
    ours = command("check", "data.txt", cwd=tmp_path)
    assert (ours.stdout, ours.returncode) == theirs


def test_findings_are_the_lines_lsqfit_check_prints(tmp_path):
    """On the generated data files: each finding, put in lsqfit-check's line
    (FILE:LINE:COLUMN: severity: message [kind]), is its printed line, in order."""
    program = check_program()
    for name, data in generated_files():
        printed, _ = run_check_program(program, data, tmp_path)
        lines = [line for line in printed.decode("utf-8", "backslashreplace").split("\n") if line.endswith("]")
                 and not line.startswith("data.txt: ")]
        result = lsqfit.check(data)
        assert [f"data.txt:{f.line}:{f.column}: {f.severity}: {f.message} [{f.kind}]"
                for f in result.findings] == lines, name


def test_check_command_on_a_missing_file_ends_with_2(tmp_path):
    """A file that cannot be read: the reason on standard error, status 2."""
    done = command("check", tmp_path / "nowhere.txt")
    assert done.returncode == 2 and done.stderr and not done.stdout
