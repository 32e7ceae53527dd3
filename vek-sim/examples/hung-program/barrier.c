/* A barrier of a group of tiles: each arrives, then waits until all have. */
#include "hung.h"

void barrier_wait(struct barrier *barrier)
{
    __atomic_add_fetch(&barrier->arrived, 1, __ATOMIC_ACQ_REL);
    while (barrier->arrived < barrier->expected) {
        /* a tile that never arrives keeps the others here */
    }
}
