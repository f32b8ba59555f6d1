# Everything but the device: the program logic and the console model.
# Relative to the project's root; CORE_ROOT names it for a build elsewhere.
if(NOT DEFINED CORE_ROOT)
  set(CORE_ROOT ${CMAKE_CURRENT_LIST_DIR})
endif()
set(CORE_SOURCES
  ${CORE_ROOT}/app/about.cpp
  ${CORE_ROOT}/app/driver.cpp
  ${CORE_ROOT}/app/menu.cpp
  ${CORE_ROOT}/app/title.cpp
  ${CORE_ROOT}/screen/box.cpp
  ${CORE_ROOT}/screen/console.cpp
  ${CORE_ROOT}/screen/cp852.cpp
  ${CORE_ROOT}/screen/runerror.cpp
  ${CORE_ROOT}/testrun/countdown.cpp
  ${CORE_ROOT}/testrun/question.cpp
  ${CORE_ROOT}/testrun/questionfile.cpp
  ${CORE_ROOT}/testrun/score.cpp
  ${CORE_ROOT}/testrun/testrun.cpp
  ${CORE_ROOT}/testrun/tones.cpp
  ${CORE_ROOT}/evaluation/evaluation.cpp
  ${CORE_ROOT}/platform/file_posix.cpp
  ${CORE_ROOT}/platform/keydecode.cpp
  ${CORE_ROOT}/platform/keynames.cpp)
