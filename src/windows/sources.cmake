# The windows, on top of the application's shell: one folder each, all in one library, since
# they hand work to one another (the parameter commands and the current tuning window, the
# History window's file chooser) and the chart windows share their capture tools. The registry
# gives the main window every window's factory.
kelvara_library(kelvara_windows
  ${CMAKE_CURRENT_LIST_DIR}/window_registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chart_window_tools.cpp)
target_link_libraries(kelvara_windows PUBLIC kelvara_app kelvara_cli kelvara_history kelvara_tuning kelvara_chart_widget
  kelvara_params kelvara_drive kelvara_link kelvara_trace kelvara_common Qt6::Gui Qt6::Widgets)
include(${CMAKE_CURRENT_LIST_DIR}/position/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/monitor/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/errors/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/current/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/auxiliary/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/params/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/history/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/port/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/visit/sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/tuning/sources.cmake)
