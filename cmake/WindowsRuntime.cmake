# What the Windows programs need beside them to run on a machine without Qt or MinGW: Qt's DLLs, the
# platform and style plugins Qt loads by name, and the compiler's runtime. Installed with the programs,
# so `cmake --install` gives the folder the zip and the installer are made from. (windeployqt, which
# would gather them, is not built when Qt is cross-compiled.)
set(PRINTCAL_QT_DLLS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::SerialPort Qt6::Network)
foreach(library IN LISTS PRINTCAL_QT_DLLS)
  install(FILES $<TARGET_FILE:${library}> DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)

# MinGW's C++ runtime, which its programs and Qt's DLLs load (MSVC's is the system's own).
set(PRINTCAL_COMPILER_RUNTIME)
set(PRINTCAL_MINGW_DLLS)
if(MINGW)
  set(PRINTCAL_MINGW_DLLS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
endif()
foreach(dll IN LISTS PRINTCAL_MINGW_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where its ${dll} is")
  endif()
  get_filename_component(path ${path} REALPATH)
  list(APPEND PRINTCAL_COMPILER_RUNTIME ${path})
endforeach()
install(FILES ${PRINTCAL_COMPILER_RUNTIME} DESTINATION ${CMAKE_INSTALL_BINDIR})
# Folders of the runtime DLLs, for running the programs and tests from the build folder.
set(PRINTCAL_RUNTIME_DIRS $<TARGET_FILE_DIR:Qt6::Core>)
foreach(path IN LISTS PRINTCAL_COMPILER_RUNTIME)
  get_filename_component(dir ${path} DIRECTORY)
  list(APPEND PRINTCAL_RUNTIME_DIRS ${dir})
endforeach()
list(REMOVE_DUPLICATES PRINTCAL_RUNTIME_DIRS)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/windows-runtime.txt
  CONTENT "PRINTCAL_RUNTIME_DIRS_FOR_WINE=$<JOIN:${PRINTCAL_RUNTIME_DIRS}, >\n")
