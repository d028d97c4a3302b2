# The pronouncer on the real audio and speech adapters, run once inside a private desktop
# session (virtual display, null-sink sound server).
get_property(_desktop_pronunciation GLOBAL PROPERTY QINGCHUAN_TEST_platform_test_pronunciation_desktop)
if(_desktop_pronunciation)
  list(POP_FRONT _desktop_pronunciation _program)
  add_test(NAME desktop_pronunciation
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/desktop_session.sh $<TARGET_FILE:${_program}> ${_desktop_pronunciation})
  set_tests_properties(desktop_pronunciation PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QTEST_DISABLE_STACK_DUMP=1;QINGCHUAN_SETTINGS=${CMAKE_CURRENT_LIST_DIR}/settings.json"
    SKIP_REGULAR_EXPRESSION "SKIP   :"
    LABELS "desktop;audio;core"
    RUN_SERIAL TRUE
    TIMEOUT 120)
endif()
