# The CRC routine: shared by the tool and the emulator, nothing else is.
add_library(kelvara_crc STATIC ${CMAKE_CURRENT_LIST_DIR}/crc16.cpp)
target_include_directories(kelvara_crc PUBLIC ${KELVARA_SOURCE_ROOT})

# The serial line and the exchange rules: frames, the link, its timing, the port and its naming,
# capture polling. No Widgets.
kelvara_library(kelvara_link
  ${CMAKE_CURRENT_LIST_DIR}/frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/latency_learner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/guarded_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capture_poll.cpp
  ${CMAKE_CURRENT_LIST_DIR}/real_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_naming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/port_holders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qt_serial_port.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapter_latency.cpp)
target_link_libraries(kelvara_link PUBLIC kelvara_drive kelvara_common kelvara_crc
  Qt6::Core Qt6::SerialPort QCoro6::Core)
