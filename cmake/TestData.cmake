# Where the shared test images are: a folder holding pngsuite/ (PngSuite,
# x*.png the broken ones) and photos/ (large real images). The tests, the
# benchmarks and the scripts find it the same way (scripts/testdata.sh is the
# shell side):
#   1. LUMIVANE_TESTDATA given to CMake (-DLUMIVANE_TESTDATA=...), or else
#      set in the environment when the build folder is configured;
#   2. otherwise the first of ../shared/testdata beside the repository and
#      /work/shared/testdata that holds pngsuite/.
# lumivane_use_testdata(<target> [PUBLIC]) compiles the folder into the
# target (and with PUBLIC into what links it) as the string
# LUMIVANE_TESTDATA; the program still takes the environment variable first
# when it runs (tests/support/TestData.h).

set(LUMIVANE_TESTDATA "" CACHE PATH "Folder holding the pngsuite and photos test images (empty: look for it)")

# The folder, resolved as above; a fatal error when there is none.
function(lumivane_find_testdata out)
  set(folder "${LUMIVANE_TESTDATA}")
  if(NOT folder AND DEFINED ENV{LUMIVANE_TESTDATA})
    set(folder "$ENV{LUMIVANE_TESTDATA}")
  endif()
  if(NOT folder)
    foreach(candidate ${PROJECT_SOURCE_DIR}/../shared/testdata /work/shared/testdata)
      if(EXISTS ${candidate}/pngsuite)
        set(folder ${candidate})
        break()
      endif()
    endforeach()
  endif()
  if(NOT EXISTS ${folder}/pngsuite)
    message(FATAL_ERROR "Test images not found; set LUMIVANE_TESTDATA to the folder holding pngsuite/ and photos/")
  endif()
  get_filename_component(folder ${folder} ABSOLUTE)
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

function(lumivane_use_testdata target)
  set(scope PRIVATE)
  if(ARGN STREQUAL "PUBLIC")
    set(scope PUBLIC)
  endif()
  lumivane_find_testdata(folder)
  target_compile_definitions(${target} ${scope} LUMIVANE_TESTDATA="${folder}")
endfunction()
