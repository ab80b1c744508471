# The service visit the main window records while the port is open, and stored captures shown
# as a chart window's ghost.
target_sources(kelvara_windows PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/visit_session.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stored_ghost.cpp)
