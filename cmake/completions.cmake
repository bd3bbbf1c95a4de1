# The zsh and fish completions, made from their templates with the word lists of
# the bash completion (leading options, primaries, -D names, -regextype names,
# -type letters), so that the three offer the same words.
set(bash_completion ${CMAKE_SOURCE_DIR}/completion/dirquest.bash)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${bash_completion}
             ${CMAKE_SOURCE_DIR}/completion/dirquest.zsh.in
             ${CMAKE_SOURCE_DIR}/completion/dirquest.fish.in)
file(READ ${bash_completion} bash_text)

# The words of the bash list `name`, each between apostrophes, separated by spaces.
function(completion_words out name)
  if(NOT bash_text MATCHES "\n${name}='([^']*)'")
    message(FATAL_ERROR "completion/dirquest.bash has no list ${name}")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" list)
  string(REGEX REPLACE "[ \t\n]+" ";" list "${list}")
  set(quoted "")
  foreach(word ${list})
    string(APPEND quoted " '${word}'")
  endforeach()
  string(STRIP "${quoted}" quoted)
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

foreach(pair LEADING_OPTIONS:leading_options PRIMARIES:primaries DEBUG_NAMES:debug_names
             REGEX_TYPES:regex_types TYPE_LETTERS:type_letters)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 name)
  completion_words(words _dirquest_${name})
  set(ZSH_${key} "${words}")
  set(FISH_${key} "${words}")
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/completion/dirquest.zsh.in
               ${CMAKE_BINARY_DIR}/completion/_dirquest @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/completion/dirquest.fish.in
               ${CMAKE_BINARY_DIR}/completion/dirquest.fish @ONLY)
