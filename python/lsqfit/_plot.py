"""plot(): a run's points, its fitted line and its residuals, with matplotlib."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, NamedTuple, Optional

from ._run import PathLike, Run

if TYPE_CHECKING:
    from matplotlib.axes import Axes

#: The size of a figure that plot() makes itself, in inches (matplotlib's default width).
FIGURE_SIZE = (6.4, 5.6)
#: Where the panels of a figure that plot() makes end at the top (a figure fraction),
#: below the four lines of text.
FIGURE_TOP = 0.86
#: The residual panel's height, as a share of the fit panel's.
RESIDUAL_PANEL_HEIGHT = "30%"
#: The report's lines that the plot shows: the equation, the variances, the error line.
REPORT_LINE_STARTS = (b"y=", b"So2=", b"Sa2=", b"Sb2=", b"Runtime error ")

# The SVG ids of the drawn parts, for programs that read the picture.
POINTS_ID = "points"
LINE_ID = "fit-line"
RESIDUALS_ID = "residuals"
FIT_AXES_ID = "fit-axes"
RESIDUAL_AXES_ID = "residual-axes"


class PlotAxes(NamedTuple):
    """The two panels of a plot: the points with the line, and the residuals below."""

    fit: "Axes"
    residuals: "Axes"


def report_text(run: Run) -> str:
    """The report's equation line, variance lines and run-time error line, as written."""
    lines = run.report.split(b"\r\n")
    return "\n".join(line.decode("latin-1") for line in lines if line.startswith(REPORT_LINE_STARTS))


def plot(run: Run, path: Optional[PathLike] = None, ax: Optional["Axes"] = None) -> PlotAxes:
    """Draws a run: its points, the fitted line over the range of X, the residuals in a
    panel below, and the report's equation and variance lines as text above them.

    A run that stopped before the fit shows its points (those read) and its run-time
    error line; a run that stopped later shows the line too.

    Args:
        run: the run to draw.
        path: where to save the figure; the extension gives the format (``.png``,
            ``.svg``, ``.pdf``, or any other that matplotlib writes).  Without ``ax`` the
            figure is then drawn without pyplot (no window; PNG through Agg).
        ax: the axes to draw the points and line into; the residual panel is added
            below them in the same figure.  By default a new figure (through pyplot,
            unless ``path`` is given).

    Returns:
        The two panels.
    """
    from mpl_toolkits.axes_grid1 import make_axes_locatable

    if ax is None:
        if path is None:
            import matplotlib.pyplot as plt

            figure = plt.figure(figsize=FIGURE_SIZE)
        else:
            from matplotlib.figure import Figure

            figure = Figure(figsize=FIGURE_SIZE)
        figure.subplots_adjust(top=FIGURE_TOP)
        ax = figure.add_subplot()
    residual_ax = make_axes_locatable(ax).append_axes("bottom", size=RESIDUAL_PANEL_HEIGHT, pad=0.1, sharex=ax)
    ax.patch.set_gid(FIT_AXES_ID)
    residual_ax.patch.set_gid(RESIDUAL_AXES_ID)

    ax.plot(run.x, run.y[:len(run.x)], linestyle="none", marker="o", gid=POINTS_ID, label="points")
    a, b, residuals = run.a, run.b, run.residuals
    if a is not None and b is not None and residuals is not None and len(run.x) > 0:
        ends = [float(run.x.min()), float(run.x.max())]
        ax.plot(ends, [a + b * x for x in ends], gid=LINE_ID, label="y = a + b·x")
        residual_ax.plot(run.x, residuals, linestyle="none", marker="o", gid=RESIDUALS_ID)
    residual_ax.axhline(0.0, color="grey", linewidth=0.8)

    # Above the panel, where it never hides a point.
    ax.set_title(report_text(run), loc="left", family="monospace", fontsize="small")

    ax.set_ylabel("y")
    ax.tick_params(labelbottom=False)
    residual_ax.set_xlabel("x")
    residual_ax.set_ylabel("residual")
    if path is not None:
        ax.figure.savefig(os.fspath(path))
    return PlotAxes(ax, residual_ax)
