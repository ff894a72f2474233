# The usual hardening of a Linux program, the flags Debian builds its own
# programs with: stack protection and checked string and memory functions in
# the builds that are shipped (the checks need the optimiser), and, in every
# build, relocations made read-only once the libraries are loaded (relro,
# bindnow). Debian's compiler makes position-independent programs by itself.
if(NOT WIN32)
  set(shipped $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options(
    $<${shipped}:-fstack-protector-strong> $<${shipped}:-fstack-clash-protection> $<${shipped}:-fcf-protection>
    $<${shipped}:-Wformat> $<${shipped}:-Werror=format-security>
    $<${shipped}:-U_FORTIFY_SOURCE> $<${shipped}:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  unset(shipped)
endif()
