"""The command line: ``python3 -m lsqfit run|check|gather|plot ...``.

Exit statuses:

- ``run [DIR]``: the run's own exit status, as the program's (0 after a complete report).
- ``check [FILE]``: lsqfit-check's: 0 when the run ends with 0 and nothing but notes was
  found, 1 otherwise.
- ``gather ROOT``: 0 when every directory was run (whatever each run's status), 1 when
  some directory could not be read (its row holds the error).
- ``plot [DIR]``: 0 when the picture was written for a run that ended with 0, 1 when it
  was written for a run that failed.
- 2 for wrong arguments, a run directory that cannot be opened, or a file that cannot
  be written.
- 160 when the reader of standard output has gone (``python3 -m lsqfit run | true``),
  as the program's own write fault.
"""

from __future__ import annotations

import argparse
import os
import sys
from pathlib import Path
from typing import List, Optional

from . import __version__, check, gather, plot, run_dir

PROGRAM = "python3 -m lsqfit"
#: The exit status for wrong arguments (argparse's own) and for output that cannot be written.
USAGE_FAILURE = 2
#: The exit status of gather when a directory could not be read, and of plot for a failed run.
SOMETHING_FAILED = 1
#: The exit status when standard output's reader has gone: the program's write fault.
WRITE_FAULT = 160


def _fail(message: str) -> int:
    """Reports ``message`` on standard error; returns USAGE_FAILURE."""
    print(f"{PROGRAM}: {message}", file=sys.stderr)
    return USAGE_FAILURE


def _run(arguments: argparse.Namespace) -> int:
    """Writes the report of the run in DIR to standard output; returns the run's status."""
    try:
        result = run_dir(arguments.directory, write_results=arguments.write_results)
    except OSError as error:
        return _fail(f"cannot run {arguments.directory}: {error.strerror}")
    sys.stdout.buffer.write(result.report)
    sys.stdout.buffer.flush()
    return result.status


def _check(arguments: argparse.Namespace) -> int:
    """Writes what lsqfit-check finds in FILE; returns its exit status."""
    try:
        with open(arguments.file, "rb") as file:
            data = file.read()
    except OSError as error:
        return _fail(f"cannot read {arguments.file}: {error.strerror}")
    result = check(data, arguments.file)
    sys.stdout.buffer.write(result.output)
    sys.stdout.buffer.flush()
    return result.exit_status


def _gather(arguments: argparse.Namespace) -> int:
    """Writes the table of ROOT's runs as CSV (or Parquet, by the output's extension)."""
    try:
        table = gather(arguments.root, jobs=arguments.jobs)
    except (NotADirectoryError, ValueError) as error:
        return _fail(str(error))
    output = arguments.output
    try:
        if output == "-":
            table.to_csv(sys.stdout, index=False)
        elif Path(output).suffix.lower() == ".parquet":
            try:
                table.to_parquet(output, index=False)
            except ImportError as error:
                return _fail(f"writing Parquet needs pyarrow: {error}")
        else:
            table.to_csv(output, index=False)
    except OSError as error:
        return _fail(f"cannot write {output}: {error.strerror}")
    return SOMETHING_FAILED if table.error.notna().any() else 0


def _plot(arguments: argparse.Namespace) -> int:
    """Saves the plot of the run in DIR."""
    try:
        result = run_dir(arguments.directory)
    except OSError as error:
        return _fail(f"cannot run {arguments.directory}: {error.strerror}")
    try:
        plot(result, arguments.output)
    except OSError as error:
        return _fail(f"cannot write {arguments.output}: {error.strerror}")
    except ValueError as error:  # a format matplotlib does not write
        return _fail(str(error))
    return 0 if result.status == 0 else SOMETHING_FAILED


def parser() -> argparse.ArgumentParser:
    """The command line's parser."""
    top = argparse.ArgumentParser(prog=PROGRAM, description="The lsqfit program's exact line fit, from Python.")
    top.add_argument("--version", action="version", version=f"lsqfit {__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")

    run = commands.add_parser("run", help="run the directory DIR and write its report",
                              description="Runs the program on DIR/data.txt and writes the report to standard "
                                          "output; exits with the run's status.")
    run.add_argument("directory", nargs="?", default=".", metavar="DIR", help="the run's directory (default: .)")
    run.add_argument("--write-results", action="store_true",
                     help="leave results.txt in DIR as the program does (by default nothing is written)")
    run.set_defaults(handler=_run)

    checking = commands.add_parser("check", help="tell what is wrong with the data file FILE",
                                   description="Tells what is wrong with FILE as a data.txt, and how to mend it, "
                                               "as lsqfit-check does.")
    checking.add_argument("file", nargs="?", default="data.txt", metavar="FILE",
                          help="the data file (default: data.txt)")
    checking.set_defaults(handler=_check)

    table = commands.add_parser("gather", help="run every directory under ROOT into one table",
                                description="Runs every directory under ROOT that holds a data.txt and writes "
                                            "one row per run, as CSV (or Parquet for a .parquet output).")
    table.add_argument("root", metavar="ROOT", help="the archive's top directory")
    table.add_argument("-o", "--output", default="-", metavar="FILE",
                       help="the table's file: .csv, or .parquet with pyarrow (default: CSV on standard output)")
    table.add_argument("-j", "--jobs", type=int, default=None, metavar="N",
                       help="processes at once (default: one per core)")
    table.set_defaults(handler=_gather)

    picture = commands.add_parser("plot", help="plot the run of DIR",
                                  description="Draws the points, the line and the residuals of the run in DIR.")
    picture.add_argument("directory", nargs="?", default=".", metavar="DIR", help="the run's directory (default: .)")
    picture.add_argument("-o", "--output", default="fit.png", metavar="FILE",
                         help="the picture; its extension gives the format: .png, .svg, .pdf (default: fit.png)")
    picture.set_defaults(handler=_plot)
    return top


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line on ``argv`` (by default the process's); returns the exit status."""
    arguments = parser().parse_args(argv)
    try:
        return arguments.handler(arguments)
    except BrokenPipeError:
        # Nothing more can reach the reader: the rest goes nowhere, also at exit's flush.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return WRITE_FAULT


if __name__ == "__main__":
    sys.exit(main())
