# Compiler flags shared by every Kelvora target.
add_library(kelvora_options INTERFACE)
target_compile_options(kelvora_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow=local)
if(KELVORA_WARNINGS_AS_ERRORS)
    target_compile_options(kelvora_options INTERFACE -Werror)
endif()
if(KELVORA_SANITIZE)
    target_compile_options(kelvora_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                     -fno-sanitize-recover=undefined)
    target_link_options(kelvora_options INTERFACE -fsanitize=address,undefined)
endif()
if(KELVORA_BUILD_FUZZ)
    target_compile_options(kelvora_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -g)
    target_link_options(kelvora_options INTERFACE -fsanitize=address,undefined)
endif()
target_compile_definitions(kelvora_options INTERFACE
    KELVORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    KELVORA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    KELVORA_VERSION_STRING="${PROJECT_VERSION}")
