# The bottom layer: the one safe file writer and reader, settings, JSON and INI text, paths,
# the tool's version and the one rounding, the access code's digest and its setting command
# (shared by the access gate and kelvara tune). Qt Core only.
kelvara_library(kelvara_common
  ${CMAKE_CURRENT_LIST_DIR}/access_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/access_code_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/atomic_write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ini_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/path_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/round_half_even.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tool_version.cpp)
# Files and reports record the tool's version.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tool_version.cpp PROPERTIES
  COMPILE_DEFINITIONS KELVARA_VERSION_TEXT="${PROJECT_VERSION}")
target_link_libraries(kelvara_common PUBLIC Qt6::Core)
