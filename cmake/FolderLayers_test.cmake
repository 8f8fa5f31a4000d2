# Runs FolderLayers.cmake on small trees made in SCRATCH, one a case: includes that
# point down or stay in their folder pass; one that points up, from a source or a
# test header, one into a folder that is no layer, and a stray folder fail.
#   cmake -DSCRATCH=<folder it may empty> -P FolderLayers_test.cmake
cmake_minimum_required(VERSION 3.25)
set(checker "${CMAKE_CURRENT_LIST_DIR}/FolderLayers.cmake")
# what|file made under top/|its include|1 when the check must fail
set(cases
    "down|high/A.cpp|#include \"top/low/B.h\"|0"
    "within its folder|low/A.h|#include \"top/low/B.h\"|0"
    "outside the parent|low/A.cpp|#include \"other/high/B.h\"|0"
    "up|low/A.cpp|#include \"top/high/B.h\"|1"
    "up, spaced|low/A.cpp|  #  include <top/high/B.h>|1"
    "up from a test header|low/Fixture_test.h|#include \"top/high/B.h\"|1"
    "into no layer|high/A.cpp|#include \"top/spare/B.h\"|1"
    "stray folder|spare/A.cpp|#include \"top/low/B.h\"|1")
set(faults "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 what)
  list(GET fields 1 file)
  list(GET fields 2 include)
  list(GET fields 3 mustFail)
  file(REMOVE_RECURSE "${SCRATCH}")
  file(MAKE_DIRECTORY "${SCRATCH}/top/low" "${SCRATCH}/top/high")
  file(WRITE "${SCRATCH}/top/${file}" "${include}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${SCRATCH} -DPARENT=top -DLAYERS=low,high -P ${checker}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(result EQUAL 0)
    set(failed 0)
  else()
    set(failed 1)
  endif()
  if(NOT failed EQUAL mustFail)
    string(APPEND faults "${what}: the check gave ${result}\n")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
if(faults)
  message(FATAL_ERROR "FolderLayers.cmake judged wrongly:\n${faults}")
endif()
