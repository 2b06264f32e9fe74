# Read by cpack before it installs anything (CPACK_PROJECT_CONFIG_FILE): a
# folder whose compiler gives no multiarch triplet cannot make packages whose
# library lies where Multi-Arch: same wants it, so none are made.
if(CPACK_VM415K_REFUSAL)
  message(FATAL_ERROR "cpack: no Debian packages from this folder: ${CPACK_VM415K_REFUSAL}")
endif()
