# The commands that run without a window: "kelvara params ...", "kelvara tune ..." and
# "kelvara history ...". The drive's side of a tuning run and the history's record of a try
# serve the tuning windows too.
kelvara_library(kelvara_cli
  ${CMAKE_CURRENT_LIST_DIR}/command_line_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command_visit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tune_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tuning_try_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tune_command.cpp)
target_link_libraries(kelvara_cli PUBLIC kelvara_history kelvara_tuning kelvara_params kelvara_link
  kelvara_drive kelvara_common)
