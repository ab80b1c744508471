# Parameter sets, their files and comparison, saving and loading them with the drive, and the
# service report: part of kelvara_core (no Widgets).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parameter_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_visit_section.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_transfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_backup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_and_load.cpp)
