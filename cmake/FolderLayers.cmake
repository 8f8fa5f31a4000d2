# Fails when a file of a layer folder includes one of a layer above it, or when
# the parent folder holds a folder that is not one of the layers.
#   cmake -DROOT=<source folder> -DPARENT=<folder holding the layers, e.g. client>
#         -DLAYERS=<folders, bottom first, comma-separated> -P FolderLayers.cmake
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" layers "${LAYERS}")
set(faults "")

file(GLOB entries LIST_DIRECTORIES true "${ROOT}/${PARENT}/*")
foreach(entry IN LISTS entries)
  get_filename_component(name "${entry}" NAME)
  if(IS_DIRECTORY "${entry}" AND NOT name IN_LIST layers)
    string(APPEND faults "${PARENT}/${name} is not one of the layers ${LAYERS}\n")
  endif()
endforeach()

set(higher ${layers})
foreach(layer IN LISTS layers)
  list(REMOVE_AT higher 0)
  file(GLOB files "${ROOT}/${PARENT}/${layer}/*.h" "${ROOT}/${PARENT}/${layer}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${PARENT}/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^.*[\"<]${PARENT}/([^/]*)/.*$" "\\1" folder "${line}")
      if(folder IN_LIST higher OR NOT folder IN_LIST layers)
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        string(STRIP "${line}" line)
        string(APPEND faults "${shown} (${layer}) includes a higher or unknown folder: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "${PARENT} includes must point down:\n${faults}")
endif()
list(LENGTH layers count)
message(STATUS "${PARENT} includes point down through ${count} layers")
