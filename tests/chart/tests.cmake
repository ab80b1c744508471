# Trace and chart tests are added here with kelvara_test(<name> <sources>).
kelvara_test(trace_tests
  ${CMAKE_CURRENT_LIST_DIR}/../trace/split_trace_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../trace/step_figures_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../trace/figure_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../trace/capture_csv_test.cpp)

kelvara_test(chart_tests LAYER kelvara_chart_widget
  ${CMAKE_CURRENT_LIST_DIR}/chart_scales_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zoom_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/readout_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polyline_clip_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_widget_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_render_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_annotations_test.cpp)
