/* Threads with a record each, all starting at once (the library's first calls among them): every
 * thread's outputs and dump are those of one record fed alone afterwards. Built and run under
 * ThreadSanitizer too.
 *   threads_test THREADS */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zivade.h"

#define VALUES 2000

struct job {
  int phase, length;
  double out[VALUES];
  unsigned char dump[ZIVADE_DUMP_MAX];
  size_t dump_length;
};

static pthread_barrier_t start;
static double inputs[VALUES];

/* Every fifth value through run, the others through next; peek before each. */
static void feed(struct job *j) {
  zivade_vak *v = (zivade_vak *)malloc(zivade_vak_size());
  int i;
  zivade_vak_init(v);
  zivade_vak_prepare(v, j->phase, j->length);
  for (i = 0; i < VALUES; ++i) {
    zivade_vak_peek(v, inputs[i]);
    j->out[i] = i % 5 == 0 ? zivade_vak_run(v, &inputs[i], NULL, 1) : zivade_vak_next(v, inputs[i]);
  }
  j->dump_length = zivade_vak_dump(v, j->dump, sizeof j->dump);
  free(v);
}

static void *worker(void *arg) {
  pthread_barrier_wait(&start);
  feed((struct job *)arg);
  return NULL;
}

int main(int argc, char **argv) {
  const int threads = argc > 1 ? atoi(argv[1]) : 8;
  struct job *jobs = (struct job *)calloc((size_t)threads, sizeof *jobs);
  pthread_t *ids = (pthread_t *)calloc((size_t)threads, sizeof *ids);
  struct job *alone = (struct job *)calloc(1, sizeof *alone);
  int t, failures = 0;
  unsigned long x = 12345;
  if (threads < 1 || jobs == NULL || ids == NULL || alone == NULL) return 2;
  for (t = 0; t < VALUES; ++t) {
    x = x * 1103515245ul + 12345ul;
    inputs[t] = 1000.0 + (double)(x >> 8 & 0xffff) / 64.0;
  }
  pthread_barrier_init(&start, NULL, (unsigned)threads);
  for (t = 0; t < threads; ++t) {
    jobs[t].phase = (t * 37) % 201 - 100;
    jobs[t].length = 2 + t % 30;
    if (pthread_create(&ids[t], NULL, worker, &jobs[t]) != 0) return 2;
  }
  for (t = 0; t < threads; ++t) pthread_join(ids[t], NULL);
  for (t = 0; t < threads; ++t) {
    alone->phase = jobs[t].phase;
    alone->length = jobs[t].length;
    feed(alone);
    if (memcmp(alone->out, jobs[t].out, sizeof alone->out) != 0 || alone->dump_length != jobs[t].dump_length ||
        memcmp(alone->dump, jobs[t].dump, alone->dump_length) != 0) {
      fprintf(stderr, "threads_test: thread %d differs from the same record fed alone\n", t);
      ++failures;
    }
  }
  printf("threads_test: %d threads, %d alike\n", threads, threads - failures);
  return failures == 0 ? 0 : 1;
}
