# The tuning assistant's engine: identification, gain proposals, verdicts and the table of
# tries. Pure (no Widgets, no link): it takes measured data and returns proposals, so that a
# window and the command line drive it with a few calls. Its one file is the tries written
# beside an exported capture, through the common writer.
kelvara_library(kelvara_tuning
  ${CMAKE_CURRENT_LIST_DIR}/gains.cpp
  ${CMAKE_CURRENT_LIST_DIR}/minimise.cpp
  ${CMAKE_CURRENT_LIST_DIR}/margins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_design.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tries_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tries_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_response.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_design.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_session.cpp)
target_link_libraries(kelvara_tuning PUBLIC kelvara_common Qt6::Core)
