/* The supervisor: one step after another, forever. */
#include "hung.h"

/* Supervisor loop: each step averages every interior cell with its neighbours plus the step
   number, gathers the halo, then waits at the twelve-tile barrier. */
struct barrier step_barrier = {0, 12};
int cells[256];
int halo[16];

void run_step(int step)
{
    for (int i = 1; i < 255; ++i) {
        cells[i] = (cells[i - 1] + 2 * cells[i] + cells[i + 1] + step) / 4;
    }
    gather_halo(cells, step & 0xff, 16);
    barrier_wait(&step_barrier);
}

void _start(void)
{
    for (int step = 0;; ++step) {
        run_step(step);
    }
}
