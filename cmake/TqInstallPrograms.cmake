# What every installation holds, on every system: the programs, and beside them (in the share
# folder an installed program looks in) the device list, the example firmware and job.
install(TARGETS tq26b41-flash-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tq26b41-flash)
  install(TARGETS tq26b41-flash RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES data/devices.toml data/example-firmware.hex data/example-firmware-bootloader.hex
              data/example-job.toml
        DESTINATION ${TQ_INSTALL_DATA_DIR})
