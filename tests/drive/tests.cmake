# The drive's parameter table and its test move's conversions.
kelvara_test(drive_tests LAYER kelvara_drive
  ${CMAKE_CURRENT_LIST_DIR}/parameter_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/move_profile_test.cpp)
