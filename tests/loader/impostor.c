/* A library that says so when anything loads it: stands for another user's
 * code reaching a victim's JVM. */
#include <stdio.h>

__attribute__((constructor)) static void announce(void) {
  fputs("IMPOSTOR LOADED\n", stderr);
  fflush(stderr);
}
