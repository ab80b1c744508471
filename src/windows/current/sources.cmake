# The current tuning window and its chart, with the zoom stack and the box values (pure).
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/step_chart_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_box_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_chart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_tuning_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_assistant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_assistant_panel.cpp)
