# Parameter sets, their files and comparison, and the service report.
kelvara_test(params_tests LAYER kelvara_params
  ${CMAKE_CURRENT_LIST_DIR}/parameter_set_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_compare_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/service_report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_visit_section_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_transfer_test.cpp)
