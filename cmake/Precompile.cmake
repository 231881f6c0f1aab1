# Most of a build's time is spent reading Qt's and the standard library's headers again for
# every file: each target reads the ones nearly every file includes once, as a precompiled header.
# VTR_PRECOMPILE=OFF builds without them (include checks, tools that read each file alone).
option(VTR_PRECOMPILE "Precompile the most used headers per target" ON)
set(VTR_PCH_CORE <QByteArray> <QList> <QObject> <QString> <QStringList> <QVariant> <QTimer>
    <algorithm> <functional> <memory> <optional> <vector>)
set(VTR_PCH_WIDGETS <QWidget> <QLabel> <QLineEdit> <QCheckBox> <QComboBox> <QPushButton>)
# Gives `target` its precompiled header; WIDGETS adds the widget headers, EXTRA more headers.
function(vtr_precompile target)
  cmake_parse_arguments(P "WIDGETS" "" "EXTRA" ${ARGN})
  if(NOT VTR_PRECOMPILE)
    return()
  endif()
  set(headers ${VTR_PCH_CORE})
  if(P_WIDGETS)
    list(APPEND headers ${VTR_PCH_WIDGETS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${P_EXTRA})
endfunction()
