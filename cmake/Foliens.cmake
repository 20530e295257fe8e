# foliens_bibliotheque(NOM SOURCES ... [LIENS ...])
#   A static library whose public headers live in <folder>/include.
function(foliens_bibliotheque nom)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIENS;LIENS_PRIVES" ${ARGN})
  add_library(${nom} STATIC ${ARG_SOURCES})
  target_include_directories(${nom} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${nom} PUBLIC ${ARG_LIENS} PRIVATE ${ARG_LIENS_PRIVES})
  set_target_properties(${nom} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# foliens_essais(NOM SOURCES ... [LIENS ...] [PROPRIETES ...])
#   One GoogleTest executable per library, its tests registered with CTest.
#   PROPRIETES are CTest properties given to every discovered test
#   (for instance LABELS affichage).
function(foliens_essais nom)
  if(NOT FOLIENS_ESSAIS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIENS;PROPRIETES" ${ARGN})
  add_executable(${nom} ${ARG_SOURCES})
  target_link_libraries(${nom} PRIVATE ${ARG_LIENS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${nom} PRIVATE
    FOLIENS_SOURCES="${CMAKE_SOURCE_DIR}" FOLIENS_BINAIRES="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${nom} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPRIETES})
endfunction()
