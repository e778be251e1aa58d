"""gather(): one row per run directory, in a stable order, with the program's exact
values; failing and unreadable runs are rows, never exceptions."""

from __future__ import annotations

import shutil
import subprocess
import sys
import textwrap
from fractions import Fraction
from pathlib import Path

import pandas as pd
import pytest

import lsqfit
from archive import DANGLING_LINK, DATA_FILES, DIRECTORY_DATA, LOOPING_LINK, NO_DATA, fail_listing, make_archive
from exact import ATTRIBUTES, QUANTITIES, decode_bytes, results_rows

UNLISTABLE = "2025/locked"


def in_path_order(directories):
    """The directories sorted by their path components (the root, ".", first)."""
    return sorted(directories, key=lambda d: Path(d).parts)


RUN_DIRECTORIES = in_path_order(list(DATA_FILES) + [DANGLING_LINK, LOOPING_LINK, DIRECTORY_DATA])


@pytest.fixture
def archive(tmp_path):
    """The test archive."""
    return make_archive(tmp_path / "archive")


def program_runs(program, archive, tmp_path):
    """The program's run in each run directory of a copy of the archive, by directory."""
    copy = tmp_path / "program-copy"
    shutil.copytree(archive, copy, symlinks=True)
    return {directory: program.run_in(copy / directory) for directory in RUN_DIRECTORIES}


def test_one_row_per_run_with_the_programs_values(program, archive, tmp_path):
    """Every directory holding a data.txt, sorted by path, with the program's status and
    exact quantities; no file is written."""
    table = lsqfit.gather(archive, jobs=1)
    assert list(table.columns) == lsqfit._gather.COLUMNS
    assert list(table.directory) == RUN_DIRECTORIES
    assert NO_DATA not in set(table.directory)
    assert not list(archive.rglob("results.txt"))

    theirs = program_runs(program, archive, tmp_path)
    for row in table.itertuples(index=False):
        run = theirs[row.directory]
        assert row.status == run.status, row.directory
        assert pd.isna(row.error), row.directory
        if run.status == 0:
            cells = results_rows(run.results)
            assert row.n == int(cells["N"][0])
            for quantity in QUANTITIES:
                value = getattr(row, ATTRIBUTES[quantity])
                assert Fraction(value) == decode_bytes(cells[quantity][1]), (row.directory, quantity)
        else:
            line = run.report.rsplit(b"\r\n", 2)[-2].decode("ascii")  # the run-time error line
            assert line == f"Runtime error {row.code:03d} at {row.location}."
            assert pd.isna(row.sb2)
    assert table.status.dtype == "Int64" and table.sb2.dtype == "float64"


def test_derived_columns_are_the_runs(archive):
    """The derived columns are the Run's own properties."""
    row = lsqfit.gather(archive, jobs=1).set_index("directory").loc["2024/run1"]
    run = lsqfit.run_dir(archive / "2024/run1")
    for name in ("std_error_a", "std_error_b", "r_squared", "cov_ab"):
        assert row[name] == getattr(run, name), name


def test_every_process_count_gives_the_same_table(archive):
    """Spread over processes, the rows and their order are those of one process (and a
    root given with a trailing "/" changes nothing)."""
    alone = lsqfit.gather(archive, jobs=1)
    pd.testing.assert_frame_equal(lsqfit.gather(archive, jobs=3), alone)
    pd.testing.assert_frame_equal(lsqfit.gather(archive), alone)
    pd.testing.assert_frame_equal(lsqfit.gather(f"{archive}/", jobs=1), alone)


def test_a_directory_that_cannot_be_listed_is_a_row(archive, monkeypatch):
    """Listing fails (injected: permission bits do not stop root): the directory is a row
    with its error, in its place; every other run is still there."""
    locked = archive / UNLISTABLE
    locked.mkdir()
    (locked / "data.txt").write_bytes(DATA_FILES["2024/run1"])
    fail_listing(monkeypatch, locked)
    expected = in_path_order(RUN_DIRECTORIES + [UNLISTABLE])
    for jobs in (1, 2):
        table = lsqfit.gather(archive, jobs=jobs)
        assert list(table.directory) == expected
        row = table.set_index("directory").loc[UNLISTABLE]
        assert "Permission denied" in row.error
        assert pd.isna(row.status) and pd.isna(row.a)
        assert table.error.notna().sum() == 1


def test_root_must_be_a_directory(tmp_path):
    """A root that is no directory is the caller's mistake, not a row."""
    with pytest.raises(NotADirectoryError):
        lsqfit.gather(tmp_path / "nowhere")
    with pytest.raises(ValueError):
        lsqfit.gather(tmp_path, jobs=0)


PROGRESS_SCRIPT = textwrap.dedent("""
    import os, pty, sys
    import lsqfit, lsqfit._gather
    lsqfit._gather.PROGRESS_DELAY_SECONDS = float(sys.argv[2])
    leader, follower = pty.openpty()
    os.dup2(follower, 2)
    lsqfit.gather(sys.argv[1], jobs=1)
    sys.stderr.flush()
    os.close(2)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    sys.stdout.write(repr(shown))
""")


@pytest.mark.parametrize("delay,shown", [(0.0, True), (lsqfit._gather.PROGRESS_DELAY_SECONDS, False)])
def test_progress_bar_only_on_a_terminal_after_the_delay(archive, delay, shown):
    """On a terminal the bar appears once the delay has passed (a short gather: never)."""
    pytest.importorskip("tqdm")
    done = subprocess.run([sys.executable, "-c", PROGRESS_SCRIPT, str(archive), str(delay)],
                          capture_output=True, check=True, timeout=60)
    assert (f"0/{len(RUN_DIRECTORIES)} " in done.stdout.decode()) == shown
    assert done.stderr == b""
