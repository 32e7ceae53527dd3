/* The tile program of hung.card: a stencil step on every tile, its halo gathered from the
 * exchange, each step closed by a barrier of the tile's group. */
#ifndef HUNG_H
#define HUNG_H

struct barrier {
    volatile int arrived;
    int expected;
};

extern struct barrier step_barrier;
extern int cells[256];
extern int halo[16];

void run_step(int step);
void barrier_wait(struct barrier *barrier);
void gather_halo(const int *neighbour, int offset, int count);
void exchange_receive(volatile const int *incoming, int words);

#endif
