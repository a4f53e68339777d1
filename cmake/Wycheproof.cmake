# Project Wycheproof's test vectors are read where they lie, in a folder shared/wycheproof beside
# the checkout or beside one of the folders above it (a work tree may sit deeper); the cache
# variable or the environment variable WYCHEPROOF_DIR names another place. Where none is found,
# the tests that read them say so and are skipped (their other tests still run).
# More of its vector files, which only some tests read, are found the same way in
# shared/wycheproof-extra (WYCHEPROOF_EXTRA_DIR); kept apart so that the tests that read every
# file of the first folder are not changed by them.
function(wycheproof_folder var folder what)
  if(NOT DEFINED ${var} AND DEFINED ENV{${var}})
    set(${var} "$ENV{${var}}" CACHE PATH "${what}")
  endif()
  if(DEFINED ${var})
    return()
  endif()
  set(found "")
  set(at "${CMAKE_SOURCE_DIR}")
  while(NOT found)
    get_filename_component(up "${at}" DIRECTORY)
    if(EXISTS "${up}/shared/${folder}")
      set(found "${up}/shared/${folder}")
    elseif(up STREQUAL at)
      break()
    endif()
    set(at "${up}")
  endwhile()
  if(NOT found)
    message(WARNING "${what} not found in a shared/${folder} folder above "
                    "${CMAKE_SOURCE_DIR}; set ${var}. The tests that read them will be skipped.")
    set(found "none")
  endif()
  set(${var} "${found}" CACHE PATH "${what}")
endfunction()

wycheproof_folder(WYCHEPROOF_DIR wycheproof "Project Wycheproof's test vectors")
wycheproof_folder(WYCHEPROOF_EXTRA_DIR wycheproof-extra "More of Project Wycheproof's test vectors")
