# One static library per folder, from every .cpp in it that is not a test,
# and one test executable from every Name_test.cpp beside the code.
#
#   wex_folder(NAME <lib> [SUBFOLDERS <names>...] [DEPS <targets>...] [TEST_DEPS <targets>...] [QT])
# SUBFOLDERS: the folder's files lie in these subfolders instead, still one library.
function(wex_folder)
  cmake_parse_arguments(WF "QT" "NAME" "SUBFOLDERS;DEPS;TEST_DEPS" ${ARGN})
  set(folders ${CMAKE_CURRENT_SOURCE_DIR})
  if(WF_SUBFOLDERS)
    list(TRANSFORM WF_SUBFOLDERS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE folders)
  endif()
  set(sources "")
  set(tests "")
  set(headers "")
  foreach(folder IN LISTS folders)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    file(GLOB folder_tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
    file(GLOB folder_headers CONFIGURE_DEPENDS ${folder}/*.h)
    list(APPEND sources ${folder_sources})
    list(APPEND tests ${folder_tests})
    list(APPEND headers ${folder_headers})
  endforeach()
  list(REMOVE_ITEM sources ${tests} "")

  add_library(${WF_NAME} STATIC ${sources} ${headers})
  target_link_libraries(${WF_NAME} PUBLIC ${WF_DEPS} Threads::Threads)
  if(WF_QT)
    set_target_properties(${WF_NAME} PROPERTIES AUTOMOC ON)
  endif()

  if(tests AND WEX_BUILD_TESTS)
    add_executable(${WF_NAME}_tests ${tests})
    target_link_libraries(${WF_NAME}_tests PRIVATE ${WF_NAME} ${WF_TEST_DEPS} GTest::gmock GTest::gtest_main)
    if(WF_QT)
      set_target_properties(${WF_NAME}_tests PROPERTIES AUTOMOC ON)
    endif()
    # The folder's name labels its tests, so that a build can run some folders only.
    gtest_discover_tests(${WF_NAME}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${WF_NAME})
  endif()
endfunction()
