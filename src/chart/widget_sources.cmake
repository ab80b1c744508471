# The chart widget and its painting, part of kelvara_ui.
target_sources(kelvara_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chart_background.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_widget.h)
