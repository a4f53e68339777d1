# The warnings and hardening flags of the project's C++ code, in one place.
# The bridge, the adapter, the benchmarks and the Windows cross-build take the
# strict set of warnings, in which the 32/64-bit conversions are errors waiting
# to happen; the tests the plain one.
set(PKCS11_WARNINGS -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror=return-type)
set(PKCS11_TEST_WARNINGS -Wall -Wextra)

# Hardening of every library and program built here (the bridge, the adapter,
# the mock modules, the tests, the benchmarks): a stack canary in every
# function with a local array, checked string and memory calls where sizes are
# known, relocations resolved at load and then made read-only (full RELRO,
# BIND_NOW), and programs position-independent. A module that writes past the
# room it was given then ends the process at the canary instead of running on
# with a smashed frame. The Windows cross-build has its own linker and keeps
# its import table to the system's DLLs: none of this applies there.
if(NOT WIN32)
  add_compile_options(-fstack-protector-strong)
  # The checked calls need optimisation, and the sanitizers check the same
  # calls themselves.
  if(NOT PKCS11_SANITIZE)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
