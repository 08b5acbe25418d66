# How every library, program and DLL of the project is built.

if(NORVANE_DEBUG)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
else()
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-O2>)
endif()
add_link_options(-static LINKER:--gc-sections,--nxcompat,--dynamicbase,--no-insert-timestamp)

# The settings of the project's own code, which generated and third-party code does without.
add_library(settings INTERFACE)
target_include_directories(settings INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
target_compile_definitions(settings INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX SECURITY_WIN32)
set(options -Wall -Wextra -Wshadow -Wno-missing-field-initializers -Werror)
if(NORVANE_CHECKED)
  list(APPEND options -g1 -fsanitize=undefined -fsanitize-undefined-trap-on-error -D_GLIBCXX_ASSERTIONS)
else()
  list(APPEND options -Wconversion) # the sanitizer's instrumentation sets this one off falsely
endif()
target_compile_options(settings INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${options}>")

# norvane_library(NAME SOURCES file... [LINK library...])
function(norvane_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  add_library(${name} STATIC ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC settings ${arg_LINK})
endfunction()

# norvane_program(NAME [GUI] [SHIPPED] SOURCES file... [LINK library...])
function(norvane_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GUI;SHIPPED" "" "SOURCES;LINK")
  add_executable(${name} ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES WIN32_EXECUTABLE ${arg_GUI})
  target_link_libraries(${name} PRIVATE settings ${arg_LINK})
  if(arg_SHIPPED)
    norvane_ship(${name} "")
  endif()
endfunction()

# norvane_dll(NAME [SHIPPED] SOURCES file... [LINK library...])
# Exports what NAME.def lists, undecorated. The exported functions belong in SOURCES: on x86 an
# undecorated name does not pull a WINAPI function out of a library.
function(norvane_dll name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SHIPPED" "" "SOURCES;LINK")
  add_library(${name} MODULE ${arg_SOURCES} ${name}.def)
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE settings ${arg_LINK})
  target_link_options(${name} PRIVATE LINKER:--enable-stdcall-fixup)
  if(arg_SHIPPED)
    norvane_ship(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.def)
  endif()
endfunction()

# norvane_message_table(PROGRAM NAME.mc)
# Gives a program the event-log messages of a UTF-8 message file, and its sources their ids in "NAME.h".
function(norvane_message_table program file)
  cmake_path(ABSOLUTE_PATH file)
  cmake_path(GET file STEM name)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${program}_messages)
  # windmc's own script will not do: it cannot name a language without a country.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/message_table.rc ${folder}/message_table.rc COPYONLY)
  add_custom_command(
    OUTPUT ${folder}/${name}.h ${folder}/russian.bin
    COMMAND sed "s/$/\\r/" ${file} > ${name}.mc # the line ends become part of the messages
    COMMAND ${MINGW_TRIPLET}-windmc --codepage_in=65001 --unicode_out ${name}.mc
    WORKING_DIRECTORY ${folder}
    DEPENDS ${file}
    VERBATIM)
  set_source_files_properties(${folder}/message_table.rc PROPERTIES OBJECT_DEPENDS ${folder}/russian.bin)
  target_sources(${program} PRIVATE ${folder}/${name}.h ${folder}/message_table.rc)
  target_include_directories(${program} PRIVATE ${folder})
endfunction()

# norvane_rpc_stubs(NAME FILE.idl)
# A library of an interface's stubs, declared in "FOLDER/FILE.h". A procedure is rpc_NAME to its client and
# rpcmgr_NAME in its server. Whoever links it defines MIDL_user_allocate and MIDL_user_free.
function(norvane_rpc_stubs name file)
  cmake_path(GET file STEM stem)
  set(outputs ${stem}.h ${stem}_c.c ${stem}_s.c)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${MINGW_TRIPLET}-widl -Oif -h -c -s --prefix-client=rpc_ --prefix-server=rpcmgr_
            ${CMAKE_CURRENT_SOURCE_DIR}/${file}
    DEPENDS ${file})
  norvane_library(${name} SOURCES ${outputs} LINK rpcrt4)
  target_include_directories(${name} SYSTEM PUBLIC ${PROJECT_BINARY_DIR}/src ${PROJECT_BINARY_DIR})
  target_compile_definitions(${name} PUBLIC COM_NO_WINDOWS_H)
endfunction()

# Builds all that goes into the package. Its property FILES lists the file names, for the installer.
add_custom_target(shipped)

# Puts a binary into the package and has it inspected as a test.
function(norvane_ship name definitions)
  add_dependencies(shipped ${name})
  set_property(TARGET shipped APPEND PROPERTY FILES $<TARGET_FILE_NAME:${name}>)
  install(TARGETS ${name} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  if(NOT NORVANE_CHECKED)
    add_test(NAME ${NORVANE_ARCH}_binary_${name}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/inspect-binary ${NORVANE_ARCH} $<TARGET_FILE:${name}> ${definitions})
    set(labels binaries)
    if(NORVANE_ARCH STREQUAL x86)
      list(APPEND labels x86)
    endif()
    set_tests_properties(${NORVANE_ARCH}_binary_${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()
