/* Data from the exchange: a supervisor takes what its neighbours sent. */
#include "hung.h"

void exchange_receive(volatile const int *incoming, int words)
{
    int sum = 0;
    for (int i = 0; i < words; ++i) {
        sum += incoming[i];
    }
    halo[0] = sum;
}
