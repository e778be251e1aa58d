"""The command line: its output and its exit statuses."""

from __future__ import annotations

import importlib.util
import os
import subprocess
import sys

import pandas as pd
import pytest

import lsqfit
from lsqfit import __main__ as cli
from archive import DATA_FILES, fail_listing, make_archive
from commands import TIMEOUT_SECONDS, command, environment
from data_files import FOUR_POINTS

INVALID_Y = b"3\r\n1 x 3\r\n1 2 3\r\n"


@pytest.mark.parametrize("data", [FOUR_POINTS, INVALID_Y, None], ids=["complete", "invalid", "missing"])
def test_run_writes_the_report_and_ends_with_the_runs_status(program, tmp_path, data):
    """Standard output and exit status as the program's; results.txt only when asked."""
    ours = tmp_path / "ours"
    ours.mkdir()
    if data is not None:
        (ours / "data.txt").write_bytes(data)
    theirs = program.run_on(data, tmp_path / "theirs")

    done = command("run", ours)
    assert (done.stdout, done.returncode, done.stderr) == (theirs.report, theirs.status, b"")
    assert not (ours / "results.txt").exists()
    done = command("run", "--write-results", cwd=ours)  # DIR defaults to the current one
    assert (done.stdout, done.returncode) == (theirs.report, theirs.status)
    assert ((ours / "results.txt").read_bytes() if (ours / "results.txt").exists() else None) == theirs.results


def test_run_of_a_directory_that_cannot_be_opened_is_a_usage_failure(tmp_path):
    """No directory, no run: status 2 and a message, as for any file that cannot be read."""
    done = command("run", tmp_path / "no such run")
    assert done.returncode == 2 and done.stdout == b""
    assert b"cannot run" in done.stderr


def test_run_into_a_closed_pipe_ends_with_the_write_fault(tmp_path):
    """A reader of standard output that has gone: the program's write fault, 160, and no
    traceback."""
    (tmp_path / "data.txt").write_bytes(FOUR_POINTS)
    read, write = os.pipe()
    os.close(read)
    try:
        done = subprocess.run([sys.executable, "-m", "lsqfit", "run", str(tmp_path)], stdout=write,
                              stderr=subprocess.PIPE, env=environment(), timeout=TIMEOUT_SECONDS, check=False)
    finally:
        os.close(write)
    assert (done.returncode, done.stderr) == (160, b"")


def test_gather_writes_the_table(tmp_path):
    """CSV that reads back, exactly, to gather()'s table; on standard output by default."""
    root = make_archive(tmp_path / "archive")
    done = command("gather", root, "-o", tmp_path / "table.csv", "--jobs", "2")
    assert (done.returncode, done.stderr) == (0, b"")
    expected = lsqfit.gather(root, jobs=1)
    read = pd.read_csv(tmp_path / "table.csv", float_precision="round_trip", keep_default_na=False,
                       na_values={name: [""] for name in expected.columns if name not in ("directory",)})
    assert list(read.directory) == list(expected.directory)
    for name in ("status", "code", "n", "a", "b", "sum_r2", "so2", "sa2", "sb2", "r_squared", "cov_ab"):
        pd.testing.assert_series_equal(read[name].astype(expected[name].dtype), expected[name], check_names=True)
    assert command("gather", root).stdout == (tmp_path / "table.csv").read_bytes()


def test_gather_with_an_unreadable_directory_ends_with_1(tmp_path, monkeypatch):
    """The table is written all the same; the status tells that a row holds an error."""
    root = make_archive(tmp_path / "archive")
    fail_listing(monkeypatch, root / "2024")
    assert cli.main(["gather", str(root), "-o", str(tmp_path / "table.csv"), "--jobs", "1"]) == 1
    table = pd.read_csv(tmp_path / "table.csv")
    assert "2024" in set(table.directory) and "2025/overflow" in set(table.directory)


def test_plot_writes_the_picture(tmp_path):
    """0 for a complete run, 1 for a failed one: the picture is written for both."""
    for name, data, status in (("complete", FOUR_POINTS, 0), ("invalid", INVALID_Y, 1)):
        (tmp_path / name).mkdir()
        (tmp_path / name / "data.txt").write_bytes(data)
        picture = tmp_path / f"{name}.svg"
        done = command("plot", tmp_path / name, "-o", picture)
        assert (done.returncode, done.stderr) == (status, b""), name
        assert picture.read_bytes().startswith(b"<?xml")
    done = command("plot", "-o", "fit.png", cwd=tmp_path / "complete")  # DIR defaults to the current one
    assert done.returncode == 0
    assert (tmp_path / "complete" / "fit.png").read_bytes().startswith(b"\x89PNG")


@pytest.mark.parametrize("arguments", [
    [],                                            # no command
    ["fit"],                                       # no such command
    ["gather"],                                    # no root
    ["gather", "{tmp}/nowhere"],                   # root is no directory
    ["gather", "{tmp}", "--jobs", "0"],
    ["gather", "{tmp}", "-o", "{tmp}/missing/table.csv"],  # cannot be written
    ["plot", "{tmp}", "-o", "{tmp}/fit.unknown"],  # no such format
    ["plot", "{tmp}", "-o", "{tmp}/missing/fit.png"],
], ids=["none", "unknown", "no-root", "no-directory", "no-jobs", "unwritable-table", "unknown-format",
        "unwritable-picture"])
def test_wrong_arguments_and_unwritable_output_end_with_2(tmp_path, arguments):
    """A usage message or the reason on standard error, nothing on standard output."""
    (tmp_path / "data.txt").write_bytes(FOUR_POINTS)
    done = command(*(a.format(tmp=tmp_path) for a in arguments))
    assert done.returncode == 2
    assert done.stderr and not done.stdout


def test_parquet_needs_pyarrow(tmp_path):
    """Without pyarrow a .parquet output is refused with 2; with it, written."""
    make_archive(tmp_path / "archive")
    done = command("gather", tmp_path / "archive", "-o", tmp_path / "table.parquet")
    if importlib.util.find_spec("pyarrow") is None:
        assert done.returncode == 2 and b"pyarrow" in done.stderr
    else:
        assert done.returncode == 0
        assert len(pd.read_parquet(tmp_path / "table.parquet")) == len(DATA_FILES) + 3
