/* Places the functions of hung-program.elf so that the counters hung.card gives its tiles lie
 * where the story puts them (the offsets are those of gcc -O0's code for each line):
 *   0x00020000..0x00020008  run_step, the step every tile moves through (main.c:9);
 *   0x00021a40              exchange_receive+0x2f, the load of incoming data that the two
 *                           supervisors stopped on when the exchange saw its address error
 *                           (exchange.c:8);
 *   0x0002c3f8              gather_halo+0x35, the worker's load past the end of its memory
 *                           (halo.c:7);
 *   0x0002c4a0              barrier_wait+0x20, where the cluster spins for the worker that never
 *                           arrives (barrier.c:7). */
ENTRY(_start)
SECTIONS
{
    .text.run_step 0x20000 : { *(.text.run_step) }
    .text._start : { *(.text._start) }
    .text.exchange_receive 0x21a11 : { *(.text.exchange_receive) }
    .text.gather_halo 0x2c3c3 : { *(.text.gather_halo) }
    .text.barrier_wait 0x2c480 : { *(.text.barrier_wait) }
    .data 0x40000 : { *(.data .data.*) }
    .bss : { *(.bss .bss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
