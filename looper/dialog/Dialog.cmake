# The dialog, its artwork (drawn at build time by zuvivi_assets), and the Zuvivi
# executable.
add_executable(zuvivi_assets tools/zuvivi_assets/main.cpp)
target_link_libraries(zuvivi_assets PRIVATE Qt::Gui)
set_target_properties(zuvivi_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})

set(ZUVIVI_ASSET_DIR ${CMAKE_CURRENT_BINARY_DIR}/assets)
set(ZUVIVI_ASSETS)
foreach(name background.png icon.png
        export_normal.png export_pressed.png export_focused.png export_disabled.png
        import_normal.png import_pressed.png import_focused.png import_disabled.png
        background@2x.png
        export_normal@2x.png export_pressed@2x.png export_focused@2x.png export_disabled@2x.png
        import_normal@2x.png import_pressed@2x.png import_focused@2x.png import_disabled@2x.png)
    list(APPEND ZUVIVI_ASSETS ${ZUVIVI_ASSET_DIR}/${name})
endforeach()
add_custom_command(OUTPUT ${ZUVIVI_ASSETS}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${KESTROVA_SANITIZER_ENV}
            $<TARGET_FILE:zuvivi_assets> ${ZUVIVI_ASSET_DIR}
    DEPENDS zuvivi_assets
    COMMENT "Drawing Zuvivi's pictures")
include(${CMAKE_CURRENT_SOURCE_DIR}/firmware/FirmwareImages.cmake)
configure_file(dialog/zuvivi_assets.qrc.in ${ZUVIVI_ASSET_DIR}/zuvivi_assets.qrc @ONLY)
qt_add_resources(ZUVIVI_RESOURCES ${ZUVIVI_ASSET_DIR}/zuvivi_assets.qrc)
set_source_files_properties(${ZUVIVI_RESOURCES} PROPERTIES OBJECT_DEPENDS
    "${ZUVIVI_ASSETS};${ZUVIVI_FIRMWARE_FILES}")

add_library(zuvivi_dialog STATIC
    dialog/CWidgetZuviviPrompt.cpp
    dialog/CScriptedZuviviPrompt.cpp
    dialog/CPictureButton.cpp
    dialog/CAboutDlg.cpp
    dialog/CSdkManager_MFCDlg.cpp
    dialog/ZuviviLanguage.cpp
    ${ZUVIVI_RESOURCES})
set_target_properties(zuvivi_dialog PROPERTIES AUTOMOC ON)
target_link_libraries(zuvivi_dialog PUBLIC zuvivi_transfer zuvivi_firmware Qt::Widgets
    zuvivi_translations)

add_executable(Zuvivi WIN32 dialog/main.cpp)
target_link_libraries(Zuvivi PRIVATE zuvivi_dialog)
