/* Loads the adapter named by argv[1] and asks it for its function list, as a
 * privileged program that takes a Cryptoki module would. Prints the answer
 * and whether the process runs with privileges its caller lacks. */
#include <dlfcn.h>
#include <stdio.h>
#include <sys/auxv.h>

typedef unsigned long (*GetFunctionList)(void**);

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s ADAPTER\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "probe: %s\n", dlerror());
    return 2;
  }
  GetFunctionList entry = (GetFunctionList)dlsym(library, "C_GetFunctionList");
  if (entry == NULL) return 2;
  void* list = NULL;
  unsigned long rv = entry(&list);
  printf("secure=%lu rv=0x%lX list=%s\n", getauxval(AT_SECURE), rv, list ? "yes" : "no");
  return 0;
}
