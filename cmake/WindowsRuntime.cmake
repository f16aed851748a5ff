# What the Windows executables need beside them to run where they are built and where they are
# installed: the libraries of the prefix scripts/windows-sdk.sh builds (it holds only what the
# program uses), mingw-w64's C++ run-time, Qt's platform and style plug-ins, and the GStreamer
# plug-ins in the folder the program points GStreamer at.
set(NORVU_WINDOWS_RUNTIME_DIR ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${NORVU_WINDOWS_RUNTIME_DIR})

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE cxx_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
    OUTPUT_VARIABLE gcc_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
file(GLOB sdk_libraries ${NORVU_WINDOWS_SDK}/bin/*.dll)
list(FILTER sdk_libraries EXCLUDE REGEX "/Qt6Test\\.dll$")
file(COPY ${sdk_libraries} ${cxx_runtime} ${gcc_runtime}
    /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll DESTINATION ${NORVU_WINDOWS_RUNTIME_DIR})
# Debian ships the compiler's run-time with its symbols: 23 MB of the C++ library's 25.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded ${NORVU_WINDOWS_RUNTIME_DIR}/${runtime})
endforeach()
file(COPY ${NORVU_WINDOWS_SDK}/plugins/platforms ${NORVU_WINDOWS_SDK}/plugins/styles
    DESTINATION ${NORVU_WINDOWS_RUNTIME_DIR})
file(GLOB gstreamer_plugins ${NORVU_WINDOWS_SDK}/lib/gstreamer-1.0/*.dll)
file(COPY ${gstreamer_plugins} DESTINATION ${NORVU_WINDOWS_RUNTIME_DIR}/gstreamer-1.0)

# The installed folder: the same files.
install(DIRECTORY ${NORVU_WINDOWS_RUNTIME_DIR}/ DESTINATION .
    FILES_MATCHING PATTERN "*.dll")

# The icon font, and faces for systems without Segoe UI and Consolas (Wine among them).
file(COPY /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
    /usr/share/fonts/opentype/inter/Inter-Regular.otf /usr/share/fonts/opentype/inter/Inter-Medium.otf
    /usr/share/fonts/opentype/inter/Inter-SemiBold.otf /usr/share/fonts/opentype/inter/Inter-Bold.otf
    /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
    /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf
    DESTINATION ${NORVU_WINDOWS_RUNTIME_DIR}/fonts)
install(DIRECTORY ${NORVU_WINDOWS_RUNTIME_DIR}/fonts DESTINATION .)
