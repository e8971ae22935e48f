# Shows that the build keeps each layer to the headers of its own layer and those below: for
# every layer, a source that includes a header of its own or a lower layer compiles with the
# include directories that layer's library has, and one that includes a header of a higher
# layer does not. Also refuses an include that climbs out of its directory ("../"), which
# would reach around the staged directories.
#   cmake -DCXX=<compiler> -DSOURCE=<source tree> -DLAYERS=<build>/layers
#         -DORDER="host;dos;discovery;..." -DWORK=<scratch directory> -P upward_include_test.cmake
file(GLOB_RECURSE sources ${SOURCE}/src/*.cc ${SOURCE}/src/*.h)
foreach(source ${sources})
  file(STRINGS ${source} climbing REGEX "^#include \"\\.\\./")
  if(climbing)
    message(FATAL_ERROR "${source} includes through a parent directory: ${climbing}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(visible)
set(checked 0)
foreach(layer ${ORDER})
  list(APPEND visible -I${LAYERS}/${layer})
  foreach(other ${ORDER})
    # A header of every layer (the first in name order), header-only ones as good as any.
    file(GLOB headers RELATIVE ${SOURCE}/src ${SOURCE}/src/${other}/*.h)
    list(SORT headers)
    list(GET headers 0 header)
    set(probe ${WORK}/${layer}_includes_${other}.cc)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only ${visible} ${probe}
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    list(FIND ORDER ${other} otherAt)
    list(FIND ORDER ${layer} layerAt)
    if(otherAt GREATER layerAt AND NOT failed)
      message(FATAL_ERROR "${layer} can include ${header} of the higher layer ${other}")
    elseif(NOT otherAt GREATER layerAt AND failed)
      message(FATAL_ERROR "${layer} cannot include ${header} of ${other}, which lies below it")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()
message(STATUS "${checked} includes checked: each layer sees only its own and lower layers")
