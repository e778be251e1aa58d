"""A small archive of runs for the tests: successes, failures, and directories that the
program cannot read its data from, in ways that hold for root too."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Dict

import pytest

from data_files import FOUR_POINTS

# Directory (relative to the archive) -> its data.txt's bytes.
DATA_FILES: Dict[str, bytes] = {
    ".": b"3\r\n2 4 6\r\n1 2 3\r\n",
    "2024/run1": FOUR_POINTS,
    "2024/run10": b"4\r\n9 6 5 3\r\n1 2 3 4\r\n",
    "2024/run2": b"3\r\n1 x 3\r\n1 2 3\r\n",
    "2024/run2/nested": b"2\r\n3 5\r\n1 2\r\n",
    "2025/overflow": b"3\r\n1 2 3\r\n1 2e19 3\r\n",
    "2025/lf-only": b"4\n3 5 6 9\n1 2 3 4\n",
}
# Directories whose data.txt the program cannot read.
DANGLING_LINK = "broken/dangling"   # data.txt -> a file that does not exist
LOOPING_LINK = "broken/looping"     # data.txt -> itself
DIRECTORY_DATA = "broken/directory"  # data.txt is a directory
# A directory without data.txt: no row.
NO_DATA = "2025/notes"


def make_archive(root: Path) -> Path:
    """Lays out the archive under ``root``; returns ``root``."""
    for directory, data in DATA_FILES.items():
        (root / directory).mkdir(parents=True, exist_ok=True)
        (root / directory / "data.txt").write_bytes(data)
    for directory in (DANGLING_LINK, LOOPING_LINK, DIRECTORY_DATA, NO_DATA):
        (root / directory).mkdir(parents=True)
    os.symlink("missing.txt", root / DANGLING_LINK / "data.txt")
    os.symlink("data.txt", root / LOOPING_LINK / "data.txt")
    (root / DIRECTORY_DATA / "data.txt").mkdir()
    (root / NO_DATA / "readme.txt").write_bytes(b"no run here\r\n")
    return root


def fail_listing(monkeypatch: pytest.MonkeyPatch, directory: Path) -> None:
    """Makes listing ``directory`` fail as a permission would (injected into os.scandir:
    permission bits do not stop root)."""
    real_scandir = os.scandir
    locked = str(directory)

    def scandir(path="."):
        """os.scandir, failing for the locked directory as a permission would."""
        if os.path.abspath(path) == locked:
            raise PermissionError(13, "Permission denied", os.fspath(path))
        return real_scandir(path)

    monkeypatch.setattr(os, "scandir", scandir)
