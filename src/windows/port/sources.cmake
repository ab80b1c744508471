# The port's companions in the windows: the bar that names the drive for the service history.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/drive_name_prompt.cpp)
