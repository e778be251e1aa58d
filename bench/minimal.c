/* The floor for the whole-process comparison: what any program doing lsqfit's job must
 * at least do.  Reads "data.txt" to its end and writes a 15-line report of the same
 * length and shape (CR LF line ends), in one write, and exits 0.  No parsing, no fit.
 * Built with MINIMAL_WRITES_RESULTS it also creates "results.txt" with a table of
 * lsqfit's size, to show what that file costs on its own. */
#include <fcntl.h>
#include <unistd.h>

static const char Report[] =
    " \r\n \r\n \r\n"
    "Program for calculation of equation coefficients by least squares method.\r\n"
    "Input: data.txt (the count N, then N values of Y, then N values of X).\r\n"
    "Output: the line y = a + b*x and the variances of the fit.\r\n"
    "lsqfit 1.0\r\n"
    " \r\n"
    "We obtain the following result:\r\n"
    "y=       4.130033+       0.799935*x\r\n"
    " \r\n"
    "Variances of values scattering:\r\n"
    "So2=0.0132441500\r\n"
    "Sa2=0.0005377928\r\n"
    "Sb2=0.0000000847\r\n";

#ifdef MINIMAL_WRITES_RESULTS
static const char Results[] =
    "quantity,value,real\r\n"
    "N,100,\r\n"
    "a,4.130032727698563,831C653A2904\r\n"
    "b,0.7999347585782743,80073B86C84C\r\n"
    "SumR2,1.2979266974543862,811647762226\r\n"
    "So2,0.013244149974028119,7A1DC0FDFD58\r\n"
    "Sa2,0.000537792756521327,768434A9FA0C\r\n"
    "Sb2,8.468522257867785e-08,69CB8631DC35\r\n";

/* Creates or empties "results.txt" and writes the table; 1 on any failure. */
static int WriteResults(void) {
  const int file = open("results.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file < 0) return 1;
  const int failed = write(file, Results, sizeof Results - 1) != (ssize_t)(sizeof Results - 1);
  return close(file) != 0 || failed;
}
#endif

/* Reads the data file to its end; 1 when it cannot be opened or read. */
static int ReadDataFile(void) {
  char block[4096];
  const int file = open("data.txt", O_RDONLY);
  if (file < 0) return 1;
  ssize_t got;
  while ((got = read(file, block, sizeof block)) > 0) {
  }
  close(file);
  return got < 0;
}

/* Exit status 0 after the report; 1 if the file or the write failed. */
int main(void) {
  if (ReadDataFile() != 0) return 1;
#ifdef MINIMAL_WRITES_RESULTS
  if (WriteResults() != 0) return 1;
#endif
  return write(1, Report, sizeof Report - 1) == (ssize_t)(sizeof Report - 1) ? 0 : 1;
}
