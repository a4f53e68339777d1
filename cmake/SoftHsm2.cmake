# The real Cryptoki module of the end-to-end tests, the tool's tests, the demo and the
# benchmarks, and its token utility: looked up once for the whole build.
find_library(SOFTHSM2_MODULE NAMES softhsm2 PATH_SUFFIXES softhsm)
find_program(SOFTHSM2_UTIL softhsm2-util)
