# The include check on fixture trees: a tree whose layers include only downwards passes; one
# whose layers reach up fails, naming every offending file and the layer it reaches.
#   cmake -DCHECKER=<check_layer_includes.cmake> -DFIXTURES=<tests/layers> -P check_fixtures.cmake
function(run_checker tree result output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${FIXTURES}/${tree} -P ${CHECKER}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures "")

run_checker(clean code out)
if(NOT code EQUAL 0)
  string(APPEND failures "the clean tree was refused:\n${out}\n")
endif()

run_checker(upward code out)
if(code EQUAL 0)
  string(APPEND failures "the tree with upward includes passed\n")
endif()
# file: the layer it reaches
foreach(expected
    "params/reaches_a_window.cpp: #include \"windows/params/parameter_window.h\": params/ may not include windows/"
    "link/reaches_the_app.h: #  include \"app/app_context.h\": link/ may not include app/"
    "common/reaches_the_link.cpp: #include \"link/frame.h\": common/ may not include link/"
    "cli/reaches_a_window.cpp: #include <windows/auxiliary/access_code.h>: cli/ may not include windows/")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "not named: ${expected}\n")
  endif()
endforeach()
# Its own layer's and lower layers' includes are never named.
foreach(allowed "params/parameter_set.h" "<vector>")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    string(APPEND failures "an allowed include was named: ${allowed}\n")
  endif()
endforeach()
string(FIND "${out}" "4 include(s) reach up the layers" at)
if(at EQUAL -1)
  string(APPEND failures "the count is not 4:\n${out}\n")
endif()

run_checker(no_such_tree code out)
if(code EQUAL 0)
  string(APPEND failures "a missing tree passed\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message("the include check refuses upward includes and passes downward ones")
