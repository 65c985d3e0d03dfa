// The wasm2c runtime for the stretch library, built with a trap handler of our own: the
// runtime's default jumps to one process-wide jmp_buf, which no caller here sets and which
// concurrent engines on several threads would share.
#include <stdio.h>
#include <stdlib.h>

#include <wasm-rt.h>

void pelmora_stretch_trap(wasm_rt_trap_t code);

#include "wasm-rt-impl.c"

// A trap means the library broke its own invariants; there is no state to recover.
void pelmora_stretch_trap(wasm_rt_trap_t code) {
  fprintf(stderr, "pelmora: time-stretch engine trapped: %s\n", wasm_rt_strerror(code));
  abort();
}
