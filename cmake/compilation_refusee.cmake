# Compiles one case of a misuse file and checks the outcome:
#   cmake -DCOMPILATEUR=… -DSOURCE=… -DCAS=… -DINCLUSIONS="a;b" -DATTENDU=refus|succes
#         -DMOTIF=<text the refusal must name> -P compilation_refusee.cmake
# A refusal for another reason (a typo, a missing header) does not count: the
# compiler's message must name MOTIF.
set(options -std=c++23 -fsyntax-only -DCAS_${CAS})
foreach(dossier IN LISTS INCLUSIONS)
  list(APPEND options -I${dossier})
endforeach()
execute_process(COMMAND ${COMPILATEUR} ${options} ${SOURCE}
  RESULT_VARIABLE code ERROR_VARIABLE erreurs OUTPUT_VARIABLE sortie TIMEOUT 120)
if(ATTENDU STREQUAL "succes")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the lawful use ${CAS} does not compile:\n${erreurs}")
  endif()
else()
  if(code EQUAL 0)
    message(FATAL_ERROR "the misuse ${CAS} compiles: it must be refused")
  endif()
  string(FIND "${erreurs}" "${MOTIF}" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "the misuse ${CAS} is refused for another reason:\n${erreurs}")
  endif()
endif()
