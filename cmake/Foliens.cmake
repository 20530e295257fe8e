# Target names: a library folder's name with "-" written "_" (foliens-vote →
# foliens_vote); foliens_cible gives it.
function(foliens_cible variable dossier)
  string(REPLACE "-" "_" cible "${dossier}")
  set(${variable} ${cible} PARENT_SCOPE)
endfunction()

# Every name given to LIENS or LIENS_PRIVES must be a target once the whole
# tree is configured (names with "::" are imported targets, which CMake checks
# itself; generator expressions and paths are left alone): a misspelt name
# would otherwise be passed to the linker as -lname, or dropped.
function(foliens_verifier_liens nom)
  foreach(lien IN LISTS ARGN)
    if(lien MATCHES "::|^\\$<|^/|^-" OR TARGET "${lien}")
      continue()
    endif()
    message(FATAL_ERROR "${nom} : « ${lien} » n'est pas une cible (les cibles s'écrivent avec « _ », "
                        "par exemple foliens_vote)")
  endforeach()
endfunction()

# The check runs once the whole tree is configured (a deferred call, whose
# arguments are written out now: a deferred call reads variables late).
function(foliens_liens_verifies nom)
  set(arguments "")
  foreach(lien IN LISTS ARGN)
    string(APPEND arguments " [==[${lien}]==]")
  endforeach()
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL foliens_verifier_liens [==[${nom}]==]${arguments})")
endfunction()

# foliens_bibliotheque(NOM SOURCES ... [LIENS ...])
#   A static library whose public headers live in <folder>/include.
function(foliens_bibliotheque nom)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIENS;LIENS_PRIVES" ${ARGN})
  if(nom MATCHES "-")
    message(FATAL_ERROR "bibliothèque « ${nom} » : les noms de cibles s'écrivent avec « _ »")
  endif()
  foliens_liens_verifies(${nom} ${ARG_LIENS} ${ARG_LIENS_PRIVES})
  add_library(${nom} STATIC ${ARG_SOURCES})
  target_include_directories(${nom} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${nom} PUBLIC ${ARG_LIENS} PRIVATE ${ARG_LIENS_PRIVES})
  set_target_properties(${nom} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# foliens_essais(NOM SOURCES ... [LIENS ...] [PROPRIETES ...] [SUITES_SEPAREES ...])
#   One GoogleTest executable per library, its tests registered with CTest one
#   entry per test suite (foliens_suites_ctest). PROPRIETES are CTest
#   properties given to every entry (for instance LABELS affichage).
function(foliens_essais nom)
  if(NOT FOLIENS_ESSAIS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIENS;PROPRIETES;SUITES_SEPAREES" ${ARGN})
  foliens_liens_verifies(${nom} ${ARG_LIENS})
  add_executable(${nom} ${ARG_SOURCES})
  target_link_libraries(${nom} PRIVATE ${ARG_LIENS} GTest::gmock foliens_essais_principal)
  target_compile_definitions(${nom} PRIVATE
    FOLIENS_SOURCES="${CMAKE_SOURCE_DIR}" FOLIENS_BINAIRES="${CMAKE_BINARY_DIR}")
  # NB: the tables of cases leave their trailing members to their defaults;
  # GCC 12 warns about each of those.
  target_compile_options(${nom} PRIVATE -Wno-missing-field-initializers)
  foliens_suites_ctest(${nom} PROPRIETES ${ARG_PROPRIETES} SUITES_SEPAREES ${ARG_SUITES_SEPAREES})
  foliens_options_essais(${nom})
endfunction()

# foliens_suites_ctest(CIBLE [PROPRIETES ...] [SUITES_SEPAREES ...])
#   Registers the program's tests with CTest, one entry per test suite
#   (cmake/essais_suites.cmake), listed just before the tests run whenever the
#   program or the listing script changed. The cases of SUITES_SEPAREES run
#   one per process (a suite whose cases cannot share one).
function(foliens_suites_ctest nom)
  cmake_parse_arguments(ARG "" "" "PROPRIETES;SUITES_SEPAREES" ${ARGN})
  set(liste "${CMAKE_CURRENT_BINARY_DIR}/${nom}_suites.cmake")
  set(inclusion "${CMAKE_CURRENT_BINARY_DIR}/${nom}_inclusion.cmake")
  set(script "${CMAKE_SOURCE_DIR}/cmake/essais_suites.cmake")
  set(proprietes "")
  foreach(propriete IN LISTS ARG_PROPRIETES)
    string(APPEND proprietes " [==[${propriete}]==]")
  endforeach()
  set(separees "")
  foreach(suite IN LISTS ARG_SUITES_SEPAREES)
    string(APPEND separees " [==[${suite}]==]")
  endforeach()
  file(GENERATE OUTPUT "${inclusion}" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${nom}>]==])
  if(NOT EXISTS [==[${liste}]==] OR
     NOT [==[${liste}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${nom}>]==] OR
     NOT [==[${liste}]==] IS_NEWER_THAN [==[${script}]==])
    include([==[${script}]==])
    foliens_essais_suites(PROGRAMME [==[$<TARGET_FILE:${nom}>]==] DOSSIER [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      FICHIER [==[${liste}]==] DELAI 60 PROPRIETES${proprietes} SEPARES${separees})
  endif()
  include([==[${liste}]==])
else()
  add_test(${nom}_NOT_BUILT ${nom}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${inclusion}")
endfunction()

# foliens_options_essais(CIBLE)
#   What every test program shares: the precompiled header built once
#   (foliens_entete_essais) and, in the sanitiser build, a position-dependent
#   link: each test suite starts its own process, and a position-independent
#   one first applies millions of relocations of the sanitisers' records.
function(foliens_options_essais nom)
  if(TARGET foliens_pch_essais)
    target_precompile_headers(${nom} REUSE_FROM foliens_pch_essais)
  endif()
  if(FOLIENS_SANITISEURS)
    target_link_options(${nom} PRIVATE -no-pie)
  endif()
endfunction()

# The precompiled header of the test programs (cmake/pch/essais.hpp):
# GoogleTest, nlohmann::json and the standard headers, parsed once for all of
# them. Its object library has the test programs' flags (position-dependent
# code, the same definitions), so each program reuses it as it is.
function(foliens_entete_essais)
  if(NOT FOLIENS_ESSAIS)
    return()
  endif()
  # The main function of every test program (cmake/essais/principal.cpp).
  add_library(foliens_essais_principal STATIC ${CMAKE_SOURCE_DIR}/cmake/essais/principal.cpp)
  target_link_libraries(foliens_essais_principal PUBLIC GTest::gtest)
  if(NOT FOLIENS_ENTETES_PRECOMPILEES)
    return()
  endif()
  add_library(foliens_pch_essais OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/essais.cpp)
  target_link_libraries(foliens_pch_essais PRIVATE GTest::gmock GTest::gtest nlohmann_json::nlohmann_json)
  target_include_directories(foliens_pch_essais PRIVATE ${CMAKE_SOURCE_DIR}/commun/include)
  target_compile_definitions(foliens_pch_essais PRIVATE
    FOLIENS_SOURCES="${CMAKE_SOURCE_DIR}" FOLIENS_BINAIRES="${CMAKE_BINARY_DIR}")
  target_precompile_headers(foliens_pch_essais PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/essais.hpp)
endfunction()
