# The bridge's sources, one folder per concern: the frame (errors, conversions,
# guards, the handle chain, lookups, the platform), the module natives (binding,
# information, slots, mechanisms), sessions, value encoding, cryptographic
# operations and objects. The Linux build and the 32-bit Windows cross-build
# (cross/dll) both take their list from here.
get_filename_component(BRIDGE_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(GLOB BRIDGE_SOURCES CONFIGURE_DEPENDS
  ${BRIDGE_SOURCE_ROOT}/src/frame/*.cpp
  ${BRIDGE_SOURCE_ROOT}/src/module/*.cpp
  ${BRIDGE_SOURCE_ROOT}/src/session/*.cpp
  ${BRIDGE_SOURCE_ROOT}/src/encoding/*.cpp
  ${BRIDGE_SOURCE_ROOT}/src/crypto/*.cpp
  ${BRIDGE_SOURCE_ROOT}/src/objects/*.cpp)
