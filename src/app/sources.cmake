# The application's shell, on which every window builds: the main window and its menus, the
# shared state and context, the port's Com Config window, the link lamp and line status, the
# conventions of every window, capture tools, and the pictures built into the program.
# main.cpp is the program itself (src/CMakeLists.txt), above the windows.
kelvara_library(kelvara_app
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_menus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_panels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child_windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/main_window_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_tools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/menu_bar_style.cpp
  ${CMAKE_CURRENT_LIST_DIR}/number_box_validator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_box_notifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/link_lamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_status.cpp
  ${CMAKE_CURRENT_LIST_DIR}/conventions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_fit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/save_to_drive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_scope.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_window_arbiter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_window_claim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_config_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_recording.cpp)
target_link_libraries(kelvara_app PUBLIC kelvara_chart_widget kelvara_history kelvara_tuning kelvara_params kelvara_link
  kelvara_trace kelvara_common Qt6::Gui Qt6::Widgets)
target_compile_definitions(kelvara_app PRIVATE
  KELVARA_DATADIR="${CMAKE_INSTALL_PREFIX}/share/kelvara")
# Pictures that belong to the windows themselves are built into the program.
qt_add_resources(kelvara_app "kelvara_pictures"
  PREFIX "/kelvara"
  BASE ${CMAKE_SOURCE_DIR}/assets
  FILES ${CMAKE_SOURCE_DIR}/assets/main_background.bmp)
