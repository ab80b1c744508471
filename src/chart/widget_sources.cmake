# The chart widget and its painting, on top of the chart maths.
kelvara_library(kelvara_chart_widget
  ${CMAKE_CURRENT_LIST_DIR}/chart_background.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_renderer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_widget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_widget.h)
target_link_libraries(kelvara_chart_widget PUBLIC kelvara_chart Qt6::Gui Qt6::Widgets)
