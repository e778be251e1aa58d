"""The README's recipe for the figures a line fit gives elsewhere (standard errors, r²,
covariance, residuals), taken out of the README itself and run where the built lsqfit
has run, against the textbook formulas for the same data in exact rational arithmetic.

    python3 readme_recipe_test.py README.md LSQFIT

The textbook formulas work about the mean of X (Sxx, Syy, Sxy), unlike the recipe, which
uses the program's own results: the two meet only when the recipe is right.  The
program's results are exact to about 12 digits; the figures must agree to 1e-8.
"""

import math
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

HEADING = "## Line-fit figures from results.txt"
TOLERANCE = 1e-8


def recipe(readme):
    """The first Python block of the README's section on line-fit figures."""
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    section = text[text.index(HEADING):]
    section = section[: section.index("\n## ", len(HEADING))]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def textbook(y_texts, x_texts):
    """The figures of the least-squares line through the points, exactly (square roots
    of exact values as doubles)."""
    x = [Fraction(t) for t in x_texts]
    y = [Fraction(t) for t in y_texts]
    n = len(x)
    mean_x, mean_y = sum(x) / n, sum(y) / n
    sxx = sum((v - mean_x) ** 2 for v in x)
    syy = sum((v - mean_y) ** 2 for v in y)
    sxy = sum((u - mean_x) * (v - mean_y) for u, v in zip(x, y))
    b = sxy / sxx
    a = mean_y - b * mean_x
    residuals = [v - (a + b * u) for u, v in zip(x, y)]
    s2 = sum(r * r for r in residuals) / (n - 2)
    return {
        "se_a": math.sqrt(s2 * (Fraction(1, n) + mean_x**2 / sxx)),
        "se_b": math.sqrt(s2 / sxx),
        "se": math.sqrt(s2),
        "r_squared": float(sxy**2 / (sxx * syy)),
        "cov_ab": float(-mean_x * s2 / sxx),
        "residuals": [float(r) for r in residuals],
    }


def close(got, expected, scale):
    return abs(got - expected) <= TOLERANCE * max(abs(expected), scale)


def main():
    readme, lsqfit = sys.argv[1], os.path.abspath(sys.argv[2])
    code = recipe(readme)
    twelve_x = [f"{0.5 * i:.1f}" for i in range(1, 13)]
    twelve_y = [f"{10 - 1.3 * 0.5 * i + (0.21, -0.13, 0.05)[i % 3]:.2f}" for i in range(1, 13)]
    cases = {
        "the four-point example": (["3", "5", "6", "9"], ["1", "2", "3", "4"]),
        "twelve points, a falling line": (twelve_y, twelve_x),
        "X away from zero": (["5.1", "4.8", "6.3", "7.9", "8.2"], ["101", "102", "104", "105", "107"]),
    }
    failures = 0
    for name, (y, x) in cases.items():
        with tempfile.TemporaryDirectory() as directory:
            with open(os.path.join(directory, "data.txt"), "w", newline="") as file:
                file.write(f"{len(x)} points\r\n{' '.join(y)}\r\n{' '.join(x)}\r\n")
            subprocess.run([lsqfit], cwd=directory, check=True, stdout=subprocess.DEVNULL)
            here = os.getcwd()
            os.chdir(directory)
            try:
                figures = {}
                exec(code, figures)
            finally:
                os.chdir(here)
        expected = textbook(y, x)
        scale = max(abs(Fraction(v)) for v in y)
        wrong = 0
        for key, value in expected.items():
            got = figures[key]
            ok = (len(got) == len(value) and all(close(g, e, scale) for g, e in zip(got, value))
                  if key == "residuals" else close(got, value, 0.0))
            if not ok:
                wrong += 1
                print(f"FAIL {name}: {key} = {got}, the textbook's {value}")
        print(f"{'FAIL' if wrong else 'ok  '} {name}")
        failures += wrong
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
