# Copies a host class's source without its exactClass field (and the comment
# above it): cmake -DIN=... -DOUT=... -P strip-exact-class.cmake
file(READ ${IN} text)
string(REGEX REPLACE "\n    // True only in an object whose class is[^\n]*\n[^\n]*\n    private final boolean exactClass = [^\n]*\n" "\n" stripped "${text}")
if(stripped STREQUAL text)
  message(FATAL_ERROR "${IN} has no exactClass field to strip")
endif()
file(WRITE ${OUT} "${stripped}")
