/* Smooths the DAX closes of a CSV file (the bundled data/eustockmarkets.csv) with vak at phase 0
 * and length 14 and with tov at length 10, through libzivade, and prints one line per close:
 * the close, vak's output and tov's, each with %.17g (every double's exact bits).
 *
 *   smooth data/eustockmarkets.csv
 *
 * The records live in memory this program owns: one on the heap, one on the stack. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zivade.h>

/* The index of the field named `name` in the header line, or -1. */
static int column_of(char *header, const char *name) {
  int index = 0;
  char *field = strtok(header, ",\r\n");
  for (; field != NULL; field = strtok(NULL, ",\r\n"), ++index) {
    size_t n = strlen(field);
    if (n >= 2 && field[0] == '"' && field[n - 1] == '"') {
      field[n - 1] = '\0';
      ++field;
    }
    if (strcmp(field, name) == 0) return index;
  }
  return -1;
}

int main(int argc, char **argv) {
  char line[512];
  double tov_memory[64]; /* doubles: a record's alignment on every platform */
  zivade_tov *tov = (zivade_tov *)tov_memory;
  zivade_vak *vak;
  FILE *in;
  int column;

  if (argc != 2) {
    fprintf(stderr, "usage: smooth FILE.csv\n");
    return 2;
  }
  if (zivade_tov_size() > sizeof tov_memory) return 1;
  in = fopen(argv[1], "r");
  if (in == NULL || fgets(line, sizeof line, in) == NULL) {
    fprintf(stderr, "smooth: cannot read %s\n", argv[1]);
    return 1;
  }
  column = column_of(line, "DAX");
  if (column < 0) {
    fprintf(stderr, "smooth: no DAX column in %s\n", argv[1]);
    return 1;
  }
  vak = (zivade_vak *)malloc(zivade_vak_size());
  if (vak == NULL) return 1;
  zivade_vak_init(vak);
  zivade_vak_prepare(vak, 0, 14);
  zivade_tov_init(tov);
  zivade_tov_prepare(tov, 10);

  while (fgets(line, sizeof line, in) != NULL) {
    char *field = strtok(line, ",\r\n");
    int index = 0;
    double close;
    for (; field != NULL && index < column; ++index) field = strtok(NULL, ",\r\n");
    if (field == NULL) continue;
    close = strtod(field, NULL);
    printf("%.17g,%.17g,%.17g\n", close, zivade_vak_next(vak, close), zivade_tov_next(tov, close));
  }
  fclose(in);
  free(vak);
  return 0;
}
