# Pure trace code, part of kelvara_core (no Widgets).
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/axis_range.cpp
  ${CMAKE_CURRENT_LIST_DIR}/current_units.cpp
  ${CMAKE_CURRENT_LIST_DIR}/position_unwrap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_trace.cpp)
# Step figures and capture files.
target_sources(kelvara_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/step_figures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/figure_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_csv.cpp)
