// lsqfit: fits the line y = a + b*x to the points of "data.txt" by least squares and
// writes the equation and the three scatter variances to standard output.
#include "run.h"

int main() { RunProgram(); }
