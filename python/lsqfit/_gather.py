"""gather(): every run directory of an archive, run in process, as one pandas DataFrame."""

from __future__ import annotations

import multiprocessing
import os
import sys
from contextlib import nullcontext
from functools import partial
from multiprocessing.pool import Pool
from pathlib import PurePath
from typing import TYPE_CHECKING, Any, ContextManager, Iterable, Iterator, List, Optional, Tuple, Union

from ._run import DATA_FILE, PathLike, run_dir

if TYPE_CHECKING:
    import pandas

#: The columns of gather()'s table, in order.
COLUMNS = ["directory", "status", "code", "location", "n", "a", "b", "sum_r2", "so2", "sa2", "sb2",
           "std_error_a", "std_error_b", "r_squared", "cov_ab", "error"]
_INTEGER_COLUMNS = ["status", "code", "n"]
_FLOAT_COLUMNS = ["a", "b", "sum_r2", "so2", "sa2", "sb2", "std_error_a", "std_error_b", "r_squared", "cov_ab"]

# A progress bar shows only for a gather that runs longer than this.
PROGRESS_DELAY_SECONDS = 1.0
# Directories handed to a worker at a time: enough to keep the hand-over cheap, few
# enough that every worker gets a share of a small archive.
MAX_CHUNK = 64
CHUNKS_PER_WORKER = 4

#: One row of the table, in the order of COLUMNS.
Row = Tuple[Any, ...]


def _sort_key(directory: str) -> Tuple[str, ...]:
    """Directories in the order of their path components (the root, ".", first)."""
    return () if directory == "." else tuple(directory.split("/"))


def run_directories(root: str) -> Tuple[List[str], List[Tuple[str, str]]]:
    """The directories under ``root`` that hold a data.txt, and those that cannot be listed.

    A directory holds a data.txt when it has an entry of that name, of any kind (a
    file, a directory, a link that leads nowhere): the program run there tells what it
    is.  Symbolic links to directories are not followed.

    Returns:
        The run directories relative to ``root`` (``"."`` for the root itself), sorted
        by their path components; and each directory that could not be listed, as
        (relative directory, error text), in the same order.
    """
    found: List[str] = []
    unlisted: List[Tuple[str, str]] = []

    # The walk's paths are the root joined with the names below it.
    prefix = root if root.endswith(os.sep) else root + os.sep

    def relative(path: str) -> str:
        """``path`` relative to the root, "/"-separated; "." for the root."""
        rest = path[len(prefix):] if path.startswith(prefix) else ""
        if not rest:
            return "."
        return rest if os.sep == "/" else PurePath(rest).as_posix()

    def failed(error: OSError) -> None:
        """Records a directory that the walk could not list."""
        unlisted.append((relative(error.filename), f"cannot list the directory: {error.strerror}"))

    for directory, subdirectories, files in os.walk(root, onerror=failed):
        subdirectories.sort()
        if DATA_FILE in files or DATA_FILE in subdirectories:
            found.append(relative(directory))
    found.sort(key=_sort_key)
    unlisted.sort(key=lambda entry: _sort_key(entry[0]))
    return found, unlisted


def _run_row(root: str, directory: str) -> Row:
    """The table's row for the run in ``root``/``directory``; an error row if it cannot run."""
    try:
        result = run_dir(os.path.join(root, directory))
    except OSError as error:
        return _error_row(directory, str(error))
    return (directory, result.status, result.code, result.location, result.n, result.a, result.b,
            result.sum_r2, result.so2, result.sa2, result.sb2, result.std_error_a, result.std_error_b,
            result.r_squared, result.cov_ab, None)


def _error_row(directory: str, error: str) -> Row:
    """The row of a directory that could not be run: its error, nothing else."""
    return (directory,) + (None,) * (len(COLUMNS) - 2) + (error,)


def _default_jobs() -> int:
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


class _NoProgress:
    """Stands in for a progress bar where none is shown."""

    def update(self, count: int = 1) -> None:
        """Does nothing."""

    def close(self) -> None:
        """Does nothing."""


def _progress(total: int) -> Union["_NoProgress", Any]:
    """A progress bar on standard error for ``total`` runs, when tqdm is importable and
    standard error is a terminal; it appears only after PROGRESS_DELAY_SECONDS."""
    if not sys.stderr.isatty():
        return _NoProgress()
    try:
        from tqdm import tqdm
    except ImportError:
        return _NoProgress()
    return tqdm(total=total, unit="run", file=sys.stderr, delay=PROGRESS_DELAY_SECONDS, leave=False)


def _pool(jobs: int) -> ContextManager[Optional[Pool]]:
    """``jobs`` worker processes, or none for 1.  Made before the walk, so that the
    workers start while the walk runs."""
    if jobs == 1:
        return nullcontext()
    return multiprocessing.get_context().Pool(jobs)


def _rows(root: str, directories: List[str], pool: Optional[Pool], jobs: int) -> Iterator[Row]:
    """The rows of the runs, in the order of ``directories``, over the ``jobs`` processes
    of ``pool`` (in this process when there is none, or one directory at most)."""
    row = partial(_run_row, root)
    if pool is None or len(directories) < 2:
        yield from map(row, directories)
        return
    chunk = max(1, min(MAX_CHUNK, len(directories) // (jobs * CHUNKS_PER_WORKER)))
    yield from pool.imap(row, directories, chunksize=chunk)


def _counted(rows: Iterable[Row], progress: Union[_NoProgress, Any]) -> Iterator[Row]:
    """The rows, each counted on the progress bar."""
    for row in rows:
        progress.update(1)
        yield row


def gather(root: PathLike, jobs: Optional[int] = None) -> "pandas.DataFrame":
    """Runs every directory under ``root`` that holds a data.txt; one row each.

    Each directory is run as the program run in it would be (:func:`lsqfit.run_dir`,
    in process, no file written).  A directory that cannot be listed, or whose run
    cannot be made, is a row with only ``directory`` and ``error``: it never stops the
    rest.

    Args:
        root: the archive's top directory.
        jobs: how many processes run at once; by default one per core this process
            may use; 1 runs everything in the calling process.

    Returns:
        A DataFrame with the columns of :data:`COLUMNS`: ``directory`` (relative to
        ``root``, "/"-separated, ``"."`` for the root), ``status``, ``code``,
        ``location``, ``n``, the quantities ``a``, ``b``, ``sum_r2``, ``so2``,
        ``sa2``, ``sb2`` (exact, NaN where not computed), the derived ``std_error_a``,
        ``std_error_b``, ``r_squared``, ``cov_ab`` (in double, see :class:`lsqfit.Run`)
        and ``error`` (None for a directory that ran).  Rows are sorted by directory.

    Raises:
        NotADirectoryError: ``root`` is not a directory.
        ValueError: ``jobs`` is below 1.
    """
    import pandas as pd

    root = os.fspath(root)
    if not os.path.isdir(root):
        raise NotADirectoryError(f"not a directory: {root}")
    if jobs is None:
        jobs = _default_jobs()
    if jobs < 1:
        raise ValueError("jobs must be at least 1")

    with _pool(jobs) as pool:
        directories, unlisted = run_directories(root)
        progress = _progress(len(directories))
        try:
            rows = list(_counted(_rows(root, directories, pool, jobs), progress))
        finally:
            progress.close()
    rows += [_error_row(directory, error) for directory, error in unlisted]
    rows.sort(key=lambda row: _sort_key(row[0]))

    table = pd.DataFrame.from_records(rows, columns=COLUMNS)
    table = table.astype({**{name: "Int64" for name in _INTEGER_COLUMNS},
                          **{name: "float64" for name in _FLOAT_COLUMNS}})
    return table
