# Tests of the real platform adapters that need a desktop session run a second time through a
# wrapper that sets one up: a private secret service (GNOME Keyring in its own D-Bus session)
# or a private sound server with a null sink. Run on their own (the plain registration above)
# the same executables check what happens without the service, or skip.
# The wrapped runs carry the label "desktop" (and the wrapper's name), so tools/test can run
# them apart and once more when a busy machine made one miss its real-time marks.
set(QINGCHUAN_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qingchuan_desktop_test test wrapper label)
  get_property(command GLOBAL PROPERTY QINGCHUAN_TEST_${test})
  if(NOT command)
    return()
  endif()
  list(POP_FRONT command program)
  get_target_property(kind ${program} QINGCHUAN_TEST_KIND)
  add_test(NAME ${test}_${wrapper}
           COMMAND ${QINGCHUAN_SUPPORT_DIR}/with_${wrapper}.sh $<TARGET_FILE:${program}> ${command})
  set_tests_properties(${test}_${wrapper} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QINGCHUAN_SETTINGS=${QINGCHUAN_SUPPORT_DIR}/settings.json"
    LABELS "desktop;${label};${kind}"
    # About a minute for the audio player; a run that hangs is cut off soon and tried again.
    TIMEOUT 180)
endfunction()

qingchuan_desktop_test(platform_test_qt_credential_store keychain keychain)
qingchuan_desktop_test(platform_test_qt_audio_player pulse audio)
# The readers on the real player: they load the sound library at run time, as the host does.
qingchuan_desktop_test(pages_reader_test_ebook_real_player pulse audio)
qingchuan_desktop_test(pages_reader_test_reader_player_desktop pulse audio)
if(TARGET pages_reader_tests)
  add_dependencies(pages_reader_tests AppMedia)
endif()

# Tests of the host program run its code in-process: they link the host library.
foreach(test runner_test_host runner_test_qt_window_control)
  get_property(command GLOBAL PROPERTY QINGCHUAN_TEST_${test})
  if(command AND TARGET QingchuanHost)
    list(GET command 0 program)
    target_link_libraries(${program} PRIVATE QingchuanHost)
  endif()
endforeach()
