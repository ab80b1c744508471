# Parameter sets, their files and comparison, saving and loading them with the drive, and the
# service report. No Widgets: the windows and the command line share these steps.
kelvara_library(kelvara_params
  ${CMAKE_CURRENT_LIST_DIR}/parameter_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_visit_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_and_load.cpp)
target_link_libraries(kelvara_params PUBLIC kelvara_link kelvara_drive kelvara_trace kelvara_common)
