# Installation on Linux: the desktop entry (it also registers the vorna: link
# scheme with the desktop) and the icons in the hicolor theme. The program itself
# is installed where its target is defined.
if(TARGET vorna)
  set(VORNA_DESKTOP_ENTRY ${CMAKE_CURRENT_BINARY_DIR}/com.vorna.desktop.desktop)
  file(WRITE ${VORNA_DESKTOP_ENTRY}
"[Desktop Entry]
Type=Application
Name=Vorna
Exec=vorna %u
Icon=vorna
Terminal=false
MimeType=x-scheme-handler/vorna;
")
  install(FILES ${VORNA_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

  foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
    string(REPLACE ":" ";" parts "${icon}")
    list(GET parts 0 size)
    list(GET parts 1 file)
    install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/icons/${file}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME vorna.png)
  endforeach()
endif()
