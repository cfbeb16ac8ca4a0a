# Installs the build into a fresh folder and checks that everything a desktop needs to show
# Kelvora in its menu and open .lcl files with it is there, and that the menu entry, the file
# type and the icon name each other. Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
    bin/kelvora bin/kelvora-cli
    share/applications/kelvora.desktop
    share/mime/packages/kelvora.xml
    share/icons/hicolor/scalable/apps/kelvora.svg
    share/man/man1/kelvora.1.gz share/man/man1/kelvora-cli.1.gz
    share/doc/kelvora/copyright share/doc/kelvora/changelog.Debian.gz)
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/kelvora.png)
endforeach()
foreach(path IN LISTS expected)
    if(NOT EXISTS ${PREFIX}/${path})
        message(SEND_ERROR "not installed: ${path}")
    endif()
endforeach()

function(expect_line file pattern)
    file(STRINGS ${PREFIX}/${file} matches REGEX "${pattern}")
    if(NOT matches)
        message(SEND_ERROR "${file} has no line matching ${pattern}")
    endif()
endfunction()
expect_line(share/applications/kelvora.desktop "^Exec=kelvora %f$")
expect_line(share/applications/kelvora.desktop "^Icon=kelvora$")
expect_line(share/applications/kelvora.desktop "^MimeType=application/x-kelvora-list;$")
expect_line(share/mime/packages/kelvora.xml "<mime-type type=\"application/x-kelvora-list\">")
expect_line(share/mime/packages/kelvora.xml "<glob pattern=\"\\*\\.lcl\"/>")

# Each icon has the size its folder names (the PNG header holds width and height).
foreach(size IN ITEMS 16 22 24 32 48 64 128 256 512)
    file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/kelvora.png header
        OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${header} 0 8 width_hex)
    string(SUBSTRING ${header} 8 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT width EQUAL size OR NOT height EQUAL size)
        message(SEND_ERROR "the ${size}x${size} icon is ${width}x${height}")
    endif()
endforeach()
