/* The worker's part of a step: the halo, copied from the neighbour's cells. */
#include "hung.h"

void gather_halo(const int *neighbour, int offset, int count)
{
    for (int i = 0; i < count; ++i) {
        halo[i] = neighbour[offset * 512 + i];
    }
}
