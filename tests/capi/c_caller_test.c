/* The library from a C89 caller: records in malloc'd memory and on the stack, tov at length 1
 * (alpha 1: every stage is its input), a dump that loads into another record, and a refusal. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zivade.h"

static int failures = 0;

/* PASS and FAIL lines, as scripts/windows.sh counts them. */
static void check(int ok, const char *what) {
  printf("%s %s\n", ok ? "PASS" : "FAIL", what);
  if (!ok) ++failures;
}

int main(void) {
  /* Doubles give the alignment a record needs on every platform. */
  double stack_record[64];
  zivade_tov *t = (zivade_tov *)stack_record;
  zivade_tov *u;
  zivade_vak *v, *w;
  unsigned char dump[ZIVADE_DUMP_MAX];
  size_t length;
  double in[3], out[3];
  int i;

  check(zivade_tov_size() <= sizeof stack_record, "a tov record fits in 64 doubles");
  check(zivade_tov_align() <= sizeof(double) && zivade_vak_align() <= sizeof(double), "records are double-aligned");
  check(strcmp(zivade_version(), "") != 0, "zivade_version names the release");

  zivade_tov_init(t);
  zivade_tov_prepare(t, 1);
  check(zivade_tov_next(t, 7.0) == 7.0, "tov at length 1 returns its input");
  check(zivade_tov_peek(t, -2.5) == -2.5, "peek at length 1 returns its input");
  in[0] = 1.25;
  in[1] = 1e300;
  in[2] = -3.0;
  check(zivade_tov_run(t, in, out, 3) == -3.0, "run returns the last result");
  check(out[0] == 1.25 && out[1] == 1e300 && out[2] == -3.0, "run at length 1 copies its inputs");
  length = zivade_tov_dump(t, dump, sizeof dump);
  u = (zivade_tov *)malloc(zivade_tov_size());
  check(u != NULL, "malloc");
  zivade_tov_init(u);
  check(zivade_tov_load(u, dump, length) == ZIVADE_OK, "a dump loads");
  check(zivade_tov_next(u, 4.0) == 4.0, "the loaded record goes on");
  free(u);

  v = (zivade_vak *)malloc(zivade_vak_size());
  w = (zivade_vak *)malloc(zivade_vak_size());
  check(v != NULL && w != NULL, "malloc");
  zivade_vak_init(v);
  zivade_vak_prepare(v, 0, 14);
  for (i = 0; i < 50; ++i) zivade_vak_next(v, 100.0 + i % 7);
  length = zivade_vak_dump(v, dump, sizeof dump);
  zivade_vak_init(w);
  check(zivade_vak_load(w, dump, length) == ZIVADE_OK, "a vak dump loads");
  {
    int alike = 1;
    for (i = 0; i < 50; ++i) alike = alike && zivade_vak_next(v, 90.0 + i) == zivade_vak_next(w, 90.0 + i);
    check(alike, "the loaded vak goes on alike");
  }
  check(zivade_tov_load(t, dump, length) == ZIVADE_E_VAK_DUMP, "a vak dump refused by tov");
  check(strcmp(zivade_message(ZIVADE_E_VAK_DUMP), "zivade: a vak dump, not a tov one") == 0, "the refusal's message");
  check(zivade_tov_next(t, 8.0) == 8.0, "the refusing record is as it was");
  free(v);
  free(w);
  return failures == 0 ? 0 : 1;
}
