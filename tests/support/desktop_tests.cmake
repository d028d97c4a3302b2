# Tests of the real platform adapters that need a desktop session run a second time through a
# wrapper that sets one up: a private secret service (GNOME Keyring in its own D-Bus session)
# or a private sound server with a null sink. Run on their own (the plain registration above)
# the same executables check what happens without the service, or skip.
# The wrapped runs carry the label "desktop" (and the wrapper's name), so tools/test can run
# them apart and once more when a busy machine made one miss its real-time marks.
set(QINGCHUAN_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(qingchuan_desktop_test target wrapper label)
  if(NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${target}_${wrapper}
           COMMAND ${QINGCHUAN_SUPPORT_DIR}/with_${wrapper}.sh $<TARGET_FILE:${target}>)
  set_tests_properties(${target}_${wrapper} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QINGCHUAN_SETTINGS=${QINGCHUAN_SUPPORT_DIR}/settings.json"
    LABELS "desktop;${label}"
    # About a minute for the audio player; a run that hangs is cut off soon and tried again.
    TIMEOUT 180)
endfunction()

qingchuan_desktop_test(platform_test_qt_credential_store keychain keychain)
qingchuan_desktop_test(platform_test_qt_audio_player pulse audio)

# Tests of the host program run its code in-process: they link the host library.
foreach(target runner_test_host runner_test_qt_window_control)
  if(TARGET ${target} AND TARGET QingchuanHost)
    target_link_libraries(${target} PRIVATE QingchuanHost)
  endif()
endforeach()
