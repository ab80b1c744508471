# The History window (Option > History…), part of kelvara_ui; the store is kelvara_history.
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_compare_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_drift_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_plot.cpp)
target_link_libraries(kelvara_ui PUBLIC kelvara_history)
