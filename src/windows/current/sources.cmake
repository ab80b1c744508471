# The current tuning window and its chart, part of kelvara_ui; the zoom stack and the box
# values are pure and go to kelvara_core.
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/step_chart_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_box_values.cpp)
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_tuning_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_assistant.cpp)
