// A shared library that loads but is no Cryptoki module: it has no C_GetFunctionList.
extern "C" __attribute__((visibility("default"))) int not_a_cryptoki_module(void) {
  return 0;
}
