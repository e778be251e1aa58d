"""run_dir(): the program's run in a directory, whatever the directory holds."""

from __future__ import annotations

import shutil

import pytest

import lsqfit
from archive import DANGLING_LINK, DATA_FILES, DIRECTORY_DATA, LOOPING_LINK, make_archive

STALE = b"stale results of an earlier run\r\n"
# The codes of the README's table for data.txt that cannot be opened: not found (a link
# that leads nowhere), path not found (a loop of links), access denied (a directory).
UNREADABLE = {"empty": 2, DANGLING_LINK: 2, LOOPING_LINK: 3, DIRECTORY_DATA: 5}
DIRECTORIES = sorted(DATA_FILES) + sorted(UNREADABLE)


@pytest.fixture
def archive(tmp_path):
    """The test archive, with an empty directory beside it."""
    root = make_archive(tmp_path / "archive")
    (root / "empty").mkdir()
    return root


@pytest.mark.parametrize("directory", DIRECTORIES)
def test_run_dir_is_the_programs_run(program, archive, tmp_path, directory):
    """Report and status as the program gives them there; results.txt as it leaves it
    when asked, else untouched."""
    where = archive / directory
    (where / "results.txt").write_bytes(STALE)
    result = lsqfit.run_dir(where)
    assert (where / "results.txt").read_bytes() == STALE, "run_dir writes nothing by default"

    # The program's run on a copy, so that each run starts from the stale file.
    copy = tmp_path / "copy"
    shutil.copytree(archive, copy, symlinks=True)
    theirs = program.run_in(copy / directory)
    assert result.report == theirs.report
    assert result.status == theirs.status
    if directory in UNREADABLE:
        assert result.status == UNREADABLE[directory]
        assert result.location == "0000:0020"

    written = lsqfit.run_dir(where, write_results=True)
    assert written.report == theirs.report
    assert (where / "results.txt").read_bytes() == theirs.results
