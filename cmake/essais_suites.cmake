# Registers a test program's cases with CTest one test suite per entry (a
# suite of many cases in slices of at most FOLIENS_CAS_PAR_ENTREE), each
# entry one process running its cases with --gtest_filter. Read by CTest
# before the tests run (foliens_essais writes the include file that calls
# it), whenever the program is newer than the list it wrote last.
#
# One process per case would start the program, its sanitisers and its
# static set-up some 1,300 times; one per suite keeps a failure's entry
# named after its suite, its output short and each entry's time bounded.

set(FOLIENS_CAS_PAR_ENTREE 24)

function(foliens_essais_suites)
  cmake_parse_arguments(ARG "" "PROGRAMME;DOSSIER;FICHIER;DELAI" "PROPRIETES;SEPARES" ${ARGN})
  execute_process(
    COMMAND "${ARG_PROGRAMME}" --gtest_list_tests
    WORKING_DIRECTORY "${ARG_DOSSIER}"
    TIMEOUT ${ARG_DELAI}
    OUTPUT_VARIABLE sortie
    RESULT_VARIABLE resultat)
  if(NOT resultat EQUAL 0)
    message(FATAL_ERROR "${ARG_PROGRAMME} --gtest_list_tests : ${resultat}\n${sortie}")
  endif()

  # Suites in the order the program lists them, each with its cases (names
  # hold neither brackets nor semicolons; printed parameters may: they would
  # split the list wrongly).
  string(REPLACE "[" "_" sortie "${sortie}")
  string(REPLACE "]" "_" sortie "${sortie}")
  string(REPLACE ";" "_" sortie "${sortie}")
  string(REPLACE "\n" ";" lignes "${sortie}")
  set(suites "")
  set(suite "")
  foreach(ligne IN LISTS lignes)
    if(ligne MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cas_${suite} "")
    elseif(suite AND ligne MATCHES "^  ([^ ]+)")
      list(APPEND cas_${suite} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  foreach(suite IN LISTS suites)
    # Disabled cases do not run unless asked for: leave them out.
    set(actifs "")
    if(NOT suite MATCHES "(^|/)DISABLED_")
      foreach(cas IN LISTS cas_${suite})
        if(NOT cas MATCHES "^DISABLED_")
          list(APPEND actifs "${cas}")
        endif()
      endforeach()
    endif()
    list(LENGTH actifs nombre)
    if(nombre EQUAL 0)
      continue()
    endif()
    list(FIND ARG_SEPARES "${suite}" separee)
    if(separee GREATER -1)
      # A suite whose cases need a process each: one entry per case.
      set(tranches ${nombre})
    elseif(nombre LESS_EQUAL FOLIENS_CAS_PAR_ENTREE)
      set(tranches 1)
    else()
      math(EXPR tranches "(${nombre} + ${FOLIENS_CAS_PAR_ENTREE} - 1) / ${FOLIENS_CAS_PAR_ENTREE}")
    endif()
    foreach(tranche RANGE 1 ${tranches})
      if(tranches EQUAL 1)
        set(nom "${suite}")
        set(filtre "${suite}.*")
      elseif(tranches EQUAL nombre)
        math(EXPR rang "${tranche} - 1")
        list(GET actifs ${rang} cas)
        set(nom "${suite}.${cas}")
        set(filtre "${suite}.${cas}")
      else()
        # Slices of even size, named suite:1, suite:2…
        set(nom "${suite}:${tranche}")
        math(EXPR debut "(${tranche} - 1) * ${nombre} / ${tranches}")
        math(EXPR fin "${tranche} * ${nombre} / ${tranches} - 1")
        set(filtre "")
        foreach(rang RANGE ${debut} ${fin})
          list(GET actifs ${rang} cas)
          string(APPEND filtre ":${suite}.${cas}")
        endforeach()
        string(SUBSTRING "${filtre}" 1 -1 filtre)
      endif()
      # Order on a first run (COST, highest first): the other tests, one long
      # browser, Node.js or compiler run each, keep the default 0 and start
      # first; then the entries of many cases, so that the last to end are short.
      math(EXPR cout "${nombre} / ${tranches} - 1000")
      string(APPEND script
        "add_test([==[${nom}]==] [==[${ARG_PROGRAMME}]==] [==[--gtest_filter=${filtre}]==])\n"
        "set_tests_properties([==[${nom}]==] PROPERTIES WORKING_DIRECTORY [==[${ARG_DOSSIER}]==]"
        " SKIP_RETURN_CODE 77 COST ${cout}")
      foreach(propriete IN LISTS ARG_PROPRIETES)
        string(APPEND script " [==[${propriete}]==]")
      endforeach()
      string(APPEND script ")\n")
    endforeach()
  endforeach()
  file(WRITE "${ARG_FICHIER}" "${script}")
endfunction()
