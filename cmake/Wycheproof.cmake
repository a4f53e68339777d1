# Project Wycheproof's test vectors are read where they lie, in a folder shared/wycheproof beside
# the checkout or beside one of the folders above it (a work tree may sit deeper); the cache
# variable WYCHEPROOF_DIR names another place. The tests that read them fail when none is found.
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
                    "${CMAKE_SOURCE_DIR}; set WYCHEPROOF_DIR. The tests that read them will fail.")
    set(wycheproof_found "${CMAKE_SOURCE_DIR}/../shared/wycheproof")
  endif()
  set(WYCHEPROOF_DIR "${wycheproof_found}" CACHE PATH "Project Wycheproof's test vectors")
endif()
