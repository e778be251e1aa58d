/* The floor for the whole-process comparison: what any program doing lsqfit's job must
 * at least do.  Reads "data.txt" in blocks of 128 bytes, the program's own read size, and
 * writes a 15-line report of the same length and shape (CR LF line ends), in one write,
 * and exits 0.  No parsing, no fit.
 *
 *   lsqfit_minimal [READS]
 *
 * With READS it makes at most that many reads (bench/phases gives it the number of reads
 * lsqfit made of the same file, which stops after the last value it needs), else it reads
 * to the end of the file.  Built with MINIMAL_WRITES_RESULTS it also creates
 * "results.txt" with a table of lsqfit's size, to show what that file costs on its own. */
#include <fcntl.h>
#include <stdlib.h>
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
    "quantity,value,bytes\r\n"
    "N,100,\r\n"
    "a,4.130032727698563,83 1C 65 3A 29 04\r\n"
    "b,0.7999347585782743,80 07 3B 86 C8 4C\r\n"
    "SumR2,1.2979266974543862,81 16 47 76 22 26\r\n"
    "So2,0.013244149974028119,7A 1D C0 FD FD 58\r\n"
    "Sa2,0.000537792756521327,76 84 34 A9 FA 0C\r\n"
    "Sb2,8.468522257867785e-08,69 CB 86 31 DC 35\r\n";

/* Creates or empties "results.txt" and writes the table; 1 on any failure. */
static int WriteResults(void) {
  const int file = open("results.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (file < 0) return 1;
  const int failed = write(file, Results, sizeof Results - 1) != (ssize_t)(sizeof Results - 1);
  return close(file) != 0 || failed;
}
#endif

/* lsqfit's read size: one read per 128 bytes of the file. */
enum { BlockSize = 128 };

/* Reads the data file in blocks to its end, or for at most `reads` reads when it is not
 * negative; 1 when it cannot be opened or read. */
static int ReadDataFile(long reads) {
  char block[BlockSize];
  const int file = open("data.txt", O_RDONLY);
  if (file < 0) return 1;
  ssize_t got = 0;
  for (long done = 0; reads < 0 || done < reads; ++done) {
    got = read(file, block, sizeof block);
    if (got <= 0) break;
  }
  close(file);
  return got < 0;
}

/* Exit status 0 after the report; 1 if the file or the write failed, 2 for an argument
 * that is not a count of reads. */
int main(int argc, char** argv) {
  long reads = -1;
  if (argc > 1) {
    char* end;
    reads = strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || reads < 0) return 2;
  }
  if (ReadDataFile(reads) != 0) return 1;
#ifdef MINIMAL_WRITES_RESULTS
  if (WriteResults() != 0) return 1;
#endif
  return write(1, Report, sizeof Report - 1) == (ssize_t)(sizeof Report - 1) ? 0 : 1;
}
