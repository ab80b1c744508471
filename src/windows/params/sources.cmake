# The parameter commands of the Option menu and their window; the file and drive code they
# use is in params/.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parameter_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameter_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_gains_file.cpp)
