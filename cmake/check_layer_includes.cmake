# Refuses an #include that reaches up the layers: run as
#   cmake -DROOT=<folder holding the layer folders> -P check_layer_includes.cmake
# Prints every offending line and fails. The build runs it before it compiles anything
# (src/CMakeLists.txt); tests/layers/ runs it on fixtures.
#
# Each layer may include itself and the layers below it. The program is built bottom up:
#   common < trace < drive < link < params < history < cli
#   trace < chart (maths) ;  tuning (pure, beside them) ;  app < windows < the program
# The library graph enforces the same order at link time; this also catches a header-only
# include, which links without complaint.
set(above_common  trace drive link params history cli tuning chart app windows)
set(above_trace   drive link params history cli tuning chart app windows)
set(above_drive   link params history cli tuning chart app windows)
set(above_link    params history cli tuning chart app windows)
set(above_tuning  link params history cli chart app windows)
set(above_chart   drive link params history cli tuning app windows)
set(above_params  history cli tuning chart app windows)
set(above_history cli tuning chart app windows)
set(above_cli     chart app windows)
set(layers common trace drive link tuning chart params history cli)

if(NOT ROOT OR NOT IS_DIRECTORY "${ROOT}")
  message(FATAL_ERROR "check_layer_includes: ROOT must name the folder of the layers (got \"${ROOT}\")")
endif()

set(refused 0)
foreach(layer IN LISTS layers)
  if(NOT IS_DIRECTORY "${ROOT}/${layer}")
    continue()
  endif()
  list(JOIN above_${layer} "|" above)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${above})/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z_]+)/.*" "\\1" target "${line}")
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      string(STRIP "${line}" line)
      message("${shown}: ${line}: ${layer}/ may not include ${target}/, a layer above it")
      math(EXPR refused "${refused} + 1")
    endforeach()
  endforeach()
endforeach()

if(refused GREATER 0)
  message(FATAL_ERROR "${refused} include(s) reach up the layers (see above)")
endif()
