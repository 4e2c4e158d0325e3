# Applied to every target of the project (not to third-party code).
add_compile_options(-Wall -Wextra -Wpedantic)
if(QZ4_WERROR)
  add_compile_options(-Werror)
endif()
