# Precompiled headers: the Qt, QCoro and standard headers every file includes are parsed once
# per kind of target instead of once per file, which roughly halves the compile time that
# headers cost (CI builds everything twice: normal and with sanitizers).
#
# Libraries of the app with enough files get their own. The test programs share one of two,
# made by a small donor target: with widgets or without, since QtTest's headers differ between
# the two. The top-level CMakeLists.txt includes this file first and calls
# qingchuan_precompile_libraries() once every target exists; tests/CMakeLists.txt calls
# qingchuan_precompile_tests() at its end (a donor must live in the folder of the programs that
# reuse it). Targets are found by walking the build, not by name.

set(QINGCHUAN_PCH_CORE
  <algorithm> <chrono> <cmath> <functional> <memory> <optional> <utility> <vector>
  <QByteArray> <QDateTime> <QDebug> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QFuture>
  <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList> <QMap> <QObject>
  <QPointer> <QPromise> <QRegularExpression> <QStandardPaths> <QString> <QStringList> <QTimer>
  <QUrl> <QVariant>
  <QNetworkAccessManager> <QNetworkReply> <QNetworkRequest>
  <QCoroTask> <QCoroFuture> <QCoroNetworkReply> <QCoroTimer>)
set(QINGCHUAN_PCH_WIDGETS
  <QAbstractButton> <QApplication> <QColor> <QEvent> <QHBoxLayout> <QImage> <QLabel>
  <QLineEdit> <QMainWindow> <QMouseEvent> <QPainter> <QPainterPath> <QPixmap> <QPushButton>
  <QScrollArea> <QScrollBar> <QToolButton> <QVBoxLayout> <QVariantAnimation> <QWidget>)
# The tests add the header that turns each file's QTEST_MAIN into a registration, last: they
# name it when they call qingchuan_precompile_tests().
set(QINGCHUAN_PCH_TESTS <QProcess> <QSignalSpy> <QTemporaryDir> <QTest>)

# Whether a target reaches Qt6::Widgets through what it links.
function(_qingchuan_links_widgets target out)
  set(pending ${target})
  set(seen)
  set(found FALSE)
  while(pending AND NOT found)
    list(POP_FRONT pending item)
    if(item IN_LIST seen OR NOT TARGET ${item})
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL "Qt6::Widgets")
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${item} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:X> and the like: look at what they name.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link MATCHES "^\\$<")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(_qingchuan_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    _qingchuan_targets_below(${child} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_qingchuan_cxx_source_count target out)
  get_target_property(sources ${target} SOURCES)
  set(count 0)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# The app's libraries and the host.
function(qingchuan_precompile_libraries)
if(NOT QINGCHUAN_PCH)
  return()
endif()
_qingchuan_targets_below(${PROJECT_SOURCE_DIR}/app app_targets)
_qingchuan_targets_below(${PROJECT_SOURCE_DIR}/runner runner_targets)
foreach(target IN LISTS app_targets runner_targets)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    continue()
  endif()
  _qingchuan_cxx_source_count(${target} count)
  if(count LESS 10)
    continue() # a header of its own would cost more than it saves
  endif()
  _qingchuan_links_widgets(${target} widgets)
  if(widgets)
    target_precompile_headers(${target} PRIVATE ${QINGCHUAN_PCH_CORE} ${QINGCHUAN_PCH_WIDGETS})
  else()
    target_precompile_headers(${target} PRIVATE ${QINGCHUAN_PCH_CORE})
  endif()
endforeach()
endfunction()

# The test programs of the calling folder: one donor per kind, built like the programs that
# reuse its header. `suite_header` ends the precompiled header; without it every test file
# would define main() again.
function(qingchuan_precompile_tests suite_header)
if(NOT QINGCHUAN_PCH)
  return()
endif()
get_property(test_targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
set(stub ${CMAKE_CURRENT_BINARY_DIR}/qingchuan_pch_stub.cpp)
file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled header's own translation unit.\n")
foreach(target IN LISTS test_targets)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    continue()
  endif()
  _qingchuan_links_widgets(${target} widgets)
  if(widgets)
    set(kind widgets)
    set(headers ${QINGCHUAN_PCH_CORE} ${QINGCHUAN_PCH_WIDGETS} ${QINGCHUAN_PCH_TESTS}
        ${suite_header})
  else()
    set(kind core)
    set(headers ${QINGCHUAN_PCH_CORE} ${QINGCHUAN_PCH_TESTS} ${suite_header})
  endif()
  set(donor qingchuan_test_headers_${kind})
  if(NOT TARGET ${donor})
    add_library(${donor} STATIC ${stub})
    get_target_property(links ${target} LINK_LIBRARIES)
    target_link_libraries(${donor} PRIVATE ${links})
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(definitions)
      target_compile_definitions(${donor} PRIVATE ${definitions})
    endif()
    target_precompile_headers(${donor} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
endforeach()
endfunction()
