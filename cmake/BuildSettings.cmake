# Writes the compiled-in settings into a header, escaped as C++ string literals.
function(norvu_cpp_literal out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

foreach(setting NORVU_BROKER_URLS NORVU_TURN_URLS NORVU_TURN_USERNAME NORVU_TURN_CREDENTIAL
        NORVU_DEFAULT_STUN_URL)
    norvu_cpp_literal(${setting}_LITERAL "${${setting}}")
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
    ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
