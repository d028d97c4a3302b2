# Tests of the real platform adapters that need a desktop session run a second time through a
# wrapper that sets one up: a private secret service (GNOME Keyring in its own D-Bus session)
# or a private sound server with a null sink. Run on their own (the plain registration above)
# the same executables check what happens without the service, or skip.
# The wrapped runs carry the label "desktop" (and the wrapper's name), so tools/test can run
# them apart, after the others.
set(QINGCHUAN_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

# qingchuan_desktop_test(TEST WRAPPER LABEL [PART NAME "FUNCTION..."]...)
# With parts, the test file's functions run as several ctest tests side by side, each in a
# session of its own (they wait on real time, not on the processor); the functions no part names
# form one more part, "rest", so a new function is never left out.
function(qingchuan_desktop_test test wrapper label)
  get_property(command GLOBAL PROPERTY QINGCHUAN_TEST_${test})
  if(NOT command)
    return()
  endif()
  list(POP_FRONT command program)
  get_target_property(kind ${program} QINGCHUAN_TEST_KIND)
  get_target_property(file ${program} QINGCHUAN_TEST_SOURCE_${test})
  set(parts)
  set(named)
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args keyword part functions)
    separate_arguments(functions)
    list(APPEND parts ${part})
    set(functions_${part} ${functions})
    list(APPEND named ${functions})
  endwhile()
  if(parts)
    # The test functions: the private slots the file declares, less QtTest's own.
    file(STRINGS ${file} declared REGEX "^    void [A-Za-z0-9]+\\(\\)$")
    set(rest)
    foreach(line IN LISTS declared)
      string(REGEX REPLACE "^    void ([A-Za-z0-9]+)\\(\\)$" "\\1" function "${line}")
      if(NOT function MATCHES "^(init|cleanup|initTestCase|cleanupTestCase)$" AND NOT function IN_LIST named)
        list(APPEND rest ${function})
      endif()
    endforeach()
    if(rest)
      list(APPEND parts rest)
      set(functions_rest ${rest})
    endif()
  else()
    set(parts whole)
    set(functions_whole)
  endif()
  foreach(part IN LISTS parts)
    set(name ${test}_${wrapper})
    if(NOT part STREQUAL "whole")
      set(name ${name}_${part})
    endif()
    add_test(NAME ${name}
             COMMAND ${QINGCHUAN_SUPPORT_DIR}/with_${wrapper}.sh $<TARGET_FILE:${program}> ${command}
                     ${functions_${part}})
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QINGCHUAN_SETTINGS=${QINGCHUAN_SUPPORT_DIR}/settings.json"
      LABELS "desktop;${label};${kind}"
      # A run that hangs is cut off.
      TIMEOUT 180)
  endforeach()
endfunction()

qingchuan_desktop_test(platform_test_qt_credential_store keychain keychain)
qingchuan_desktop_test(platform_test_gst_audio_player pulse audio
  PART formats "narrationFormats"
  PART rates "rateIsHonoured positionRunsOnBetweenReports"
  PART audible "audibleFromTheFirstWord audibleAtAPickedPlace"
  PART taps "tapWhilePausedIsHeardAtItsPlace"
  PART pitch "pitchKeptAtEveryRate")
qingchuan_desktop_test(platform_test_growing_file_playback pulse audio)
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
