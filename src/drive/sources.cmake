# The drive's parameter table and its test move's conversions: pure code below the parameter
# sets, the command line and the windows, part of kelvara_core (it rounds as the link does).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parameter_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_profile.cpp)
