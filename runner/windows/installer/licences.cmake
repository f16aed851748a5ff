# The "licences" folder of the installed program: the program's own licence, the copyright and
# licence statement of each part it ships from others (Debian's copyright file of the package
# built from the same source, which covers the whole source, its bundled parts too), the licence
# texts those statements name, and the written offer of the sources.
set(licences ${CMAKE_BINARY_DIR}/licences)
file(REMOVE_RECURSE ${licences})

# Each part: its file, the package whose copyright file covers its source, and what it is of the
# program's folder.
set(licence_parts
    "qt|libqt6core6|Qt 6 (Qt6*.dll, platforms, styles)"
    "gstreamer|libgstreamer1.0-0|GStreamer (libgstreamer, libgstbase, libgstcontroller, libgstnet, the core elements)"
    "gst-plugins-base|gstreamer1.0-plugins-base|GStreamer's base plug-ins and their libraries (libgstapp, libgstvideo, libgstsdp, libgstrtp, ...)"
    "gst-plugins-good|gstreamer1.0-plugins-good|GStreamer's good plug-ins (RTP, rtpbin, VP8)"
    "gst-plugins-bad|gstreamer1.0-plugins-bad|GStreamer's bad plug-ins and their libraries (webrtcbin, DTLS, SRTP, SCTP, screen capture)"
    "openssl|libssl3|OpenSSL (libssl-3-x64.dll, libcrypto-3-x64.dll)"
    "libvpx|libvpx7|libvpx, the VP8 codec (in libgstvpx.dll)"
    "libnice|libnice10|libnice (libnice-10.dll, libgstnice.dll)"
    "libsrtp|libsrtp2-1|libsrtp (libsrtp2-1.dll)"
    "glib|libglib2.0-0|GLib (libglib, libgobject, libgio, libgmodule, libgthread)"
    "libffi|libffi8|libffi (libffi-8.dll)"
    "pcre2|libpcre2-8-0|PCRE2 (libpcre2-8-0.dll, libpcre2-posix-3.dll)"
    "zlib|libz-mingw-w64-dev|zlib (in GLib's libraries)"
    "gcc-runtime|gcc-mingw-w64-base|the C++ and GCC run-time libraries of mingw-w64 (libstdc++-6.dll, libgcc_s_seh-1.dll)"
    "winpthreads|mingw-w64-common|mingw-w64's POSIX threads (libwinpthread-1.dll)"
    "inter|fonts-inter|the Inter font (fonts\\Inter-*.otf)"
    "jetbrains-mono|fonts-jetbrains-mono|the JetBrains Mono font (fonts\\JetBrainsMono-*.ttf)"
    "material-icons|fonts-material-design-icons-iconfont|the Material Icons font (fonts\\MaterialIcons-Regular.ttf)")

set(LICENCE_PARTS "")
set(common_licences "")
foreach(part IN LISTS licence_parts)
    string(REPLACE "|" ";" part "${part}")
    list(GET part 0 name)
    list(GET part 1 package)
    list(GET part 2 description)
    set(copyright /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${copyright})
        message(FATAL_ERROR "No ${copyright}: the package ${package} is missing (scripts/setup.sh "
            "installs it)")
    endif()
    configure_file(${copyright} ${licences}/${name}.txt COPYONLY)
    string(APPEND LICENCE_PARTS "  ${name}.txt: ${description}\n")
    # Named as /usr/share/common-licenses/NAME, often at the end of a sentence.
    file(READ ${copyright} statement)
    string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+]" named
        "${statement}")
    list(APPEND common_licences ${named})
endforeach()
list(REMOVE_DUPLICATES common_licences)
foreach(text IN LISTS common_licences)
    get_filename_component(name ${text} NAME)
    configure_file(${text} ${licences}/common-licenses/${name}.txt COPYONLY)
endforeach()

# The sources: Debian's source packages at the versions scripts/windows-sdk.sh pins, and those of
# the mingw-w64 and zlib packages whose libraries are shipped as Debian built them.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/windows-sdk.sh pins
    REGEX "^ +\\[[a-z0-9.+-]+\\]=[^ ]+$")
if(NOT pins)
    message(FATAL_ERROR "No source versions found in scripts/windows-sdk.sh")
endif()
set(SOURCE_PACKAGES "")
foreach(pin IN LISTS pins)
    string(REGEX REPLACE "^ +\\[([a-z0-9.+-]+)\\]=(.+)$" "  \\1 \\2 (built by the script)\n" pin
        "${pin}")
    string(APPEND SOURCE_PACKAGES "${pin}")
endforeach()
foreach(package gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev libz-mingw-w64-dev)
    execute_process(COMMAND dpkg-query -W "-f=  \${source:Package} \${source:Version}" ${package}
        OUTPUT_VARIABLE source COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND SOURCE_PACKAGES "${source} (Debian's build, as it is)\n")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/licences_readme.txt.in ${licences}/README.txt @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/source_offer.txt.in ${licences}/source-offer.txt @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/licence.txt ${licences}/norvu-zedezar.txt COPYONLY)
install(DIRECTORY ${licences} DESTINATION .)
