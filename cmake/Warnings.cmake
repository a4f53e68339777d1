# The warnings of the project's C++ code, in one place. The bridge, the adapter,
# the benchmarks and the Windows cross-build take the strict set, in which the
# 32/64-bit conversions are errors waiting to happen; the tests the plain one.
set(PKCS11_WARNINGS -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror=return-type)
set(PKCS11_TEST_WARNINGS -Wall -Wextra)
