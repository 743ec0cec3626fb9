# The loopback addresses the tests listen on and dial: the one list of them.
# Each entry is the last part of a 127.0.0.x address, the first of the block
# a suite owns; a suite's case n uses that number plus n.
#
# Why suites do not share one address: the simulator and the fake device
# behind the window listen on the device's fixed port 55000, ctest runs
# several test programs at once, and a port just closed stays in TIME_WAIT
# for a while, so two suites on one address would take each other's port.
# Where a suite runs in more than one build (native, sanitized, Windows),
# each build has a block of its own, so that builds may test at once: such
# an entry gives three numbers, NAME=NATIVE,SANITIZED,WINDOWS. Listeners on
# an ephemeral port (port 0) need none of this: they use 127.0.0.1, which is
# also what "localhost" means and what the guide's recipes dial.
#
# Included by tests/CMakeLists.txt, which makes TestAddresses.h of it for the
# build (each entry as kNAME, with this build's number) and gives the Python
# suites theirs through ctest (sorvin_test_address). Scripts ask for one:
#   cmake -DNAME=Bench -P tests/support/TestAddresses.cmake   (prints 9)
set(SORVIN_TEST_ADDRESSES
  # The fake resolver's answers in the connect tests (4 to 7; ephemeral ports).
  Resolved=4
  # The benchmarks' simulator: scripts/bench.sh and bench/cli_bench.py, one at
  # a time, natively and under Wine (one address).
  Bench=9
  # The window tests, Windows only: the window itself (21 to 22), and the
  # window against the fake device and the simulator (31 to 43).
  Window=21
  WindowDevice=31
  # The soak's simulator (one address each).
  Soak=60,62,61
  # The simulator as a process (up to ten cases, and six more).
  Simulator=70,160,180
  SimulatorMore=98,170,190
  # The Python clients, native only: pyvisa-py (81 to 86), the guide's
  # example (91 to 94), lxi-tools (95 to 96), socat (97).
  Pyvisa=81
  GuideExample=91
  Lxi=95
  Socat=97
  # The device link against the fake device (up to six cases).
  DeviceLink=120,126,132
  # sorvin-cli run against the simulator or the fake device (up to fourteen
  # cases).
  Sorvin=140,200,220
  # sorvin-cli's runs of several devices and its reconnects (up to six cases).
  SorvinDevices=154,214,240
  # sorvin-cli's two devices whose output fills a disk (two each).
  SorvinOutput=47,49,51
  # The feeds, native only: the simulator and the servers of each suite on
  # one address each, at their usual ports (250 to 252).
  Feeds=250
  # The release's packages: the Debian packages' programs and library (native,
  # 230 to 231), the zip's and the installed MSI's (Windows, 232 to 233).
  ReleaseDeb=230
  ReleaseWindows=232
  # The C library's C program against the simulator (one address each).
  Library=44,45,46
  # The Python package against the simulator, native only (up to ten cases).
  Python=104
)

# sorvin_test_address(NAME OUT [BUILD]): the entry NAME for BUILD (native,
# sanitized or windows; by default the build being configured).
function(sorvin_test_address name out)
  if(ARGC GREATER 2)
    set(build ${ARGV2})
  elseif(WIN32)
    set(build windows)
  elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=[a-z,]*address")
    set(build sanitized)
  else()
    set(build native)
  endif()
  foreach(entry IN LISTS SORVIN_TEST_ADDRESSES)
    if(entry MATCHES "^${name}=([0-9]+)(,([0-9]+),([0-9]+))?$")
      if(NOT CMAKE_MATCH_2 OR build STREQUAL "native")
        set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
      elseif(build STREQUAL "sanitized")
        set(${out} ${CMAKE_MATCH_3} PARENT_SCOPE)
      else()
        set(${out} ${CMAKE_MATCH_4} PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no test address ${name} in tests/support/TestAddresses.cmake")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT NAME)
    message(FATAL_ERROR "usage: cmake -DNAME=ENTRY [-DBUILD=native|sanitized|windows] -P TestAddresses.cmake")
  endif()
  if(NOT BUILD)
    set(BUILD native)
  endif()
  sorvin_test_address(${NAME} value ${BUILD})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${value})
endif()
