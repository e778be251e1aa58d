"""plot(): the points, the line and the residuals where the fit puts them, read back
from the SVG; PNG and PDF written in their formats."""

from __future__ import annotations

import re
import xml.etree.ElementTree as ET

import matplotlib
import matplotlib.image
from matplotlib.figure import Figure
import pytest

import lsqfit
from lsqfit import _plot
from data_files import FOUR_POINTS

matplotlib.use("Agg")

# The four-point example's documented figures: its points, a = 1 and b = 1.9 (to 12
# digits), so the line runs from (1, 2.9) to (4, 8.6) and the residuals (Y − a) − b·X are
# 0.1, 0.2, −0.7, 0.4.
POINTS = [(1, 3), (2, 5), (3, 6), (4, 9)]
LINE_ENDS = [(1, 2.9), (4, 8.6)]
RESIDUALS = [(1, 0.1), (2, 0.2), (3, -0.7), (4, 0.4)]
# SVG coordinates carry six decimals of a point: far finer than this, in data units.
TOLERANCE = 1e-3

SVG = "{http://www.w3.org/2000/svg}"
NUMBER = re.compile(r"-?\d+(?:\.\d+)?")


def group(root, gid):
    """The SVG group with id ``gid``."""
    found = root.find(f".//{SVG}g[@id='{gid}']")
    assert found is not None, f"no group {gid} in the SVG"
    return found


def path_points(element):
    """The (x, y) points of an SVG path's ``d`` (M and L commands only)."""
    numbers = [float(n) for n in NUMBER.findall(element.get("d"))]
    return list(zip(numbers[0::2], numbers[1::2]))


def to_data(axes, root, gid):
    """The map from SVG coordinates to the data coordinates of ``axes``, from the box that
    the axes' background path draws in the SVG and the axes' limits."""
    box = path_points(group(root, gid).find(f"{SVG}path"))
    left, right = min(p[0] for p in box), max(p[0] for p in box)
    top, bottom = min(p[1] for p in box), max(p[1] for p in box)
    (x0, x1), (y0, y1) = axes.get_xlim(), axes.get_ylim()

    def convert(point):
        """The data coordinates of an SVG point."""
        px, py = point
        return (x0 + (px - left) / (right - left) * (x1 - x0), y0 + (bottom - py) / (bottom - top) * (y1 - y0))

    return convert


def markers(root, gid):
    """The SVG positions of the markers drawn in group ``gid``."""
    return [(float(use.get("x")), float(use.get("y"))) for use in group(root, gid).iter(f"{SVG}use")]


def assert_close(found, expected):
    """Each found point at the expected one, in order."""
    assert len(found) == len(expected)
    for (fx, fy), (ex, ey) in zip(found, expected):
        assert fx == pytest.approx(ex, abs=TOLERANCE) and fy == pytest.approx(ey, abs=TOLERANCE)


def test_svg_shows_points_line_and_residuals(tmp_path):
    """N markers at the points, the line's ends at a + b·x of the extreme X, the residuals
    in the panel below: all read back from the SVG's own coordinates."""
    path = tmp_path / "fit.svg"
    axes = lsqfit.plot(lsqfit.run(FOUR_POINTS), path)
    root = ET.parse(path).getroot()

    fit = to_data(axes.fit, root, _plot.FIT_AXES_ID)
    assert_close([fit(p) for p in markers(root, _plot.POINTS_ID)], POINTS)
    assert_close([fit(p) for p in path_points(group(root, _plot.LINE_ID).find(f"{SVG}path"))], LINE_ENDS)
    residual = to_data(axes.residuals, root, _plot.RESIDUAL_AXES_ID)
    assert_close([residual(p) for p in markers(root, _plot.RESIDUALS_ID)], RESIDUALS)


def test_text_is_the_reports_lines():
    """The equation line and the variance lines, exactly as the report writes them."""
    axes = lsqfit.plot(lsqfit.run(FOUR_POINTS), ax=Figure().add_subplot())
    assert axes.fit.get_title(loc="left") == ("y=       1.000000+       1.900000*x\n"
                                              "So2=0.3500000000\nSa2=0.5250000000\nSb2=0.0700000000")


@pytest.mark.parametrize("suffix,signature", [(".png", b"\x89PNG\r\n\x1a\n"), (".pdf", b"%PDF-"), (".svg", b"<?xml")])
def test_saved_by_extension(tmp_path, suffix, signature):
    """The extension chooses the format."""
    path = tmp_path / f"fit{suffix}"
    lsqfit.plot(lsqfit.run(FOUR_POINTS), path)
    assert path.read_bytes().startswith(signature)
    if suffix == ".png":
        height, width, _ = matplotlib.image.imread(path).shape
        dpi = matplotlib.rcParams["savefig.dpi"]
        dpi = matplotlib.rcParams["figure.dpi"] if dpi == "figure" else dpi
        assert (width, height) == (round(_plot.FIGURE_SIZE[0] * dpi), round(_plot.FIGURE_SIZE[1] * dpi))


def test_into_given_axes_and_without_a_fit():
    """Drawn into the caller's axes (the residual panel joins the same figure); a run that
    stopped in X shows the complete points read and its error line, and no line."""
    figure = Figure()
    ax = figure.add_subplot()
    axes = lsqfit.plot(lsqfit.run(b"4\r\n9 6 5 3\r\n1 2 x 4\r\n"), ax=ax)
    assert axes.fit is ax and axes.residuals.figure is figure
    lines = {line.get_gid(): line for line in ax.get_lines()}
    assert set(lines) == {_plot.POINTS_ID}
    assert lines[_plot.POINTS_ID].get_xydata().tolist() == [[1, 9], [2, 6]]
    assert ax.get_title(loc="left") == "Runtime error 106 at 0000:0033."
