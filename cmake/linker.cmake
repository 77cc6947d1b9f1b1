# The linker: mold when it is installed (scripts/setup installs it). A test program links most
# of the core; with the sanitizers' instrumentation the default linker spent minutes of every
# build on the hundred test programs, mold a fraction of that. QZ_LINKER=default keeps the
# compiler's own.
set(QZ_LINKER "mold" CACHE STRING "Linker for every target: mold, or default for the compiler's own")
if(QZ_LINKER STREQUAL "mold")
  find_program(QZ_MOLD mold)
  if(QZ_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    message(STATUS "mold not found: linking with the compiler's default linker")
  endif()
endif()
