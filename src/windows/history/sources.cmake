# The History window (Option > History…); the store is in history/.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/history_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/snapshot_compare_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_drift_pane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_plot.cpp)
