# What the drive is: its register numbers, the table of its parameters and its test move's
# conversions. Pure code below the link, the parameter sets, the command line and the windows.
kelvara_library(kelvara_drive
  ${CMAKE_CURRENT_LIST_DIR}/parameter_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_profile.cpp)
target_link_libraries(kelvara_drive PUBLIC kelvara_trace kelvara_common)
