# Project Wycheproof's test vectors are read where they lie, in a folder shared/wycheproof beside
# the checkout or beside one of the folders above it (a work tree may sit deeper); the cache
# variable or the environment variable WYCHEPROOF_DIR names another place. Where none is found,
# the tests that read them say so and are skipped (their other tests still run).
if(NOT DEFINED WYCHEPROOF_DIR AND DEFINED ENV{WYCHEPROOF_DIR})
  set(WYCHEPROOF_DIR "$ENV{WYCHEPROOF_DIR}" CACHE PATH "Project Wycheproof's test vectors")
endif()
if(NOT DEFINED WYCHEPROOF_DIR)
  set(wycheproof_found "")
  set(wycheproof_at "${CMAKE_SOURCE_DIR}")
  while(NOT wycheproof_found)
    get_filename_component(wycheproof_up "${wycheproof_at}" DIRECTORY)
    if(EXISTS "${wycheproof_up}/shared/wycheproof")
      set(wycheproof_found "${wycheproof_up}/shared/wycheproof")
    elseif(wycheproof_up STREQUAL wycheproof_at)
      break()
    endif()
    set(wycheproof_at "${wycheproof_up}")
  endwhile()
  if(NOT wycheproof_found)
    message(WARNING "Project Wycheproof's vectors not found in a shared/wycheproof folder above "
                    "${CMAKE_SOURCE_DIR}; set WYCHEPROOF_DIR. The vector tests will be skipped.")
    set(wycheproof_found "none")
  endif()
  set(WYCHEPROOF_DIR "${wycheproof_found}" CACHE PATH "Project Wycheproof's test vectors")
endif()
